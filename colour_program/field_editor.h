// Editing one field of the data screen in place, until a key that leaves
// the field.
#pragma once

#include "colour_program/data_table.h"
#include "platform/terminal.h"

namespace qx {

/// The keys that end the editing of a field: the mouse-click code, Enter,
/// Esc, F1 to F10, and the moves (Up, PgUp, Down, PgDn, Ctrl+Left,
/// Ctrl+Right, Home, End, Shift with the keypad's Left or Right).
bool is_a_field_exit_key(int character, int scan);

/// Edits the entry's field with the keys until an exit key, which is
/// returned; the field's text then is the screen's edit text. The first
/// printable character typed into a field not yet touched clears it first;
/// Ins switches between inserting and overwriting.
PcKey edit_field(DataScreen* screen, DataEntry* entry);

}  // namespace qx
