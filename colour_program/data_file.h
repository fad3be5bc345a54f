// The data file of an application's tables: finding it, reading a table's
// section into its records, saving a table's section in place of the old
// one with the other sections kept byte for byte, and printing a table.
//
// A data file is a sequence of sections, each a head line ("*", the table
// name, "*", a blank and the date of the last save), heading lines
// beginning with "&" and the table's rows.
#pragma once

#include <string>

#include "colour_program/data_table.h"

namespace qx {

/// The data file of a base name: "<base>.dat" in the current directory, the
/// program's directory or the home directory. Not found anywhere, the
/// program ends with "Cannot find file %s" naming the last place tried.
std::string find_data_file(const char* base);

/// Reads the rows of a table's section through its row reader; the head
/// line's date becomes the table's last-updated text. A file without the
/// section gives "Table %s not found in file %s" and no rows.
void rd_table_from_file(int table, const char* base);

/// Replaces the table's section of its data file (the file it was read
/// from, else the one found for the base name) by the records on the
/// screen: written whole under a temporary name in the file's directory,
/// committed to disk and renamed over the old file. False, with a message
/// saying what happened, when the file could not be replaced; the old file
/// then stays as it was.
bool save_data(DataScreen* screen);

/// The text a save writes for the table: its head with the date given, its
/// heading lines, its rows with the kept lines in their places, each line
/// ended by line_end.
std::string table_section_text(const TableDescriptor& table, const char* date, const char* line_end);

/// The new contents of a data file: what stood before the first section,
/// then the table's new section, then every other section as it was. A
/// section of the table's name that stands more than once goes every time.
std::string replace_table_section(const std::string& old_file, const std::string& tablename,
                                  const std::string& new_section);

/// F2: asks whether the printer is on and prints the table, its name and
/// headings repeated at the top of every page.
void print_data(DataScreen* screen);

}  // namespace qx
