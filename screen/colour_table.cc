// The colour table, its built-in defaults and the reading of qxcolor.dat.
#include "screen/colour_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

const ColourRoleDefinition colour_file_roles[kColourRoleCount] = {
    {Active_Button, "Acti", "HYPERTEXT_COLORS_____Active_Button:", 4, 2},
    {Inactive_buttons, "Inac", "_____________________Inactive_buttons:", 0, 7},
    {Edit_Field, "Edit_F", "DATA_EDITING_________Edit_Field:", 15, 0},
    {Other_Data_Fields, "Othe", "_____________________Other_Data_Fields:", 14, 9},
    {Headings, "Head", "_____________________Headings:", 15, 1},
    {Text_Fields, "Text", "CUSTOM_DATA_PANEL____Text_Fields:", 14, 1},
    {Data_Fields, "Data", "_____________________Data_Fields:", 15, 1},
    {Field_in_edit, "Fiel", "_____________________Field_in_edit:", 15, 0},
    {OK_messages, "OK", "MESSAGES_TO_THE_USER_OK_messages:", 15, 8},
    {USER_messages, "USER", "_____________________USER_messages:", 15, 5},
    {SERIOUS_messages, "SERI", "_____________________SERIOUS_messages:", 15, 4},
    {Top_line, "Top", "SCREEN_APPEARANCE____Top_line:", 0, 2},
    {Bottom_line, "Bott", "_____________________Bottom_line:", 0, 2},
    {Function_keys, "Func", "_____________________Function_keys:", 15, 0},
    {Ticker, "Tick", "_____________________Ticker:", 5, 0},
    {Memory_count, "Memo", "_____________________Memory_count:", 4, 15},
    {Generated_reports, "Gene", "SPECIAL_ITEMS________Generated_reports:", 15, 3},
    {External_HT_files, "Ext", "_____________________External_HT_files:", -1, -1},
    {Pick_Documentation, "Pick", "_____________________Pick_Documentation:", 15, 1},
    {Edit_C_function, "Edit_C", "_____________________Edit_C_function:", 14, 1},
};

ColourRole colour_table[kColourRoleCount];
bool colour_file_missing_flag = false;

namespace {

constexpr const char* kColourFile = "qxcolor.dat";
/// The 21 characters of a label's group prefix stand before the key.
constexpr size_t kKeyColumn = 21;
constexpr const char* kTableHeader = "*Colour Definition*";

/// Reads one decimal number at *p (white space skipped first); false when
/// there is none or it does not fit a colour number's 16 bits.
bool read_number(const char** p, int16_t* value) {
  const char* s = *p;
  while (*s != '\0' && Mis_white(static_cast<unsigned char>(*s))) ++s;
  if (*s == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return false;
  *value = static_cast<int16_t>(v);
  *p = end;
  return true;
}

/// A colour number outside the palette leaves the role its default colour,
/// and the user hears which line was wrong.
constexpr const char kColourOutOfRange[] =
    "Colour %d in line %d of %s is not one of 0 to 15: %s keeps its default colour";

/// Takes the colours from a role line (line number line of the file named
/// path); other lines change nothing.
void take_role_line(const std::string& line, int line_number, const char* path) {
  for (int k = 0; k < kColourRoleCount; ++k) {
    const ColourRoleDefinition& def = colour_role_definition(k);
    size_t key_length = std::strlen(def.key);
    if (line.size() < kKeyColumn + key_length || line.compare(kKeyColumn, key_length, def.key) != 0) continue;
    size_t blank = line.find_first_of(" \t", kKeyColumn);
    if (blank == std::string::npos) return;
    const char* p = line.c_str() + blank;
    int16_t value = 0;
    // -1 for external documents: a card keeps its own colours.
    const int16_t lowest = k == External_HT_files ? -1 : 0;
    auto take = [&](int16_t* colour) {
      if (value >= lowest && value <= 15)
        *colour = value;
      else
        Muser(kColourOutOfRange, value, line_number, path, def.label);
    };
    if (!read_number(&p, &value)) return;
    take(&colour_table[k].foreground);
    if (read_number(&p, &value)) take(&colour_table[k].background);
    return;
  }
}

}  // namespace

const ColourRoleDefinition& colour_role_definition(int role) {
  // The file order differs from the role order, so the roles get an index.
  static const ColourRoleDefinition* const* index = [] {
    static const ColourRoleDefinition* table[kColourRoleCount];
    for (const ColourRoleDefinition& def : colour_file_roles) table[def.role] = &def;
    return static_cast<const ColourRoleDefinition* const*>(table);
  }();
  if (role < 0 || role >= kColourRoleCount) Mfatal("QX:colour role %d out of range", role);
  return *index[role];
}

void load_default_colours() {
  for (const ColourRoleDefinition& def : colour_file_roles)
    colour_table[def.role] = ColourRole{def.default_foreground, def.default_background};
}

void TAVread_colors() {
  MDUMP("TAVread_colors");
  colour_file_missing_flag = true;
  load_default_colours();
  std::string path;
  Mlook_for_path_to(kColourFile, &path, program_directory().c_str());
  if (path.empty()) {
    Muser("Cannot find qxcolor.dat, using default colors");
    return;
  }
  colour_file_missing_flag = false;
  FILE* in = open_read_file(path.c_str());
  // The colour table ends where another table of the file begins; its
  // header may stand first or be left out.
  bool in_colour_table = true;
  std::string line;
  int line_number = 0;
  while (Mgets_whole(&line, in, nullptr)) {
    ++line_number;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty() || line[0] == '&') continue;
    if (line[0] == '*') {
      in_colour_table = line.compare(0, std::strlen(kTableHeader), kTableHeader) == 0;
      continue;
    }
    if (in_colour_table) take_role_line(line, line_number, path.c_str());
  }
  if (Mgets_nul_line() != 0)
    Muser("%s is not a text file (NUL byte in line %d): read up to there", path.c_str(), static_cast<int>(Mgets_nul_line()));
  Mgets(nullptr, 0, in, nullptr, nullptr);
  finish_input_file(in);
}

std::string colour_file_line(const char* label, int foreground, int background) {
  std::string name = label;
  for (char& c : name)
    if (c == ' ') c = '_';
  int n = std::snprintf(nullptr, 0, "%-40s %2d         %2d", name.c_str(), foreground, background);
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, "%-40s %2d         %2d", name.c_str(), foreground, background);
  return text;
}

std::string default_colour_file_text(const char* date) {
  std::string text = kTableHeader;
  text += ' ';
  text += date;
  text += "\n&";
  text += std::string(38, ' ');
  text += "Fore Col. Back Col";
  text += std::string(7, ' ');
  for (const ColourRoleDefinition& def : colour_file_roles) {
    text += '\n';
    text += colour_file_line(def.label, def.default_foreground, def.default_background);
  }
  text += '\n';
  return text;
}

void say_when_default_colours_are_used() {
  if (colour_file_missing_flag) Muser("Could not find qxcolor.dat, using default colors");
}

}  // namespace qx
