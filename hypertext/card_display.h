// Showing a card: the card record, the window and virtual window of a
// display card with its title row, rows and buttons, the segment choice for
// cards too large for the memory left, and the entry points tavht, TAVpick
// and TAVshow_ht that hand action and file cards on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hypertext/card_format.h"
#include "hypertext/keys_actions.h"
#include "screen/window.h"

namespace qx {

/// A button placed in a card's virtual window.
struct CardButton {
  CardButton* next = nullptr;
  char* name = nullptr;  // owned: the card it leads to
  int32_t row = 0;       // virtual row: card row less first row plus 1
  int32_t column = 0;    // virtual column where the name starts
  int32_t cells = 0;     // screen cells the name takes
};

/// One card being shown, from new_card until it has been dealt with.
struct CardRecord {
  char* document = nullptr;  // owned, as given
  char* card = nullptr;      // owned, as given
  /// Owned; set for a card the engine writes itself into a scratch document
  /// (a list of matches): the document its buttons lead into.
  char* button_document = nullptr;
  bool own_colours = false;  // the head's colour numbers are used as written
  int window = 0;            // display cards only
  int vwindow = 0;
  int16_t foreground = 7;
  int16_t background = 0;
  KeyDefinition* keys = nullptr;  // in document order
  KeyBarEntry* key_bar = nullptr;
  CardButton* buttons = nullptr;  // placed in reverse; reading order once browsed
  std::vector<CardButton*> reading_order;  // the buttons by place, for the moves
  int32_t first_row = 1;          // -1 after a refused segment choice
  int32_t last_row = INT32_MAX;

  // How the card stands on the screen.
  bool whole_file = false;
  ColourPair colours;             // the window keeps it by reference
  int32_t screen_column = 0;      // the window's top left cell, from 0
  int32_t screen_row = 0;
  int32_t window_columns = 0;
  int32_t window_rows = 0;
  CardSize size;                  // as measured
  int32_t virtual_columns = 0;
  int32_t virtual_rows = 0;       // rows placed plus the title row
  int32_t view_column = 0;        // the view's top left cell
  int32_t view_row = 0;
};

/// Cards being handled at once (display, action and file cards).
extern int16_t ht_nesting_depth;
/// The colours of the display card shown last; -2 before any.
extern CardColours ht_last_colours;

CardRecord* new_card(const char* document, const char* card);
/// The document the card's buttons name cards of.
const char* document_of_buttons(const CardRecord* card);

/// Shows any kind of card in browsing mode: non-zero when the card was found
/// and dealt with.
int tavht(const char* document, const char* card);
/// Shows the card in picking mode: the name of the button chosen with Enter
/// (made with Mcopyof, the caller frees it), or nullptr after Esc.
char* TAVpick(const char* document, const char* card);
/// Looks the card up and deals with it by its kind; takes the record and
/// releases it. Returns non-zero when the card was found; in picking mode
/// *chosen (when given) receives the name chosen, or nullptr.
int TAVshow_ht(CardRecord* card, int picking, char** chosen);

/// Builds the display card's windows from the document positioned just after
/// its head line: measure, head, colours, window, virtual window (or a
/// segment of it), title row, rows, buttons and keys. False, with the user
/// told why, when the card cannot be shown.
bool make_ht_window(CardRecord* card, FILE* document, const std::string& remainder);

/// Lets the user choose a segment of a card too tall for the memory left;
/// sets first and last row, or first row -1 when nothing fits or the choice
/// was refused.
void choose_card_segment(CardRecord* card);

/// The title row: the name (the document for the whole-file card) in the
/// colours of Top_line, or of Inactive_buttons while another card lies over
/// it, and from column 50 one ">" per level of nesting, at most 20.
void write_title_row(CardRecord* card, bool active);

/// Writes a button's name in the colours of Active_Button or
/// Inactive_buttons.
void show_button(CardRecord* card, const CardButton* button, bool active);

/// Releases the card with its buttons, keys, key bar and windows.
void free_the_card(CardRecord* card);

}  // namespace qx
