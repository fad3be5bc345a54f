// What a card's keys and action cards do: key definitions, the key bar on
// the status line with its page marks, the registry of program functions
// that documents call by name, the application's data-edit and report
// hooks, action cards, and the turning of mouse clicks into keystrokes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qx {

struct CardRecord;

// ---------------------------------------------------------------------------
// Key definitions

/// One line of a card's "BEGIN KEYS" block.
struct KeyDefinition {
  KeyDefinition* next = nullptr;
  int16_t scan_code = 0;    // 58 + n for Fn
  char* key_name = nullptr;  // owned, as written ("F5")
  char* action = nullptr;    // owned: "HT document card" or "C function"
  char* label = nullptr;     // owned, one word for the key bar
};

/// A new definition with copies of the texts. A key name other than "F1" to
/// "F10" ends the program with "Invalid key %s, display %s, what %s".
KeyDefinition* TAVnew_key(const char* key_name, const char* label, const char* action);
/// Releases a list of definitions with their texts; returns nullptr.
KeyDefinition* free_key_definitions(KeyDefinition* keys);

/// Reads the definition block that follows a "BEGIN KEYS" line into the
/// card's keys, up to the next head line or the end of the document.
void prepare_keys(CardRecord* card, FILE* document);
/// Checks a line beginning with "BEGIN" and reads the block after it.
void cope_with_begin(FILE* document, CardRecord* card, const char* line);

// ---------------------------------------------------------------------------
// Key bar

/// One key shown on the key bar.
struct KeyBarEntry {
  KeyBarEntry* next = nullptr;
  char* key_name = nullptr;  // owned, as shown: "Esc", "F1", "CtrlH"
  char* label = nullptr;     // owned
  int16_t start_column = 0;
  int16_t end_column = 0;    // start + length of key name + length of label + 1
  int16_t row = 24;          // the status line's row, set each time the bar is drawn
};

/// The screen row of the key bar.
inline constexpr int kKeyBarRow = 24;
/// Where the page marks stand on the key bar.
inline constexpr int kPageUpColumn = 66;
/// The key bar's entry for searching the card ("/" asks for a text).
inline constexpr const char* kFindKeyName = "/";
inline constexpr const char* kFindLabel = "Find";
/// The entry for jumping to a card by name ("j" asks for the name); not
/// offered while choosing from a card.
inline constexpr const char* kJumpKeyName = "j";
inline constexpr const char* kJumpLabel = "Jump";
inline constexpr int kPageDownColumn = 70;

/// Appends an entry one column after the end of the bar's last entry
/// (column 0 for the first).
KeyBarEntry* add_key_bar_entry(KeyBarEntry** bar, const char* key_name, const char* label);
/// Appends an entry that starts at the given column.
KeyBarEntry* add_key_bar_entry_at(KeyBarEntry** bar, const char* key_name, const char* label, int start_column);
/// Releases the entries; a bar that mouse clicks were matched against is
/// forgotten there too. Returns nullptr.
KeyBarEntry* free_key_bar(KeyBarEntry* bar);

/// The card's bar: "Esc" "GoBack", "F1" "Help" (not on a card whose name
/// contains "Help"), "F2" "Print", then its own keys in document order,
/// then "/" "Find" and, when browsing, "j" "Jump", each where it fits
/// before the page marks.
void build_card_key_bar(CardRecord* card, bool picking = false);
/// Draws a bar on the status line: the bar in the colours of Bottom_line,
/// "PgU" and "PgD" as asked, key names in those of Function_keys, labels
/// after them; the bar then serves mouse clicks, and the memory figure is
/// written at the bar's right end.
void draw_key_bar(KeyBarEntry* bar, bool page_up, bool page_down);
/// The bar of a card with page marks for its current view.
void draw_card_key_bar(CardRecord* card);

/// The bar mouse clicks are matched against, with its page marks. Part of
/// the screen that an editor or panel saves before it draws its own bar and
/// puts back afterwards.
struct MouseKeyBar {
  KeyBarEntry* bar = nullptr;
  int page_up_row = -1;    // -1 when the mark is not shown
  int page_down_row = -1;
};
MouseKeyBar mouse_key_bar();
void set_mouse_key_bar(const MouseKeyBar& state);
/// Makes a bar (drawn by its owner) the one clicks are matched against,
/// without page marks.
void set_mouse_key_bar(KeyBarEntry* bar);

// ---------------------------------------------------------------------------
// Program functions and application hooks

/// A program function called from a card with the name of that card.
using CardFunction = void (*)(const char* card_name);

/// One entry of the application's registry.
struct CFunctionEntry {
  char name[30];  // at most 29 characters
  CardFunction function;
};

/// Installs the application's registry: the first `count` entries of the
/// table (copied). Names are matched exactly.
void TAVset_Cfunctions(const CFunctionEntry* table, int count);
/// 1 when an entry of exactly that name exists (its function has then been
/// called with the card name), 0 otherwise.
int TAVcall_Cfunction(const char* function_name, const char* card_name);

/// The application's data-edit hook (given a table name) and report hook
/// (given a report name); nullptr when the application has none.
void set_data_edit_hook(CardFunction hook);
void set_report_hook(CardFunction hook);

// ---------------------------------------------------------------------------
// Actions

/// Carries out a key's action: "HT document card" shows that card, "C name"
/// calls the program function with the card name.
void do_function_for_key(const KeyDefinition* key, const char* card_name);

/// Carries out the action card whose head line was just read, closing the
/// document once its lines are read.
void do_the_card(FILE* document, const char* card_name);

/// How many times a run of "BAT" actions was followed by restoring the
/// window screen (for the trace and tests).
int32_t action_screen_restores();

// ---------------------------------------------------------------------------
// Mouse

/// The screen row and column of the last click, set by the application's
/// mouse handler before it calls TAVstuff_buffer_for_mouse.
extern int TAVmouse_row;
extern int TAVmouse_column;

/// Turns the last click into a key at the front of the emptied keyboard
/// buffer: Enter on a panel, the panel's Ctrl+H and Ctrl+P entries, a key of
/// the key bar, PgUp or PgDn on their marks, else the click code (26, 44)
/// that the navigation loop turns into a click on a button.
void TAVstuff_buffer_for_mouse();

}  // namespace qx
