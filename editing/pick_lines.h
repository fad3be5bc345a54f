// Picking lines of a documentation card into the clipboard file: the pick
// window over a card's text, its marks and keys, and the clipboard itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/clipboard.h"
#include "hypertext/keys_actions.h"
#include "screen/window.h"

namespace qx {

/// One line of the card, as offered: button marks and trailing blanks gone.
struct PickLine {
  std::string text;
  bool marked = false;
};

/// The pick buffer, made at the first pick and kept for the run, so that
/// picking again from the same card finds its lines, marks and row.
struct PickBuffer {
  std::string title;              // "PICK FROM " and the card name, whole
  KeyBarEntry* keys = nullptr;    // the key bar, made once with the buffer
  int32_t current_row = 0;        // index of the current line
  int32_t page_rows = 0;          // rows of the pick window
  int32_t top_line = 0;           // index of the first line shown
  int window = 0;                 // the pick window while a pick runs
  ColourPair colours;             // the window's, kept by reference
  std::string card_name;          // the card the lines come from
  std::vector<PickLine> lines;    // in card order
};

/// F6 "ClipLines" on a card, and F9 "GetDoc" in the function editor with the
/// card name of the edit: one pick from the card of the documentation file.
void Cpick_from_card(const char* card_name);

/// Fills the buffer with the lines of the display card of that name in the
/// documentation file: from its first line that is not blank up to the next
/// head line or its key block. Empty when the card is not there.
void prepare_buffer_for_card(const char* card_name, PickBuffer* buffer);
/// Redraws the lines (marked ones in exchanged colours) and puts the cursor
/// on the current row.
void pick_refresh(int window, PickBuffer* buffer);
/// Appends the marked lines to the clipboard in card order and clears their
/// marks. A failed write ends the run; the clipboard keeps its former lines.
void save_to_clipboard(PickBuffer* buffer);
/// Shows the clipboard's lines, or "No clipboard".
void show_clipboard();
void delete_clipboard();

/// The pick buffer of the run, or none before the first pick.
PickBuffer* pick_buffer();
/// Releases the pick buffer with its key bar (the next pick starts afresh).
void release_pick_buffer();

}  // namespace qx
