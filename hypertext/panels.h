// Custom data-entry panels: a framed window of fixed texts and entry fields,
// each field edited with a small set of keys and optionally checked by a
// validation function, with item help (Ctrl+H) and a pick list (Ctrl+P).
//
// Texts and fields are placed in window coordinates, the frame included: row
// 0 and column 0 are the frame's cells, so callers write from row 1 and
// column 1. A panel is built by its caller, run once with custom_data_entry,
// its values read, and released with free_custom_screen.
#pragma once

#include <cstdint>

#include "hypertext/keys_actions.h"

namespace qx {

/// Longest text of one add_custom_text (longer texts are cut).
inline constexpr int kCustomTextMax = 99;
/// Widest entry field; a field's value and initial text hold this many
/// characters and a terminator.
inline constexpr int kCustomFieldMax = 50;
/// What a field's value holds until the field has been accepted once.
inline constexpr const char* kNotYetAccepted = "ZZZ";

/// Takes the edited text (trailing white space removed, leading blanks kept)
/// and tells whether it is accepted; a refusing function shows its own
/// message.
using CustomValidation = bool (*)(const char* text);
/// Returns a text for the field, made with Mcopyof (the panel releases it),
/// or nullptr when the user chose nothing.
using CustomPickList = char* (*)();

struct CustomText {
  CustomText* next = nullptr;
  int16_t row = 0;
  int16_t column = 0;
  char text[kCustomTextMax + 1] = {};
};

struct CustomEntry {
  CustomEntry* next = nullptr;
  /// The answer; kNotYetAccepted until accepted once. After the panel has
  /// run it holds the answer with white space removed at both ends.
  char value[kCustomFieldMax + 1] = {};
  /// At most 50 characters, padded (or cut) to the width when the panel is
  /// shown.
  char initial[kCustomFieldMax + 1] = {};
  int16_t row = 0;
  int16_t column = 0;
  int16_t width = 1;
  CustomValidation validation = nullptr;
  CustomPickList pick_list = nullptr;
  char* item_help = nullptr;  // owned
  bool visible = true;        // decided when the panel is shown
};

struct CustomScreen {
  int16_t row = 0;     // screen row of the window's top left cell, from 0
  int16_t column = 0;  // screen column of that cell, from 0
  int16_t width = 0;   // window width in cells
  int16_t height = 0;  // rows for texts and fields; the window has height + 2
  CustomText* texts = nullptr;     // newest first
  CustomEntry* entries = nullptr;  // in the order added
  KeyBarEntry* key_bar = nullptr;  // "Esc" "Exec", "F1" "Help", and while the
                                   // current field has them "CtrlH", "CtrlP"
};

CustomScreen* Mcreate_custom_screen(int row, int column, int height, int width);
void add_custom_text(CustomScreen* panel, const char* text, int row, int column);
/// The item help text is copied. A width above 50 becomes 50, below 1 becomes 1.
CustomEntry* add_custom_entry(CustomScreen* panel, const char* initial_text, int row, int column, int width,
                              CustomValidation validation, CustomPickList pick_list, const char* item_help);
/// Shows and runs the panel: 0 when it was completed, -1 when it could not be
/// shown.
int custom_data_entry(CustomScreen* panel);
/// Releases the panel with its texts, fields and key bar; returns nullptr.
CustomScreen* free_custom_screen(CustomScreen* panel);

// What the mouse translation reads while a panel runs: in panel mode a
// click anywhere but on the key-bar row is Enter; a click on columns 45 to
// 59 of the bar is Ctrl+H while the item-help entry is shown, on 60 to 74
// Ctrl+P while the pick-list entry is shown; the bar's other entries are
// matched as the mouse key bar. All three are off while no panel's bar is on
// the screen, also while a panel has handed the screen to a help card or a
// pick list.

/// Panel mode: a panel's key bar is on the screen.
bool custom_panel_mode();
/// The current field's "CtrlH" "ITEM HELP" entry is on the bar.
extern bool custom_item_help_shown;
/// The current field's "CtrlP" "PICK LIST" entry is on the bar.
extern bool custom_pick_list_shown;

}  // namespace qx
