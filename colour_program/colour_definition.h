// QXCOLOR's one table, "Colour Definition": a row per colour role of the
// colour file with its label and its foreground and background numbers, the
// reading and writing of those rows, the three columns of the data screen,
// the checks of the colour numbers, and the preview of the colours with the
// colour chart, redrawn on every accepted change.
#pragma once

#include <cstdint>
#include <string>

#include "colour_program/data_table.h"

namespace qx {

/// One row of the colour table.
struct ColourRow : TableRecord {
  std::string label;  // underscores of the file held as blanks, trailing blanks removed
  int16_t foreground = 0;
  int16_t background = 0;
};

inline constexpr const char* kColourTableName = "Colour Definition";
/// The base name of QXCOLOR's data file and documents.
inline constexpr const char* kColourProgramName = "qxcolor";

/// The rows read so far, in file order.
ColourRow* colour_rows();
/// Gives back the rows.
void release_colour_rows();

/// Declares the table to the data-table editor, with the hooks that draw
/// the preview.
void install_colour_table();

/// The window ids of the preview and the colour chart (0 before editing).
int colour_preview_window();
int colour_chart_window();

/// The row reader and writer, and the checks of the two colour columns.
void read_colour_row(const std::string& line);
void write_colour_rows(int code, std::string* out);
bool foreground_check(DataEntry* entries, DataEntry* entry, const char* value);
bool background_check(DataEntry* entries, DataEntry* entry, const char* value);

}  // namespace qx
