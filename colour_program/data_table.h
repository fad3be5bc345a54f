// The data-table editor's records: the application's table descriptors, the
// columns and the data entries of the data screen, and the calls through
// which an application builds its screen and edits its tables.
//
// An application declares its tables (set_data_tables) and, for each, the
// routines that read, build and write its records; the editor owns the
// screen, the keys, the checks, saving and printing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "hypertext/keys_actions.h"
#include "screen/window.h"

namespace qx {

/// The first field of every record of a table: the link to the next one.
/// An application's row record begins with it.
struct TableRecord {
  TableRecord* next = nullptr;
};

struct DataScreen;
struct DataEntry;

/// What the write routine is asked to write.
inline constexpr int kWriteForSaving = 23;
inline constexpr int kWriteForPrinting = 24;

/// One table of the application.
struct TableDescriptor {
  std::string tablename;   // in messages, help, the data file and the title
  std::string short_name;  // in format messages of the row reader
  /// Appends the records to the text, each line begun with "\n".
  void (*write)(int code, std::string* out) = nullptr;
  /// Loads the table and opens its data screen.
  void (*edit_entry)() = nullptr;
  /// With build_columns set, adds the columns first; then one entry per
  /// column for each of count records from first, rows numbered from
  /// first_row.
  void (*fields)(DataScreen* screen, int first_row, TableRecord* first, int count, bool build_columns) = nullptr;
  /// The user leaves without saving the changes.
  void (*abandon)() = nullptr;
  /// A line taken off the screen; the record stays the application's.
  void (*delete_line)(TableRecord* record) = nullptr;
  /// One row line of the data file; appends a record to the table.
  void (*read_row)(const std::string& line) = nullptr;
  std::vector<std::string> heading_lines;
  std::string last_updated;  // date and time of the last save, or empty

  /// Where the table was read from (a full path), so that it is saved there.
  std::string data_file;
  /// Lines of the table's section that are neither its heading nor rows
  /// (notes beginning with "&", blank lines), each with the number of rows
  /// read before it; a save writes them back in their places.
  std::vector<std::pair<int, std::string>> kept_lines;
};

/// The application's check of a value: true when accepted.
using FieldCheck = bool (*)(DataEntry* entries, DataEntry* entry, const char* value);

/// One column of the data screen.
struct DataColumn {
  DataColumn* next = nullptr;
  std::string format;  // printf format of the values, e.g. "%-40s", "%2d"
  int16_t col = 0;     // screen column of the field's first character
  int16_t len = 0;     // field width
  bool is_uniq = false;
  bool nulls_ok = false;
  FieldCheck val_fn = nullptr;
  char type = 's';     // 's' text, 'c' character, 'd' whole, 'f' decimal number
  bool convert = false;  // upper-cased before it is checked and stored
  std::string range;   // "-" for none
  std::string mask;    // "-" or empty for none
  bool locked = false;   // shown, never edited
};

/// Where an accepted value is stored in the record, by the column's type:
/// a text, a character, a 16- or 32-bit whole number, a decimal number.
using FieldMember = std::variant<std::monostate, std::string*, char*, int16_t*, int32_t*, double*>;

/// One field on the screen.
struct DataEntry {
  DataEntry* next = nullptr;
  std::string initial;  // as given when the entry was made
  std::string shown;    // the current text
  FieldMember member;
  TableRecord* place = nullptr;  // the record of the entry
  int32_t row = 0;               // row in the data virtual window, from 0
  DataColumn* column = nullptr;
};

/// The data screen of the table being edited.
struct DataScreen {
  int width = 80;
  std::string file_name;  // base name of the data file
  std::string data_name;  // the table's card in the ".acc" document
  KeyBarEntry* key_bar = nullptr;
  DataColumn* columns = nullptr;
  DataEntry* entries = nullptr;  // records in order, columns within a record
  std::vector<DataEntry*> order;  // the entries again, by place
  /// The records of the table, by number from 0; those from first_loaded
  /// on, loaded of them, have entries.
  std::vector<TableRecord*> records;
  std::unordered_map<const TableRecord*, int32_t> record_numbers;  // beside records
  int32_t first_loaded = 0;
  int32_t loaded = 0;
  DataEntry* current = nullptr;
  std::string edit_text;  // the text of the field last edited
  bool changed = false;
  bool insert_lines = false;
  int table = 0;
  int heading_lines = 0;
  int heading_window = 0;
  int heading_vwindow = 0;
  int data_window = 0;
  int data_vwindow = 0;
  int data_vwindow_rows = 0;
  int view_row = 0;
  int view_column = 0;
  ColourPair heading_colours;
  ColourPair data_colours;
};

/// The application: its name (the base of its ".acc" and ".hlp" documents),
/// its tables and the hooks the editor calls.
struct DataApplication {
  std::string name;
  std::vector<TableDescriptor*> tables;
  /// The editor is about to show the table.
  void (*before_edit)(const char* tablename) = nullptr;
  /// A value of the table changed.
  void (*data_change)(const char* tablename) = nullptr;
};

void set_data_application(DataApplication* application);
DataApplication& data_application();

/// The data screen shown, or nullptr.
DataScreen* shown_data_screen();

/// Opens the named table's editor; "TAVedit_table:Could not edit %s" when no
/// table has that name. The table already shown is left as it is.
void TAVedit_table(const char* table_name);

/// Opens the data screen for a table and runs its key loop until the user
/// leaves it.
void create_the_screen(int table, bool lines_may_be_inserted, TableRecord* records, int heading_lines,
                       const char* file_name, const char* data_name, int width);

DataColumn* add_a_column(DataScreen* screen, bool is_uniq, bool nulls_ok, FieldCheck val_fn, bool convert, char type,
                         const char* mask, const char* range, const char* format, int col, int len, bool locked);
/// The initial text is the value already formatted with the column's format.
DataEntry* add_an_entry(DataScreen* screen, const char* initial, FieldMember member, TableRecord* place, int row,
                        DataColumn* column);

/// Window codes of TAVwrite_in_window.
inline constexpr int kDataWindowCode = 4;
inline constexpr int kHeadingWindowCode = 5;
/// Writes into the heading (5) or data (4) virtual window in its colours.
void TAVwrite_in_window(DataScreen* screen, int window_code, const char* text, int row, int column);

}  // namespace qx
