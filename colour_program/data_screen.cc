// The data screen: heading and data windows under the title line, the
// entries in the data virtual window, the pages of records held, the view
// and the key bar.
#include "colour_program/data_screen.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"

namespace qx {

namespace {

/// Records held at once: three pages.
constexpr int kPagesHeld = 3;
/// A table longer than this asks where to start.
constexpr int kAskForStartAbove = 100;
/// Blank rows the data virtual window has below the records.
constexpr int kSpareRows = 20;
// Width of the real windows on the screen. The virtual windows may be wider, and set_view then
// scrolls them sideways.
constexpr int kWindowColumns = 80;

// Looks the record up by its address in the map that open_data_screen fills. An entry whose place
// is not among those records ends the program, so load_more_records can rely on the number it
// gets.
int32_t record_number(const DataScreen* screen, const TableRecord* record) {
  auto it = screen->record_numbers.find(record);
  if (it == screen->record_numbers.end()) Mfatal("QX:entry of a record the table does not hold");
  return it->second;
}

/// The longest byte prefix of at most n bytes that does not split a UTF-8
/// sequence.
std::string cut_to(const std::string& text, size_t n) {
  // Past this return text[n] is a real byte, which the loop below reads. With n = 1 a text
  // beginning with a two-byte letter has a continuation byte at 1, so n drops to 0 and nothing of
  // that letter is kept.
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void free_entry(DataEntry* entry) { free_record(entry); }

/// Links the entries of the index in its order.
void relink(DataScreen* screen) {
  // Reset first, so that an empty index leaves an empty list and not a pointer to a freed entry.
  screen->entries = nullptr;
  DataEntry* tail = nullptr;
  for (DataEntry* e : screen->order) {
    e->next = nullptr;
    if (tail == nullptr)
      screen->entries = e;
    else
      tail->next = e;
    tail = e;
  }
}

/// The data virtual window with room for the records held and the spare
/// rows; made anew when it has become too small.
void make_data_vwindow(DataScreen* screen) {
  // Sized from screen->loaded, so that must be set before the call. With 54 records loaded the
  // window gets 74 rows.
  int rows = screen->loaded + kSpareRows;
  if (screen->data_vwindow != 0 && rows <= screen->data_vwindow_rows) return;
  // Making the window anew loses its text and its attachment to the data window. The caller has to
  // draw the entries and attach it again afterwards.
  if (screen->data_vwindow != 0) vwindow_destroy(&screen->data_vwindow);
  if (vwindow_create(&screen->data_vwindow, screen->width, rows) <= 0) Mfatal("Insuff. memory for data");
  screen->data_vwindow_rows = rows;
  vwindow_clear(screen->data_vwindow, &screen->data_colours, screen->data_colours.fg, screen->data_colours.bg, -1);
}

// Clears the whole window first, because the entries may have changed rows and their old text
// would otherwise stay behind.
void redraw_entries(DataScreen* screen) {
  vwindow_clear(screen->data_vwindow, &screen->data_colours, screen->data_colours.fg, screen->data_colours.bg, -1);
  for (const DataEntry* e : screen->order) draw_entry(screen, e, Other_Data_Fields);
}

void write_edit_heading(DataScreen* screen) {
  const TableDescriptor& table = table_descriptor(screen->table);
  // Row 0 holds the table's name at column 10 and the date of the last save at column 39, the
  // place where save_data writes the new date.
  TAVwrite_in_window(screen, kHeadingWindowCode, table.tablename.c_str(), 0, 10);
  if (!table.last_updated.empty())
    TAVwrite_in_window(screen, kHeadingWindowCode, table.last_updated.c_str(), 0, 39);
  int row = 1;
  for (const std::string& line : table.heading_lines) {
    // The heading window has one row for the name and screen->heading_lines rows below it; further
    // lines of the descriptor are left out.
    if (row > screen->heading_lines) break;
    TAVwrite_in_window(screen, kHeadingWindowCode, line.c_str(), row++, 1);
  }
}

/// The first record to load (from 0) and how many, asking in a long table.
void choose_start_and_length(DataScreen* screen, int32_t* start, int32_t* count) {
  int32_t total = static_cast<int32_t>(screen->records.size());
  // With 3 heading lines a page is 18 records, so up to 54 are held. A table that fits is loaded
  // whole and nothing is asked.
  int32_t held = kPagesHeld * page_height(screen);
  if (total <= held) {
    *start = 0;
    *count = total;
    return;
  }
  int32_t first = 1;
  if (total > kAskForStartAbove) {
    first = Mget_an_integer(Mformat("File contains %d records: ", total).c_str(), "Enter starting record");
    if (first <= 0) first = 1;
    // A start at or past the last record is moved back so that some rows show. For 150 records an
    // answer of 150 becomes 140, which gives start 139 and count 11; an answer of 145 stands and
    // gives 6 records.
    if (first >= total) first = std::max(1, total - 10);
  }
  *start = first - 1;
  *count = std::min(total - *start, held);
}

}  // namespace

// One row less than the data window has: with 3 heading lines a page is 18 records and the window
// 19 rows.
int page_height(const DataScreen* screen) { return 21 - screen->heading_lines; }
int data_window_rows(const DataScreen* screen) { return 22 - screen->heading_lines; }

DataScreen* open_data_screen(int table, bool lines_may_be_inserted, TableRecord* records, int heading_lines,
                             const char* file_name, const char* data_name, int width) {
  DataScreen* screen = make_record<DataScreen>();
  screen->table = table;
  screen->insert_lines = lines_may_be_inserted;
  // The upper limit of 20 keeps page_height at 1 or more and the data window at 2 rows or more.
  screen->heading_lines = std::clamp(heading_lines, 0, 20);
  screen->file_name = file_name != nullptr ? file_name : "";
  screen->data_name = data_name != nullptr ? data_name : "";
  screen->width = std::max(width, kWindowColumns);
  // Numbers the linked records from 0 in list order. The vector gives the record for a number and
  // the map the number for a record; load_more_records needs both.
  for (TableRecord* r = records; r != nullptr; r = r->next) {
    screen->record_numbers.emplace(r, static_cast<int32_t>(screen->records.size()));
    screen->records.push_back(r);
  }
  const ColourRole& headings = colour_table[Headings];
  const ColourRole& data = colour_table[Other_Data_Fields];
  screen->heading_colours = {headings.foreground, headings.background};
  screen->data_colours = {data.foreground, data.background};

  int32_t start = 0;
  int32_t count = 0;
  choose_start_and_length(screen, &start, &count);
  // Set before make_data_vwindow, which takes its size from loaded.
  screen->first_loaded = start;
  screen->loaded = count;

  // One row for the name and date, then the heading lines. The data window starts right below, and
  // as its height shrinks by one for each heading line, both windows together always fill 23 rows.
  int heading_rows = screen->heading_lines + 1;
  if (window_create(&screen->heading_window, kWindowColumns, heading_rows) <= 0 ||
      vwindow_create(&screen->heading_vwindow, screen->width, heading_rows) <= 0 ||
      window_create(&screen->data_window, kWindowColumns, data_window_rows(screen)) <= 0)
    Mfatal("Insuff. memory for data");
  vwindow_clear(screen->heading_vwindow, &screen->heading_colours, headings.foreground, headings.background, -1);
  vwindow_attach(screen->heading_window, screen->heading_vwindow, 0, 0);
  window_show(screen->heading_window, 0, 1, 1);
  window_clear(screen->data_window, &screen->data_colours, data.foreground, data.background, -1);
  window_show(screen->data_window, 0, heading_rows + 1, 1);
  // Has to exist before the fields routine runs, since add_an_entry draws each entry as soon as it
  // is made.
  make_data_vwindow(screen);

  add_key_bar_entry(&screen->key_bar, "Esc", "Done");
  add_key_bar_entry(&screen->key_bar, "F1", "Help");
  add_key_bar_entry(&screen->key_bar, "F2", "Print");
  add_key_bar_entry(&screen->key_bar, "F3", "MoreHelp");
  add_key_bar_entry(&screen->key_bar, "F4", "Save");
  // F5 chooses another table; an application of one table has no other.
  if (data_application().tables.size() > 1) add_key_bar_entry(&screen->key_bar, "F5", "Tables");

  write_edit_heading(screen);
  const TableDescriptor& descriptor = table_descriptor(table);
  // An empty table still gets this call, with a null record and a count of 0, so that its columns
  // are built.
  if (descriptor.fields != nullptr && (count > 0 || screen->columns == nullptr))
    descriptor.fields(screen, 0, count > 0 ? screen->records[static_cast<size_t>(start)] : nullptr, count, true);
  vwindow_attach(screen->data_window, screen->data_vwindow, 0, 0);
  return screen;
}

// Accepts null. Entries are freed through the index and columns through their links; the table's
// records are not freed here.
void close_data_screen(DataScreen* screen) {
  if (screen == nullptr) return;
  window_destroy(&screen->data_window);
  vwindow_destroy(&screen->data_vwindow);
  window_destroy(&screen->heading_window);
  vwindow_destroy(&screen->heading_vwindow);
  for (DataEntry* e : screen->order) free_entry(e);
  screen->order.clear();
  screen->entries = nullptr;
  for (DataColumn* c = screen->columns; c != nullptr;) {
    // The link is read before the column that holds it is freed.
    DataColumn* next = c->next;
    free_record(c);
    c = next;
  }
  screen->columns = nullptr;
  screen->key_bar = free_key_bar(screen->key_bar);
  free_record(screen);
}

void draw_field_text(const DataScreen* screen, const DataEntry* entry, const std::string& text, int role) {
  const ColourRole& colours = colour_table[role];
  // A text longer than its field (a long label) is shown as far as the field goes.
  size_t width = entry->column->len > 0 ? static_cast<size_t>(entry->column->len) : text.size();
  // A column with len 0 or less sets no limit, and the text is then written whole.
  vwindow_write_text(screen->data_vwindow, entry->column->col, entry->row, colours.foreground, colours.background,
                     cut_to(text, width).c_str());
}

void draw_entry(const DataScreen* screen, const DataEntry* entry, int role) {
  draw_field_text(screen, entry, entry->shown, role);
}

void TAVwrite_in_window(DataScreen* screen, int window_code, const char* text, int row, int column) {
  if (window_code == kHeadingWindowCode) {
    vwindow_write_text(screen->heading_vwindow, column, row, screen->heading_colours.fg, screen->heading_colours.bg,
                       text);
  } else if (window_code == kDataWindowCode) {
    vwindow_write_text(screen->data_vwindow, column, row, screen->data_colours.fg, screen->data_colours.bg, text);
  } else {
    Mserious(" illegal parameter %d in TAVwrite_in_window", window_code);
  }
}

// A null mask or format becomes an empty text and a null range becomes "-", the mark for none.
// Position and width are stored in 16 bits.
DataColumn* add_a_column(DataScreen* screen, bool is_uniq, bool nulls_ok, FieldCheck val_fn, bool convert, char type,
                         const char* mask, const char* range, const char* format, int col, int len, bool locked) {
  DataColumn* column = make_record<DataColumn>();
  column->is_uniq = is_uniq;
  column->nulls_ok = nulls_ok;
  column->val_fn = val_fn;
  column->convert = convert;
  column->type = type;
  column->mask = mask != nullptr ? mask : "";
  column->range = range != nullptr ? range : "-";
  column->format = format != nullptr ? format : "";
  column->col = static_cast<int16_t>(col);
  column->len = static_cast<int16_t>(len);
  column->locked = locked;
  screen->columns = Mappend(column, screen->columns);
  return column;
}

DataEntry* add_an_entry(DataScreen* screen, const char* initial, FieldMember member, TableRecord* place, int row,
                        DataColumn* column) {
  if (column == nullptr) Mfatal("QX:add_an_entry without a column");
  DataEntry* entry = make_record<DataEntry>();
  entry->initial = initial != nullptr ? initial : "";
  entry->shown = entry->initial;
  entry->member = member;
  entry->place = place;
  entry->row = row;
  entry->column = column;
  // The entry goes to the end of both the index and the linked list, which must keep the same
  // order. Rows should therefore be added from top to bottom: rows_below_view takes the last entry
  // as the lowest row.
  DataEntry* last = screen->order.empty() ? nullptr : screen->order.back();
  if (last == nullptr)
    screen->entries = entry;
  else
    last->next = entry;
  screen->order.push_back(entry);
  draw_entry(screen, entry, Other_Data_Fields);
  return entry;
}

void set_view(DataScreen* screen, int row, int column) {
  // Keeps the window inside the virtual one: with 74 rows and a window of 19 the view can start at
  // row 55 at most.
  int max_row = std::max(0, screen->data_vwindow_rows - data_window_rows(screen));
  int max_column = std::max(0, screen->width - kWindowColumns);
  screen->view_row = std::clamp(row, 0, max_row);
  screen->view_column = std::clamp(column, 0, max_column);
  vwindow_attach(screen->data_window, screen->data_vwindow, screen->view_column, screen->view_row);
  // The heading follows the data sideways, so that headings stay above their columns, but it never
  // scrolls down.
  vwindow_attach(screen->heading_window, screen->heading_vwindow, screen->view_column, 0);
}

// Example with pages of 18, 100 records and 0 to 53 held: going down adds 54 to 71, making 72, so
// the first 18 are dropped and 18 to 71 remain. Going up from there adds 0 to 17 and drops 54 to
// 71.
bool load_more_records(DataScreen* screen, bool up) {
  const int32_t total = static_cast<int32_t>(screen->records.size());
  const int32_t page = page_height(screen);
  const int32_t held = kPagesHeld * page;
  int32_t first = screen->first_loaded;
  int32_t end = first + screen->loaded;
  int32_t from = 0;
  int32_t count = 0;
  if (up) {
    if (first <= 0) return false;
    count = std::min(page, first);
    from = first - count;
    first = from;
  } else {
    if (end >= total) return false;
    count = std::min(page, total - end);
    from = end;
    end += count;
  }
  // Beyond three pages, the rows at the other end go.
  int32_t dropped = std::max(0, end - first - held);
  if (up)
    end -= dropped;
  else
    first += dropped;

  // The new entries are made while first_loaded still has its old value, and their rows count from
  // it: going up they are negative, such as -18 to -1. The loop below gives all entries their
  // final rows.
  const TableDescriptor& descriptor = table_descriptor(screen->table);
  if (descriptor.fields != nullptr)
    descriptor.fields(screen, from - screen->first_loaded, screen->records[static_cast<size_t>(from)], count, false);
  std::vector<DataEntry*> kept;
  kept.reserve(screen->order.size());
  for (DataEntry* e : screen->order) {
    // The record's number decides what stays, as rows still count from the old start.
    int32_t n = record_number(screen, e->place);
    if (n < first || n >= end) {
      free_entry(e);
      continue;
    }
    e->row = n - first;
    kept.push_back(e);
  }
  // Records in order, the columns of a record as they were added.
  std::stable_sort(kept.begin(), kept.end(), [](const DataEntry* a, const DataEntry* b) { return a->row < b->row; });
  screen->order = std::move(kept);
  relink(screen);
  int shift = screen->first_loaded - first;  // rows the old rows moved down
  // From here the order matters: the window is sized from the new loaded, the entries are drawn
  // into it, and set_view attaches it, which is needed when it was made anew. In the example going
  // down, shift is -18, so a view at row 35 moves to 17 and shows the same records.
  screen->first_loaded = first;
  screen->loaded = end - first;
  make_data_vwindow(screen);
  redraw_entries(screen);
  set_view(screen, screen->view_row + shift, screen->view_column);
  return true;
}

bool rows_above_view(const DataScreen* screen) { return screen->view_row > 0 || screen->first_loaded > 0; }

bool rows_below_view(const DataScreen* screen) {
  // Measured by the last entry and not by the virtual window, so the spare blank rows do not count
  // as more to see. With no entries, -1 lies below no view.
  int32_t last_row = screen->order.empty() ? -1 : screen->order.back()->row;
  if (last_row >= screen->view_row + data_window_rows(screen)) return true;
  return screen->first_loaded + screen->loaded < static_cast<int32_t>(screen->records.size());
}

void draw_data_key_bar(DataScreen* screen) {
  draw_key_bar(screen->key_bar, rows_above_view(screen), rows_below_view(screen));
}

// The other rows keep their numbers, so the row is left blank and not closed up. The record stays
// in records and record_numbers, and loaded is unchanged.
void remove_row_entries(DataScreen* screen, int row) {
  std::vector<DataEntry*> kept;
  for (DataEntry* e : screen->order) {
    if (e->row == row)
      free_entry(e);
    else
      kept.push_back(e);
  }
  screen->order = std::move(kept);
  // The links still run through the freed entries until they are rebuilt from the index.
  relink(screen);
  vwindow_fill(screen->data_vwindow, &screen->data_colours, 0, row, screen->width, row + 1, screen->data_colours.fg,
               screen->data_colours.bg, -1);
}

}  // namespace qx
