// The three colour files qxsetup can write for a kind of screen.
#include "setup/colour_presets.h"

#include <array>
#include <cstdio>

namespace qx {
namespace {

// Builds the text of a whole colour file from one table that holds, for twenty screen roles, a
// foreground and background pair for each of three kinds of screen. colour_preset_text turns the
// kind into a table column, then joins the header, the heading and one formatted line per row in
// table order. Nothing is written to disk here: the caller gets the string, and can fetch a
// matching message to print.
constexpr const char* kHeaderLine = "*Colour Definition* 9-18-1995, 16:39\n";
/// "&", 38 blanks and the column headings.
std::string heading_line() {
  return "&" + std::string(38, ' ') + "Fore Col. Back Col\n";
}

/// Column in which a role line's background number ends, unless a preset
/// says otherwise.
constexpr int kBackgroundEnd = 54;

struct PresetColours {
  int fore;
  int back;
  // Rows that give only two numbers keep 54; {0, 14, 55} moves its number one column to the right.
  int back_end = kBackgroundEnd;
};

struct PresetRow {
  const char* label;
  std::array<PresetColours, 3> colours;  // colour, grey scale, monochrome
};

// Three background numbers stand out of line, as the presets have always been
// shipped; the colour file's reader takes a number whatever its column.
constexpr std::array<PresetRow, 20> kPresetRows = {{
    {"HYPERTEXT_COLORS_____Active_Button:", {{{0, 14, 55}, {0, 11}, {15, 0}}}},
    {"_____________________Inactive_buttons:", {{{0, 7, 53}, {0, 12}, {0, 15}}}},
    {"DATA_EDITING_________Edit_Field:", {{{14, 8}, {14, 8}, {0, 15}}}},
    {"_____________________Other_Data_Fields:", {{{0, 11}, {13, 9}, {15, 0}}}},
    {"_____________________Headings:", {{{15, 1}, {15, 1}, {0, 15}}}},
    {"CUSTOM_DATA_PANEL____Text_Fields:", {{{14, 1}, {7, 1}, {15, 0}}}},
    {"_____________________Data_Fields:", {{{15, 1}, {15, 1}, {15, 0}}}},
    {"_____________________Field_in_edit:", {{{15, 0}, {15, 0}, {0, 15}}}},
    {"MESSAGES_TO_THE_USER_OK_messages:", {{{15, 8}, {15, 8}, {15, 0}}}},
    {"_____________________USER_messages:", {{{15, 9}, {15, 9}, {1, 0}}}},
    {"_____________________SERIOUS_messages:", {{{15, 12}, {15, 12}, {1, 0}}}},
    {"SCREEN_APPEARANCE____Top_line:", {{{15, 2}, {0, 11}, {15, 0}}}},
    {"_____________________Bottom_line:", {{{15, 2}, {0, 11}, {15, 0}}}},
    {"_____________________Function_keys:", {{{15, 0}, {15, 0}, {0, 15}}}},
    {"_____________________Ticker:", {{{5, 0}, {0, 11}, {0, 15}}}},
    {"_____________________Memory_count:", {{{5, 0}, {0, 11}, {0, 15}}}},
    {"SPECIAL_ITEMS________Generated_reports:", {{{0, 15}, {15, 12}, {0, 15}}}},
    {"_____________________External_HT_files:", {{{15, 8}, {15, 8}, {0, 15}}}},
    {"_____________________Pick_Documentation:", {{{15, 1}, {7, 0}, {15, 0}}}},
    {"_____________________Edit_C_function:", {{{14, 1}, {0, 11, 55}, {0, 15}}}},
}};

// Places the background number by its end, so one-digit and two-digit numbers line up on the
// right. For {0, 14, 55} the head is 43 characters and start is 55 - 2 = 53, so ten blanks go
// before the 14.
std::string role_line(const char* label, const PresetColours& c) {
  char head[64];
  std::snprintf(head, sizeof head, "%-40s %2d", label, c.fore);
  std::string line = head;
  std::string back = std::to_string(c.back);
  std::size_t start = static_cast<std::size_t>(c.back_end) - back.size();
  // The sizes are unsigned, so without this test a head already past start would give a huge blank
  // count.
  if (line.size() < start) line.append(start - line.size(), ' ');
  line += back;
  line += '\n';
  return line;
}

}  // namespace

std::string colour_preset_text(MonitorKind kind) {
  // Kinds count from 1 and columns from 0, so kMonochrome (3) reads column 2. For a value outside
  // the enumerators, at() throws std::out_of_range.
  std::size_t column = static_cast<std::size_t>(kind) - 1;
  std::string text = kHeaderLine;
  text += heading_line();
  for (const PresetRow& row : kPresetRows) {
    text += role_line(row.label, row.colours.at(column));
  }
  return text;
}

const char* colour_preset_done_message(MonitorKind kind) {
  switch (kind) {
    case MonitorKind::kColour:
      return "Colours are set for colour monitor and graphics card\n";
    case MonitorKind::kGreyScale:
      return "Colours are set for grey scale\n";
    case MonitorKind::kMonochrome:
      break;
  }
  return "Colours are set for Monochrome (Black and White)\n";
}

}  // namespace qx
