// The data-table editor: the application's tables, opening a table's data
// screen, and the key loop that moves among its fields, checks them, gives
// help, saves, prints and leaves.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "colour_program/data_file.h"
#include "colour_program/data_screen.h"
#include "colour_program/data_table.h"
#include "colour_program/field_editor.h"
#include "colour_program/field_validation.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "hypertext/card_display.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"

namespace qx {

namespace {

// Help for any table is looked up here when the application has no help file of its own. F1 goes
// straight to this file.
constexpr const char* kFrameworkHelp = "qxkit.hlp";
constexpr const char* kDataEntryHelpCard = "Data Entry Help";
/// Columns the view moves with Shift and the keypad's arrows.
constexpr int kViewStep = 8;

// Stands in while no application is set, so application is never null and its tables and name can
// be read without a test.
DataApplication default_application;
DataApplication* application = &default_application;
/// The tables by name, beside the application's list.
std::unordered_map<std::string, int> table_by_name;
// The innermost screen being edited, or nullptr. Tables can nest: create_the_screen keeps the
// outer screen in a local variable and puts it back when the inner one is left.
DataScreen* shown_screen = nullptr;

bool editable(const DataEntry* entry) { return entry != nullptr && !entry->column->locked; }

// Compares pointers only and never looks inside entry, so it can also be asked about an entry that
// may already have been removed. Absent entries, a null one among them, give -1.
int index_of(const DataScreen* screen, const DataEntry* entry) {
  auto it = std::find(screen->order.begin(), screen->order.end(), entry);
  return it == screen->order.end() ? -1 : static_cast<int>(it - screen->order.begin());
}

DataEntry* first_editable(const DataScreen* screen) {
  for (DataEntry* e : screen->order)
    if (editable(e)) return e;
  return nullptr;
}

DataEntry* last_editable(const DataScreen* screen) {
  for (auto it = screen->order.rbegin(); it != screen->order.rend(); ++it)
    if (editable(*it)) return *it;
  return nullptr;
}

/// The next (previous) editable entry after the one at index i, in entry
/// order; nullptr when there is none.
DataEntry* editable_after(const DataScreen* screen, int i, int step) {
  // k is signed so that a backward walk can pass below 0 and stop. From i = -1, a step of 1 starts
  // at entry 0, while a step of -1 starts at -2 and finds nothing.
  for (int k = i + step; k >= 0 && k < static_cast<int>(screen->order.size()); k += step)
    if (editable(screen->order[static_cast<size_t>(k)])) return screen->order[static_cast<size_t>(k)];
  return nullptr;
}

/// The entry of a row in the column at the screen column col; for a locked
/// column the nearest editable one before (step -1) or after it.
DataEntry* entry_in_row(const DataScreen* screen, int row, int col, int step) {
  int found = -1;
  for (size_t k = 0; k < screen->order.size(); ++k) {
    const DataEntry* e = screen->order[k];
    if (e->row == row && e->column->col == col) {
      found = static_cast<int>(k);
      break;
    }
  }
  if (found < 0) return nullptr;
  DataEntry* e = screen->order[static_cast<size_t>(found)];
  // The walk is not held to the row: for a locked first column, step -1 gives a field of the row
  // above.
  return editable(e) ? e : editable_after(screen, found, step);
}

// Relies on the entries standing in row order, so that the last entry is on the last row. An empty
// screen gives -1, which makes every row number from 0 up count as past the end.
int last_row(const DataScreen* screen) { return screen->order.empty() ? -1 : screen->order.back()->row; }

// ---------------------------------------------------------------------------
// Lines

/// The entries of a row, in column order.
std::vector<DataEntry*> line_entries(const DataScreen* screen, int row) {
  std::vector<DataEntry*> line;
  for (DataEntry* e : screen->order)
    if (e->row == row) line.push_back(e);
  return line;
}

/// A line is complete when every field that must have a value has one; an
/// incomplete line is described in the pending messages.
bool line_complete(const DataScreen* screen, int row) {
  // Only queues its messages. The caller must follow with show_pending or Mfree_pending, or they
  // stay queued and come up with some later report.
  std::vector<DataEntry*> line = line_entries(screen, row);
  bool complete = true;
  for (const DataEntry* e : line) {
    if (e->column->nulls_ok || !Mempty_string(e->shown.c_str())) continue;
    // The line is quoted once, ahead of its first missing field. Further missing fields only add
    // their column number.
    if (complete) {
      std::string joined;
      for (const DataEntry* f : line) joined += f->shown;
      Madd_pending("The following data line is incomplete");
      Madd_pending("%s", joined.c_str());
    }
    complete = false;
    Madd_pending("An entry is required in screen column %d", e->column->col);
  }
  return complete;
}

/// Before saving or printing: the current field and every line. A single
/// incomplete line that is the table's last is taken off the screen.
bool check_every_line(DataScreen* screen) {
  bool field_ok = validate(screen->current, screen, screen->edit_text.c_str());
  std::vector<int> incomplete;
  // Rows count from 0, so -1 differs from the first one. Since the entries of a row stand
  // together, comparing with the previous row is enough to check each line once.
  int previous = -1;
  for (const DataEntry* e : screen->order) {
    if (e->row == previous) continue;
    previous = e->row;
    if (!line_complete(screen, e->row)) incomplete.push_back(e->row);
  }
  // The last row on the screen need not be the table's last, as only part of a long table is
  // loaded. With 90 records, 60 loaded from 30 on reach the end (30 + 60 = 90); 60 loaded from 20
  // on do not, and the line is then reported instead of removed.
  bool table_ends_here = screen->first_loaded + screen->loaded == static_cast<int32_t>(screen->records.size());
  if (incomplete.size() == 1 && incomplete[0] == last_row(screen) && table_ends_here) {
    // The queued messages describe the line that is about to go, so they are dropped rather than
    // shown.
    Mfree_pending();
    Muser("deleting last line");
    // Collected before the entries are removed, because delete_line needs the place of the row's
    // first entry.
    std::vector<DataEntry*> line = line_entries(screen, incomplete[0]);
    const TableDescriptor& table = table_descriptor(screen->table);
    if (table.delete_line != nullptr && !line.empty()) table.delete_line(line.front()->place);
    // Worked out before the removal, while current still points at an entry of the screen.
    bool current_goes = screen->current != nullptr && screen->current->row == incomplete[0];
    remove_row_entries(screen, incomplete[0]);
    // May become nullptr when no editable entry is left. The key loop then reads bare keys instead
    // of editing a field.
    if (current_goes) screen->current = last_editable(screen);
    return field_ok;
  }
  if (!incomplete.empty() || !field_ok) {
    show_pending();
    return false;
  }
  return true;
}

/// After a move that leaves a line, a reminder when it is incomplete.
void remind_if_incomplete(const DataScreen* screen, int row) {
  // Only a reminder: the move goes on whatever the line lacks. Saving and printing are what
  // check_every_line stops.
  if (line_complete(screen, row)) return;
  Madd_pending("Be sure to return to this line before saving");
  show_pending();
}

// ---------------------------------------------------------------------------
// Moves

/// Keeps the current row in view after a move of one row.
void follow_row(DataScreen* screen) {
  if (screen->current == nullptr) return;
  // The view scrolls before the row reaches the window's last line. With 21 rows and the view at
  // 0, row 19 changes nothing, while row 20 gives view 20 - 21 + 2 = 1 and so stands on the last
  // line but one.
  int row = screen->current->row;
  int rows = data_window_rows(screen);
  int view = screen->view_row;
  if (row < view)
    view = row;
  else if (row >= view + rows - 1)
    view = row - rows + 2;
  if (view != screen->view_row) set_view(screen, view, screen->view_column);
}

// Needs a current entry, which the key loop tests first. The entry must also outlive
// load_more_records, since its row is read again afterwards.
void move_up_or_down(DataScreen* screen, int step) {
  DataEntry* current = screen->current;
  int col = current->column->col;
  int target = current->row + step;
  // Loading can renumber the rows, so the target is taken afresh from the current entry's row. The
  // old number could name a different record.
  if (target < 0 && load_more_records(screen, true)) target = current->row + step;
  if (target > last_row(screen) && load_more_records(screen, false)) target = current->row + step;
  DataEntry* next = target < 0 || target > last_row(screen) ? nullptr : entry_in_row(screen, target, col, step);
  if (next != nullptr) screen->current = next;
  follow_row(screen);
}

void move_a_page(DataScreen* screen, int direction) {
  DataEntry* current = screen->current;
  int col = current->column->col;
  // One row less than the window holds, so a 21-row window pages by 20.
  int page = data_window_rows(screen) - 1;
  int target = current->row + direction * page;
  if (target < 0 && load_more_records(screen, true)) target = current->row + direction * page;
  // With 60 rows held and a page of 20, row 40 aims at 60, past the last row 59. If loading drops
  // the first 20 rows, the current entry becomes row 20 and the target 40.
  if (target > last_row(screen) && load_more_records(screen, false)) target = current->row + direction * page;
  // The inner max keeps the upper bound from falling below 0 when last_row is -1, because
  // std::clamp requires bounds in order.
  target = std::clamp(target, 0, std::max(0, last_row(screen)));
  DataEntry* next = entry_in_row(screen, target, col, direction);
  if (next == nullptr) {
    // No field a page away: the first (last) row's field of the column.
    int edge = direction < 0 ? 0 : last_row(screen);
    next = entry_in_row(screen, edge, col, direction);
  }
  if (next == nullptr) return;
  // The rows really moved, which can be fewer than a page after the clamp. The view shifts by the
  // same number, so the cursor keeps its line where it can.
  int moved = next->row - current->row;
  screen->current = next;
  // The view follows, as far as rows are held: the last one shows above
  // the window's last row, as after moving down row by row.
  int furthest = std::max(0, last_row(screen) - data_window_rows(screen) + 2);
  set_view(screen, std::clamp(screen->view_row + moved, 0, furthest), screen->view_column);
  follow_row(screen);
}

void move_within_view(DataScreen* screen, bool to_first) {
  int top = screen->view_row;
  int bottom = top + data_window_rows(screen) - 1;
  DataEntry* chosen = nullptr;
  for (DataEntry* e : screen->order) {
    if (!editable(e) || e->row < top || e->row > bottom) continue;
    // For the first field the loop stops at once. Otherwise each match replaces the one before,
    // which leaves the last. With no editable field in view the current one stays.
    if (chosen == nullptr || !to_first) chosen = e;
    if (to_first) break;
  }
  if (chosen != nullptr) screen->current = chosen;
}

void move_to_next(DataScreen* screen, int step) {
  // The index is looked up again after loading, because entries added or dropped at the top shift
  // every position. If there is still no neighbour, the current field stays.
  DataEntry* next = editable_after(screen, index_of(screen, screen->current), step);
  if (next == nullptr && load_more_records(screen, step < 0))
    next = editable_after(screen, index_of(screen, screen->current), step);
  if (next != nullptr) screen->current = next;
  follow_row(screen);
}

/// The editable entry under the last mouse click, or nullptr.
DataEntry* entry_under_click(const DataScreen* screen) {
  int data_top = screen->heading_lines + 2;
  int row = TAVmouse_row - data_top + screen->view_row;
  int column = TAVmouse_column + screen->view_column;
  // Without this test a click on the headings of a scrolled table would count as a row hidden
  // above the view.
  if (TAVmouse_row < data_top || TAVmouse_row >= data_top + data_window_rows(screen)) return nullptr;
  for (DataEntry* e : screen->order) {
    if (e->row != row || !editable(e)) continue;
    int first = e->column->col;
    // Both ends count: a field at column 12 with len 3 takes clicks from 12 to 15, and one of type
    // 'c' up to 16.
    int last = first + e->column->len + (e->column->type == 'c' ? 1 : 0);
    if (column >= first && column <= last) return e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Help and other tables

void show_framework_help(const char* card) {
  std::string help;
  Mlook_for_path_to(kFrameworkHelp, &help, program_directory().c_str());
  if (help.empty()) {
    Muser("Missing qxkit.hlp");
    return;
  }
  tavht(help.c_str(), card);
}

// The application's own help file is tried first, then the framework's, both for the same card.
// For the table Parts that card is "HELP Parts". The error names the application's file.
void show_table_help(const DataScreen* screen) {
  std::string card = "HELP " + table_descriptor(screen->table).tablename;
  std::string own = application->name + ".hlp";
  std::string found;
  Mlook_for_path_to(own.c_str(), &found, program_directory().c_str());
  if (!found.empty()) {
    tavht(found.c_str(), card.c_str());
    return;
  }
  Mlook_for_path_to(kFrameworkHelp, &found, program_directory().c_str());
  if (!found.empty()) {
    tavht(found.c_str(), card.c_str());
    return;
  }
  Mserious("DATA:missing helpfile %s", own.c_str());
}

void choose_another_table(DataScreen* screen) {
  // A bad field does not stop the change of table, as the outer screen stays open beneath the new
  // one.
  if (!validate(screen->current, screen, screen->edit_text.c_str())) Muser("remember to fix this before saving");
  if (screen->data_name.empty()) return;
  std::string document = application->name + ".acc";
  std::string found;
  Mlook_for_path_to(document.c_str(), &found, program_directory().c_str());
  char* chosen = TAVpick(found.empty() ? document.c_str() : found.c_str(), screen->data_name.c_str());
  if (chosen == nullptr) return;
  std::string name = chosen;
  // The name is copied into a string first, because the picked text belongs to this function and
  // is released here.
  Mfree_copy(chosen);
  while (!name.empty() && Mis_white(static_cast<unsigned char>(name.back()))) name.pop_back();
  TAVedit_table(name.c_str());
}

// ---------------------------------------------------------------------------
// The key loop

/// Esc: true when the screen is to be removed.
bool leave_table(DataScreen* screen) {
  // Returning false keeps the key loop running. An unchanged table leaves without a question, even
  // when its current field is bad; abandon is then called first, if there is one.
  const TableDescriptor& table = table_descriptor(screen->table);
  bool field_ok = validate(screen->current, screen, screen->edit_text.c_str());
  if (!field_ok && !screen->changed && table.abandon != nullptr) table.abandon();
  if (!screen->changed) return true;
  if (Mget_yes_or_no("Save changes?")) {
    // The first result of validate is kept and tested again here, so a field that failed on entry
    // stops the save even if check_every_line passes.
    if (!check_every_line(screen) || !field_ok) {
      show_pending();
      return false;
    }
    // A save that failed keeps the screen, and with it the changes.
    if (!save_data(screen)) return false;
    screen->changed = false;
    return true;
  }
  // Answering no gives up the changes: the application hears of it through abandon and the screen
  // goes.
  if (table.abandon != nullptr) table.abandon();
  return true;
}

// Both codes must match. The main Enter and the keypad's send the same character and differ only
// in scan code, yet one moves on and the other only checks.
bool is_key(const PcKey& key, int character, int scan) { return key.character == character && key.scan == scan; }

void do_the_edits(DataScreen* screen) {
  for (;;) {
    // Drawn on every pass, since a move may have changed which pages lie above and below.
    draw_data_key_bar(screen);
    PcKey key;
    if (screen->current != nullptr) {
      cursor_restore();
      key = edit_field(screen, screen->current);
    } else {
      int scan = 0;
      key.character = Mgetkey(&scan);
      key.scan = scan;
      // No field is being edited, so text left from the last one must not reach validate.
      screen->edit_text.clear();
    }
    // Kept because a move changes screen->current, while the reminder and the redraw at the end
    // concern the field the key was typed in.
    DataEntry* before = screen->current;
    auto check = [screen] { return validate(screen->current, screen, screen->edit_text.c_str()); };
    // The line being left is checked before the move.
    auto remind = [screen, before] { remind_if_incomplete(screen, before->row); };
    // Function keys carry no character. The shifted keypad arrows do, which is why '4' with the
    // Left scan code scrolls the view.
    const bool plain = key.character == 0;
    if (is_key(key, kCharCtrlZ, kScanCtrlZ)) {
      if (check()) {
        // Ctrl-Z stands for a mouse click, whose position is in TAVmouse_row and TAVmouse_column.
        // A click that hits no editable field leaves the current one.
        DataEntry* clicked = entry_under_click(screen);
        if (clicked != nullptr) screen->current = clicked;
      }
    } else if (is_key(key, kCharEsc, kScanEsc)) {
      if (leave_table(screen)) return;
    } else if (plain && key.scan == kScanF5) {
      choose_another_table(screen);
    } else if (plain && key.scan == kScanF1) {
      cursor_off();
      show_framework_help(kDataEntryHelpCard);
    } else if (plain && key.scan == kScanF3) {
      cursor_off();
      show_table_help(screen);
    } else if (is_key(key, kCharEnter, kScanEnter) || key.scan == kScanCtrlRight) {
      if (check() && screen->current != nullptr) move_to_next(screen, 1);
    } else if (is_key(key, kCharEnter, kScanKeypadEnter)) {
      check();
    } else if (key.scan == kScanCtrlLeft) {
      if (check() && screen->current != nullptr) move_to_next(screen, -1);
    } else if ((key.character == '4' && key.scan == kScanLeft) || (key.character == '6' && key.scan == kScanRight)) {
      if (check()) set_view(screen, screen->view_row, screen->view_column + (key.character == '4' ? -kViewStep : kViewStep));
    } else if (key.scan == kScanHome || key.scan == kScanEnd) {
      if (check() && screen->current != nullptr) {
        remind();
        move_within_view(screen, key.scan == kScanHome);
      }
    } else if (key.scan == kScanUp || key.scan == kScanDown) {
      if (check() && screen->current != nullptr) {
        remind();
        move_up_or_down(screen, key.scan == kScanUp ? -1 : 1);
      }
    } else if (key.scan == kScanPgUp || key.scan == kScanPgDn) {
      if (check() && screen->current != nullptr) {
        remind();
        move_a_page(screen, key.scan == kScanPgUp ? -1 : 1);
      }
    } else if (plain && key.scan == kScanF2) {
      if (check_every_line(screen)) print_data(screen);
    } else if (plain && key.scan == kScanF4) {
      // The mark is cleared only when the check and the save both succeed, so after a failure Esc
      // still asks about saving.
      if (check_every_line(screen) && save_data(screen)) screen->changed = false;
    }
    // Any other key does nothing. The field left shows as a field not edited,
    // unless it went with its line.
    if (before != nullptr && screen->current != before && index_of(screen, before) >= 0)
      draw_entry(screen, before, Other_Data_Fields);
  }
}

}  // namespace

// The application is kept by pointer and must outlive its use here; nullptr goes back to the
// default one. Names are indexed only now, so tables added to the list later are not found until
// this is called again. Of two tables with the same name, the first is found.
void set_data_application(DataApplication* app) {
  application = app != nullptr ? app : &default_application;
  table_by_name.clear();
  for (size_t i = 0; i < application->tables.size(); ++i)
    table_by_name.emplace(application->tables[i]->tablename, static_cast<int>(i));
}

DataApplication& data_application() { return *application; }

TableDescriptor& table_descriptor(int table) {
  // The negative case is tested first, so the cast to size_t only sees numbers from 0 up.
  if (table < 0 || static_cast<size_t>(table) >= application->tables.size()) Mfatal("QX:no table %d", table);
  return *application->tables[static_cast<size_t>(table)];
}

DataScreen* shown_data_screen() { return shown_screen; }

// Returns only after the table's edit_entry is done. The name must match exactly, case included,
// and a null name is looked up as an empty one.
void TAVedit_table(const char* table_name) {
  auto it = table_by_name.find(table_name != nullptr ? table_name : "");
  if (it == table_by_name.end()) {
    Muser("TAVedit_table:Could not edit %s", table_name != nullptr ? table_name : "");
    return;
  }
  // Asking for the table already on the innermost screen does nothing, so F5 cannot open a table
  // directly on top of itself.
  if (shown_screen != nullptr && shown_screen->table == it->second) return;
  TableDescriptor& table = table_descriptor(it->second);
  if (table.edit_entry == nullptr) {
    Muser("TAVedit_table:Could not edit %s", table_name);
    return;
  }
  table.edit_entry();
}

// Runs the whole editing session and returns when the user leaves. A table chosen with F5 runs
// inside the outer screen's key loop, which carries on afterwards.
void create_the_screen(int table, bool lines_may_be_inserted, TableRecord* records, int heading_lines,
                       const char* file_name, const char* data_name, int width) {
  DataScreen* outer = shown_screen;
  DataScreen* screen =
      open_data_screen(table, lines_may_be_inserted, records, heading_lines, file_name, data_name, width);
  // Set before before_edit is called, so that the hook already finds the new screen through
  // shown_data_screen.
  shown_screen = screen;
  if (application->before_edit != nullptr) application->before_edit(table_descriptor(table).tablename.c_str());
  screen->current = first_editable(screen);
  if (screen->current == nullptr) Mserious("No entries");
  do_the_edits(screen);
  cursor_off();
  close_data_screen(screen);
  // Put back right after closing, so that shown_screen does not go on naming the closed screen.
  shown_screen = outer;
  // The inner table used the same key bar line, so the outer one's is drawn again.
  if (outer != nullptr) draw_data_key_bar(outer);
}

}  // namespace qx
