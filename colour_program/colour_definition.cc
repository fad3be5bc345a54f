// The "Colour Definition" table of QXCOLOR and its live preview.
#include "colour_program/colour_definition.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "colour_program/data_file.h"
#include "colour_program/data_screen.h"
#include "colour_program/field_validation.h"
#include "foundation/file_utils.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

namespace {

constexpr int kColourTrace = 0;
constexpr const char* kShortName = "ColoDefi";
/// The part of a label after its group prefix starts here.
constexpr size_t kRoleNameStart = 21;
constexpr int kPreviewColumns = 20;
constexpr int kPreviewColumn = 57;
constexpr int kPreviewRow = 3;
constexpr int kChartColumns = 47;
constexpr int kChartColumn = 8;
constexpr int kChartRow = 23;
/// The colours of a text shown for a role whose cards keep their own.
constexpr int kAsIsForeground = 0;
constexpr int kAsIsBackground = 15;

ColourRow* rows = nullptr;
ColourRow* last_row = nullptr;
int row_count = 0;
/// A number of the file was out of range and replaced by its default.
bool rows_repaired = false;

TableDescriptor colour_table_descriptor;
DataApplication colour_application;

int preview_window = 0;
int chart_window = 0;

ColourRow* row_of(const DataEntry* entry) { return static_cast<ColourRow*>(entry->place); }

/// The role's name after its group prefix ("External HT files:").
std::string role_name(const std::string& label) {
  return label.size() > kRoleNameStart ? label.substr(kRoleNameStart) : std::string();
}

/// The row of External HT files, the one role whose -1 means "as the card asks".
bool is_external_row(const ColourRow* row) { return role_name(row->label).rfind("External", 0) == 0; }

/// A colour number as the file's row holds it: 0 to 15, or -1 on the
/// External HT files row.
bool colour_number_fits(long value, const ColourRow* row) {
  return (value >= 0 && value <= 15) || (value == -1 && is_external_row(row));
}

/// The built-in colours of the role a label of the file names (its key at
/// column 22), or the window layer's own pair for a label of no role.
ColourRole default_colours(const std::string& file_label) {
  for (const ColourRoleDefinition& def : colour_file_roles) {
    size_t key_length = std::strlen(def.key);
    if (file_label.size() >= kRoleNameStart + key_length && file_label.compare(kRoleNameStart, key_length, def.key) == 0)
      return ColourRole{def.default_foreground, def.default_background};
  }
  return ColourRole{7, 0};
}

/// Reads one whole number at *p after white space; false when none is there.
bool read_number(const char** p, long* value) {
  const char* s = *p;
  while (*s != '\0' && Mis_white(static_cast<unsigned char>(*s))) ++s;
  if (*s == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (end == s) return false;
  if (errno == ERANGE) v = v < 0 ? -99999 : 99999;  // out of range all the same
  *value = v;
  *p = end;
  return true;
}

/// The −1 rule of the colour columns: −1 only on the External HT files row.
bool minus_one_allowed(const DataEntry* entry, const char* value) {
  char* end = nullptr;
  long v = std::strtol(value, &end, 10);
  if (v != -1 || is_external_row(row_of(entry))) return true;
  Muser("Value of -1 is legal only for External HT");
  return false;
}

void draw_preview() {
  if (preview_window == 0) return;
  window_clear(preview_window, nullptr, 7, 0, -1);
  int i = 0;
  for (const ColourRow* row = rows; row != nullptr; row = static_cast<const ColourRow*>(row->next), ++i) {
    std::string name = role_name(row->label);
    if (name.rfind("External", 0) == 0 && (row->foreground == -1 || row->background == -1))
      window_write_text(preview_window, 1, i, kAsIsForeground, kAsIsBackground, "External HT = AS IS");
    else
      window_write_text(preview_window, 1, i, row->foreground, row->background, name.c_str());
  }
}

void draw_chart() {
  window_clear(chart_window, nullptr, 7, 0, -1);
  for (int colour = 0; colour < 16; ++colour) {
    // Black on black would not show.
    int background = colour == 0 ? 15 : 0;
    window_printf(chart_window, colour * 3, 0, colour, background, "%d", colour);
  }
}

void before_edit(const char* tablename) {
  MDUMP("before_edit %s", tablename);
  if (preview_window == 0) {
    if (window_create(&preview_window, kPreviewColumns, std::max(row_count, 1)) <= 0)
      preview_window = 0;
    else
      window_show(preview_window, kPreviewColumn, kPreviewRow, 1);
  }
  if (chart_window == 0) {
    if (window_create(&chart_window, kChartColumns, 1) <= 0) {
      chart_window = 0;
    } else {
      window_show(chart_window, kChartColumn, kChartRow, 1);
      draw_chart();
    }
  }
  draw_preview();
  // Numbers of the file replaced by their defaults make a change to save.
  if (rows_repaired && shown_data_screen() != nullptr) shown_data_screen()->changed = true;
  rows_repaired = false;
}

void data_change(const char* tablename) {
  MDUMP("data_change %s", tablename);
  draw_preview();
}

void build_colour_fields(DataScreen* screen, int first_row, TableRecord* first, int count, bool build_columns) {
  if (build_columns) {
    add_a_column(screen, false, false, nullptr, false, 's', "-", "-", "%-40s", 1, 40, true);
    add_a_column(screen, false, false, foreground_check, false, 'd', "-", "-1-15", "%2d", 42, 2, false);
    add_a_column(screen, false, false, background_check, false, 'd', "-", "-1-15", "%2d", 53, 2, false);
  }
  DataColumn* label = screen->columns;
  DataColumn* foreground = label != nullptr ? label->next : nullptr;
  DataColumn* background = foreground != nullptr ? foreground->next : nullptr;
  if (background == nullptr) Mfatal("QX:colour table without its three columns");
  int row = first_row;
  for (TableRecord* r = first; r != nullptr && row < first_row + count; r = r->next, ++row) {
    ColourRow* colour = static_cast<ColourRow*>(r);
    add_an_entry(screen, format_text("%-40s", colour->label.c_str()).c_str(), &colour->label, r, row, label);
    add_an_entry(screen, format_whole("%2d", colour->foreground).c_str(), &colour->foreground, r, row, foreground);
    add_an_entry(screen, format_whole("%2d", colour->background).c_str(), &colour->background, r, row, background);
  }
}

void edit_colour_table() {
  if (rows == nullptr) rd_table_from_file(0, kColourProgramName);
  create_the_screen(0, false, rows, 1, kColourProgramName, "Edit table", 80);
}

}  // namespace

ColourRow* colour_rows() { return rows; }

void release_colour_rows() {
  while (rows != nullptr) {
    ColourRow* next = static_cast<ColourRow*>(rows->next);
    free_record(rows);
    rows = next;
  }
  last_row = nullptr;
  row_count = 0;
  rows_repaired = false;
}

int colour_preview_window() { return preview_window; }
int colour_chart_window() { return chart_window; }

void read_colour_row(const std::string& line) {
  ColourRow* row = make_record<ColourRow>();
  if (last_row == nullptr)
    rows = row;
  else
    last_row->next = row;
  last_row = row;
  ++row_count;
  // "%s %d %d": one word, then two numbers.
  const char* p = line.c_str();
  while (*p != '\0' && Mis_white(static_cast<unsigned char>(*p))) ++p;
  const char* word = p;
  while (*p != '\0' && !Mis_white(static_cast<unsigned char>(*p))) ++p;
  std::string file_label(word, static_cast<size_t>(p - word));
  long numbers[2] = {0, 0};
  int found = file_label.empty() ? 0 : 1;
  for (long& n : numbers) {
    if (found < 1 || !read_number(&p, &n)) break;
    ++found;
  }
  if (found < 3) Mformat_error(line.c_str(), kShortName, 3, found);
  row->label = file_label;
  Mchange_char_in_string(row->label.data(), '_', ' ');
  while (!row->label.empty() && row->label.back() == ' ') row->label.pop_back();

  ColourRole defaults = default_colours(file_label);
  const char* which[2] = {"foreground", "background"};
  int16_t fallback[2] = {defaults.foreground, defaults.background};
  int16_t* member[2] = {&row->foreground, &row->background};
  for (int k = 0; k < 2; ++k) {
    if (colour_number_fits(numbers[k], row)) {
      *member[k] = static_cast<int16_t>(numbers[k]);
      continue;
    }
    // A damaged number is not kept: the role's own colour stands in its
    // place, and the user is told which line it was.
    *member[k] = fallback[k];
    rows_repaired = true;
    Muser("The %s %ld of %s is not a colour (0 to 15, -1 only for External HT); its default %d is shown",
          which[k], numbers[k], file_label.c_str(), fallback[k]);
  }
}

void write_colour_rows(int code, std::string* out) {
  for (const ColourRow* row = rows; row != nullptr; row = static_cast<const ColourRow*>(row->next)) {
    std::string label = row->label;
    if (code != kWriteForPrinting) Mchange_char_in_string(label.data(), ' ', '_');
    *out += "\n" + Mformat("%-40s %2d         %2d", label.c_str(), row->foreground, row->background);
  }
}

bool foreground_check(DataEntry*, DataEntry* entry, const char* value) { return minus_one_allowed(entry, value); }

bool background_check(DataEntry*, DataEntry* entry, const char* value) {
  Mtrace(kColourTrace, "background check %s", value);
  return minus_one_allowed(entry, value);
}

void install_colour_table() {
  TableDescriptor& table = colour_table_descriptor;
  table = TableDescriptor{};
  table.tablename = kColourTableName;
  table.short_name = kShortName;
  table.write = write_colour_rows;
  table.edit_entry = edit_colour_table;
  table.fields = build_colour_fields;
  table.read_row = read_colour_row;
  table.heading_lines = {std::string(38, ' ') + "Fore Col. Back Col" + std::string(7, ' ')};
  colour_application.name = kColourProgramName;
  colour_application.tables = {&table};
  colour_application.before_edit = before_edit;
  colour_application.data_change = data_change;
  set_data_application(&colour_application);
  // Windows of an earlier screen (tests) are not this one's.
  preview_window = 0;
  chart_window = 0;
}

}  // namespace qx
