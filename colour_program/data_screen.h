// The data screen: its heading and data windows, the entries drawn in them,
// the pages of records it holds, its view and its key bar.
#pragma once

#include "colour_program/data_table.h"

namespace qx {

/// The descriptor of table number n; a number no table has ends the
/// program (a fault of the application).
TableDescriptor& table_descriptor(int table);

/// Records shown on one page: 21 less the heading lines.
int page_height(const DataScreen* screen);
/// Rows of the data window.
int data_window_rows(const DataScreen* screen);

/// Builds the screen for the table: windows, key bar, heading, the entries
/// of the first records loaded (the user is asked where to start in a long
/// table), the view at the top.
DataScreen* open_data_screen(int table, bool lines_may_be_inserted, TableRecord* records, int heading_lines,
                             const char* file_name, const char* data_name, int width);
/// Releases the screen with its windows, columns, entries and key bar.
void close_data_screen(DataScreen* screen);

/// Draws the field's shown text (at most its width) in a role's colours.
void draw_entry(const DataScreen* screen, const DataEntry* entry, int role);
/// Draws a text in the field's place in a role's colours.
void draw_field_text(const DataScreen* screen, const DataEntry* entry, const std::string& text, int role);

/// Moves the view of both windows (clamped to what they hold).
void set_view(DataScreen* screen, int row, int column);

/// Loads up to a page of the records before (up) or after (down) those
/// held, dropping as many from the other end beyond three pages; false
/// when there are none. The rows are renumbered, the window redrawn, and
/// the view follows the rows it showed.
bool load_more_records(DataScreen* screen, bool up);

/// True when rows or records lie above (below) the view.
bool rows_above_view(const DataScreen* screen);
bool rows_below_view(const DataScreen* screen);
/// The key bar with "PgU" and "PgD" as the view calls for.
void draw_data_key_bar(DataScreen* screen);

/// Takes the entries of one row off the screen (list, index and window).
void remove_row_entries(DataScreen* screen, int row);

}  // namespace qx
