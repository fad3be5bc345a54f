// The check of a value typed into a field of the data-table editor, and the
// storing of an accepted value into the record with its new shown text.
#pragma once

#include <string>

#include "colour_program/data_table.h"

namespace qx {

/// Checks the edit text against the entry's column: empty values, type,
/// mask, range, decimal width, uniqueness and the application's check, in
/// that order, the first refusal told in a user message. Accepted, the value
/// is stored and the field redrawn; refused, the screen's edit text is the
/// last accepted value again. With no entry the result is accepted.
bool validate(DataEntry* entry, DataScreen* screen, const char* edit_text);

/// The value (for type 'c' its first character) lies in one of the range's
/// alternatives; "-" accepts everything.
bool range_ok(const char* value, char type, const char* range);
/// Every character of the value belongs to a class of the mask.
bool mask_ok(const char* value, const char* mask);
/// No entry of another row in the same screen column holds the same value.
bool is_unique(const char* value, const DataEntry* entry, const DataScreen* screen);
/// The value fits a "%W.Pf" format.
bool floating_range_ok(const char* value, const char* format);

enum class StoreResult { kRefused, kUnchanged, kChanged };
/// Stores an accepted value into the entry's member and makes its new shown
/// text.
StoreResult store_value(DataEntry* entry, const char* value);

/// A field's text made with the column's format: of a text, a whole number
/// or a decimal number. A format whose one conversion does not suit the
/// value is a fault of the table's description and ends the program.
std::string format_text(const char* format, const char* text);
std::string format_whole(const char* format, long value);
std::string format_decimal(const char* format, double value);

}  // namespace qx
