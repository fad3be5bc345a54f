// The field editor of the data screen.
#include "colour_program/field_editor.h"

#include <algorithm>

#include "colour_program/data_screen.h"
#include "foundation/file_utils.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

namespace {

// Masks for key_shift_state, matching the PC BIOS keyboard flags: Insert toggle 0x80, Num Lock
// 0x20.
constexpr int kInsertBit = 0x80;
constexpr int kNumLockBit = 0x20;

/// Cursor keys count with no character, or with any while Num Lock is off.
bool cursor_key(int character) { return character == 0 || key_shift_state(kNumLockBit) == 0; }

bool insert_mode() { return key_shift_state(kInsertBit) != 0; }

}  // namespace

// Both codes are compared, since one scan code can come with different characters. The Shift test
// stands before the cursor_key test because its digits are characters, which cursor_key turns down
// while Num Lock is on.
bool is_a_field_exit_key(int character, int scan) {
  if (character == kCharCtrlZ && scan == kScanCtrlZ) return true;  // a mouse click
  if (character == kCharEnter && (scan == kScanEnter || scan == kScanKeypadEnter)) return true;
  if (character == kCharEsc && scan == kScanEsc) return true;
  if (character == 0 && scan >= kScanF1 && scan <= kScanF10) return true;
  // Shift with the keypad's arrows gives its digits.
  if ((character == '4' && scan == kScanLeft) || (character == '6' && scan == kScanRight)) return true;
  // With Num Lock on, a keypad 8 has the scan code of Up but is text, so it must not leave the
  // field.
  if (!cursor_key(character)) return false;
  switch (scan) {
    case kScanUp:
    case kScanPgUp:
    case kScanDown:
    case kScanPgDn:
    case kScanCtrlLeft:
    case kScanCtrlRight:
    case kScanHome:
    case kScanEnd:
      return true;
    default:
      return false;
  }
}

// Works on a copy of the shown text, padded with blanks to the column width. The entry and its
// record stay as they are; the result goes to screen->edit_text, blanks included, and validate
// trims it.
PcKey edit_field(DataScreen* screen, DataEntry* entry) {
  // At least one cell, so that position 0 and width - 1 are valid even for a column of length 0.
  const int width = std::max<int>(entry->column->len, 1);
  std::string text = entry->shown;
  if (static_cast<int>(text.size()) < width) text.resize(static_cast<size_t>(width), ' ');
  int position = 0;
  bool touched = false;
  for (;;) {
    draw_field_text(screen, entry, text, Edit_Field);
    vwindow_set_cursor(screen->data_vwindow, entry->column->col + position, entry->row);
    // Taken before the wait for a key, so that the state after it shows whether that key was Ins.
    bool inserting = insert_mode();
    cursor_shape_for_insert(inserting);
    int scan = 0;
    int character = Mgetkey(&scan);
    // The key that changed the Insert state only changes the mode.
    if (insert_mode() != inserting) continue;
    if (is_a_field_exit_key(character, scan)) {
      cursor_shape(TextScreen::CursorShape::standard);
      screen->edit_text = text;
      return PcKey{character, scan, false};
    }
    if (scan == kScanDel && cursor_key(character)) {
      // The blank added at the end keeps the length: in a width of 5, deleting at position 1 turns
      // ABCDE into ACDE and then into ACDE with one blank.
      text.erase(static_cast<size_t>(position), 1);
      text.insert(static_cast<size_t>(width) - 1, 1, ' ');
    } else if (character == kCharBackspace && scan == kScanBackspace) {
      if (position > 0) {
        text.erase(static_cast<size_t>(position) - 1, 1);
        text.insert(static_cast<size_t>(width) - 1, 1, ' ');
        --position;
      }
    } else if (scan == kScanTab) {
      // Tab does nothing in a field.
    } else if (scan == kScanLeft && cursor_key(character)) {
      // Moving the cursor counts as touching the field, even at its edge, so the next character
      // edits the old text and does not clear it.
      touched = true;
      if (position > 0) --position;
    } else if (scan == kScanRight && cursor_key(character)) {
      touched = true;
      if (position < width - 1) ++position;
    } else if (character >= 32 && character <= 126) {
      if (!touched) {
        std::fill(text.begin(), text.end(), ' ');
        touched = true;
      }
      if (inserting) {
        // The last character of the field is lost.
        text.insert(static_cast<size_t>(position), 1, static_cast<char>(character));
        // The insertion made the text one longer than the field; dropping index width restores the
        // length.
        text.erase(static_cast<size_t>(width), 1);
      } else {
        text[static_cast<size_t>(position)] = static_cast<char>(character);
      }
      // In the last cell the cursor stays put, so the next character lands there again.
      if (position < width - 1) ++position;
    } else {
      Mserious("dont know what to do %x,%x", character, scan);
    }
  }
}

}  // namespace qx
