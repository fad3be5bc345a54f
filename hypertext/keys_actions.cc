// Card keys, the key bar, the program-function registry, action cards and
// the mouse translation.
#include "hypertext/keys_actions.h"

#include <cfenv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/panels.h"
#include "platform/key_decoder.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

// No click yet; -1 lies on no row or column of the screen.
int TAVmouse_row = -1;
int TAVmouse_column = -1;

namespace {

constexpr const char kInvalidKey[] = "Invalid key %s, display %s, what %s";

// The map's keys are copies of the names, so lookups do not depend on the application's table
// staying alive.
struct Registry {
  std::vector<CFunctionEntry> entries;
  std::unordered_map<std::string, CardFunction> by_name;
};

// Built on first use, so registering functions during static initialisation works whatever order
// the source files are initialised in.
Registry& registry() {
  static Registry the_registry;
  return the_registry;
}

// Both hooks may be null, and do_the_card tests them before calling.
CardFunction data_edit_hook = nullptr;
CardFunction report_hook = nullptr;
// The bar in here is borrowed: its owner frees it through free_key_bar, which clears this state if
// it still points there.
MouseKeyBar mouse_state;
int32_t screen_restores = 0;

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Columns are stored in 16 bits; 40000 becomes 32767 here instead of wrapping to a negative
// column.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }

/// Empties the keyboard buffer and puts the key in front.
void stuff_key(int character, int scan) {
  // Flushing first makes the click the next key read; anything typed ahead of it is lost.
  key_flush();
  key_push(0, character, scan);
}

/// After a run of commands shown on the terminal: a full-screen window shown
/// and hidden again repaints every cell from the windows on the screen.
void restore_window_screen() {
  // Without a message screen there is nothing to repaint, and such a call is not counted in
  // screen_restores.
  if (message_screen() == nullptr) return;
  int window = 0;
  if (window_create(&window, screen_columns(), screen_rows()) > 0) {
    window_clear(window, nullptr, 7, 0, -1);
    window_show(window, 0, 0, 1);
    window_hide(window);
    window_destroy(&window);
  }
  cursor_off();
  // draw_key_bar writes to the screen only in state 'W', so this has to be set before a bar is
  // drawn again.
  TAVscreen_state = 'W';
  // The mouse handler stays installed in the window layer across a command;
  // coming back to full-screen mode turns its reports on again.
  std::feclearexcept(FE_ALL_EXCEPT);
  ++screen_restores;
  MDUMP("window screen restored after commands");
}

// A line that does not parse counts as no command. The run then ends before it, and the window
// screen is back by the time action_or_fatal rejects that line.
bool is_command_line(const std::string& line) {
  CardParse<CardAction> action = parse_action_line(line);
  return action.ok() && action.value.kind == ActionKind::kCommand;
}

// Both end columns belong to an entry, and the first match in list order wins. An empty bar gives
// nullptr.
const KeyBarEntry* entry_at(const KeyBarEntry* bar, int row, int column) {
  for (const KeyBarEntry* e = bar; e != nullptr; e = e->next)
    if (e->row == row && column >= e->start_column && column <= e->end_column) return e;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Key definitions

KeyDefinition* TAVnew_key(const char* key_name, const char* label, const char* action) {
  // Null texts become empty ones, so the message below can print all three.
  const char* name = key_name != nullptr ? key_name : "";
  const char* shown = label != nullptr ? label : "";
  const char* what = action != nullptr ? action : "";
  int n = function_key_number(name);
  // Checked before anything is allocated; Mfatal ends the program, so n is 1 to 10 from here on.
  if (n == 0) Mfatal(kInvalidKey, name, shown, what);
  KeyDefinition* key = make_record<KeyDefinition>();
  // F1 gets 59 and F10 gets 68, the scan codes of the ten function keys on a PC keyboard.
  key->scan_code = static_cast<int16_t>(58 + n);
  key->key_name = Mcopyof(name);
  key->label = Mcopyof(shown);
  key->action = Mcopyof(what);
  return key;
}

// The next pointer is fetched before the record that holds it is released. The nullptr result lets
// a caller clear its own pointer in the same statement.
KeyDefinition* free_key_definitions(KeyDefinition* keys) {
  while (keys != nullptr) {
    KeyDefinition* next = keys->next;
    Mfree_copy(keys->key_name);
    Mfree_copy(keys->label);
    Mfree_copy(keys->action);
    free_record(keys);
    keys = next;
  }
  return nullptr;
}

void prepare_keys(CardRecord* card, FILE* document) {
  // Starting from the last key present puts a further block behind the earlier ones, and keeping
  // the tail saves walking the list for each new key.
  KeyDefinition* tail = Mlast(card->keys);
  DocumentLine line;
  while (read_document_line(document, &line)) {
    std::string_view text = trim_front_white(line.text);
    // The head line that ends the block has been consumed by now, so the document stands behind it
    // when this returns.
    if (!text.empty() && text[0] == '#') break;
    if (text.empty()) continue;
    // text only views the line buffer, which the next read overwrites.
    std::string copy(text);
    if (starts_with(text, "BEGIN")) {
      // A further block line is checked and its keys join this block.
      check_begin_line_or_fatal(copy);
      continue;
    }
    CardKey parsed = key_definition_or_fatal(copy);
    // The key takes its own copies, because parsed is gone at the end of this pass.
    KeyDefinition* key = TAVnew_key(parsed.key_name.c_str(), parsed.label.c_str(), parsed.action.c_str());
    if (tail == nullptr)
      card->keys = key;
    else
      tail->next = key;
    tail = key;
  }
}

void cope_with_begin(FILE* document, CardRecord* card, const char* line) {
  // The line is checked first, so a wrong BEGIN line ends the program before any key is added.
  check_begin_line_or_fatal(line != nullptr ? line : "");
  prepare_keys(card, document);
}

// ---------------------------------------------------------------------------
// Key bar

KeyBarEntry* add_key_bar_entry_at(KeyBarEntry** bar, const char* key_name, const char* label, int start_column) {
  KeyBarEntry* entry = make_record<KeyBarEntry>();
  entry->key_name = Mcopyof(key_name != nullptr ? key_name : "");
  entry->label = Mcopyof(label != nullptr ? label : "");
  // The end column is worked out in 64 bits before clamping, so a large start cannot overflow an
  // int. "Esc" and "GoBack" at column 0 end at 0 + 3 + 6 + 1 = 10, which takes in two blanks
  // behind the label.
  entry->start_column = clamp16(start_column);
  entry->end_column =
      clamp16(int64_t{start_column} + std::strlen(entry->key_name) + std::strlen(entry->label) + 1);
  entry->row = kKeyBarRow;
  *bar = Mappend(entry, *bar);
  return entry;
}

KeyBarEntry* add_key_bar_entry(KeyBarEntry** bar, const char* key_name, const char* label) {
  KeyBarEntry* last = Mlast(*bar);
  // After an end at 10, "F1" "Help" starts at 11 and ends at 11 + 2 + 4 + 1 = 18.
  int start = last == nullptr ? 0 : last->end_column + 1;
  return add_key_bar_entry_at(bar, key_name, label, start);
}

KeyBarEntry* free_key_bar(KeyBarEntry* bar) {
  // Done before the entries go, or the next click would search freed memory. The comparison is
  // with the head of the list, so the bar must be passed from its first entry.
  if (bar != nullptr && mouse_state.bar == bar) mouse_state = MouseKeyBar{};
  while (bar != nullptr) {
    KeyBarEntry* next = bar->next;
    Mfree_copy(bar->key_name);
    Mfree_copy(bar->label);
    free_record(bar);
    bar = next;
  }
  return nullptr;
}

void build_card_key_bar(CardRecord* card, bool picking) {
  // Building again replaces the old bar. If that one served the mouse, clicks find no entry until
  // the new bar is drawn or set.
  card->key_bar = free_key_bar(card->key_bar);
  add_key_bar_entry(&card->key_bar, "Esc", "GoBack");
  // The search is case-sensitive: "Help me" goes without F1, while "HELP Colour Definition" gets
  // it, as does a card without a name.
  if (card->card == nullptr || std::strstr(card->card, "Help") == nullptr)
    add_key_bar_entry(&card->key_bar, "F1", "Help");
  add_key_bar_entry(&card->key_bar, "F2", "Print");
  for (const KeyDefinition* key = card->keys; key != nullptr; key = key->next)
    add_key_bar_entry(&card->key_bar, key->key_name, key->label);
  // The search and jump keys where the bar has room for them before the
  // page marks.
  auto add_if_room = [card](const char* key_name, const char* label) {
    KeyBarEntry* last = Mlast(card->key_bar);
    int start = last == nullptr ? 0 : last->end_column + 1;
    // An entry must end before the page marks at 66. From column 20, "/" "Find" reaches 25 and is
    // added; from 63 it would reach 68 and is left out.
    if (start + static_cast<int>(std::strlen(key_name) + std::strlen(label)) < kPageUpColumn)
      add_key_bar_entry(&card->key_bar, key_name, label);
  };
  // Find and jump are equally wide, and find is tried first, so it gets the place when there is
  // room for just one.
  add_if_room(kFindKeyName, kFindLabel);
  if (!picking) add_if_room(kJumpKeyName, kJumpLabel);
}

void draw_key_bar(KeyBarEntry* bar, bool page_up, bool page_down) {
  // When the window screen is not up nothing is written, yet the rows and the mouse state below
  // are still set, so clicks match this bar.
  MessageScreen* screen = TAVscreen_state == 'W' ? message_screen() : nullptr;
  bool drawing = screen != nullptr && screen->has_status();
  if (drawing) {
    // The whole line is blanked first, since the remains of a longer bar would otherwise show
    // behind a shorter one.
    screen->status_write(0, std::string(static_cast<size_t>(kScreenColumns), ' ').c_str(), Bottom_line);
    if (page_up) screen->status_write(kPageUpColumn, "PgU", Function_keys);
    if (page_down) screen->status_write(kPageDownColumn, "PgD", Function_keys);
  }
  for (KeyBarEntry* e = bar; e != nullptr; e = e->next) {
    e->row = kKeyBarRow;
    if (!drawing) continue;
    screen->status_write(e->start_column, e->key_name, Function_keys);
    screen->status_write(e->start_column + static_cast<int>(std::strlen(e->key_name)), e->label, Bottom_line);
  }
  mouse_state.bar = bar;
  // -1 marks a page mark that is not shown; TAVstuff_buffer_for_mouse then ignores its columns.
  mouse_state.page_up_row = page_up ? kKeyBarRow : -1;
  mouse_state.page_down_row = page_down ? kKeyBarRow : -1;
  // Comes last, because blanking the line would wipe the memory figure.
  Mshow_memory();
}

void draw_card_key_bar(CardRecord* card) {
  bool above = card->view_row > 0;
  // With 30 rows in a window of 21, view row 0 gives 21 < 30 and shows "PgD"; at view row 9 the
  // sum is 30 and the mark goes. The 64-bit sum cannot overflow.
  bool below = int64_t{card->view_row} + card->window_rows < card->virtual_rows;
  draw_key_bar(card->key_bar, above, below);
}

// The copy holds a borrowed pointer. free_key_bar clears only the current state, so a saved copy
// must not be put back once its bar has been freed.
MouseKeyBar mouse_key_bar() { return mouse_state; }

void set_mouse_key_bar(const MouseKeyBar& state) { mouse_state = state; }

void set_mouse_key_bar(KeyBarEntry* bar) { mouse_state = MouseKeyBar{bar, -1, -1}; }

// ---------------------------------------------------------------------------
// Registry and hooks

void TAVset_Cfunctions(const CFunctionEntry* table, int count) {
  // The new table replaces the old one entirely; a null table or a count of 0 leaves no functions
  // registered.
  Registry& r = registry();
  r.entries.clear();
  r.by_name.clear();
  for (int i = 0; table != nullptr && i < count; ++i) {
    CFunctionEntry entry = table[i];
    // A name that fills all 30 characters has no terminator and is cut to 29. This is done on the
    // copy, as the caller's table is const.
    entry.name[sizeof entry.name - 1] = '\0';
    r.entries.push_back(entry);
    // The first entry of a name is the one called.
    r.by_name.emplace(entry.name, entry.function);
  }
}

int TAVcall_Cfunction(const char* function_name, const char* card_name) {
  if (function_name == nullptr) return 0;
  auto it = registry().by_name.find(function_name);
  // An entry registered with a null function counts as missing, so callers report it like an
  // unknown name.
  if (it == registry().by_name.end() || it->second == nullptr) return 0;
  it->second(card_name != nullptr ? card_name : "");
  return 1;
}

void set_data_edit_hook(CardFunction hook) { data_edit_hook = hook; }
void set_report_hook(CardFunction hook) { report_hook = hook; }

// ---------------------------------------------------------------------------
// Actions

void do_function_for_key(const KeyDefinition* key, const char* card_name) {
  // Working on a copy keeps the text usable even if the key is released by what the action starts.
  // A key without an action ends in the invalid message.
  std::string action = key != nullptr && key->action != nullptr ? key->action : "";
  const char* card = card_name != nullptr ? card_name : "";
  if (starts_with(action, "HT ")) {
    KeyAction parsed = parse_key_action(action);
    if (parsed.kind != KeyActionKind::kShowCard) {
      // A document without a card name is refused as an invalid action.
      Mserious("TAVdo_function:Invalid what %s", action.c_str());
      return;
    }
    tavht(parsed.document.c_str(), parsed.card.c_str());
  } else if (starts_with(action, "C ")) {
    // All blanks after the "C" go, so "C  Crecord" calls Crecord. Trailing blanks stay, and the
    // registry then finds no match.
    std::string function(trim_front_white(std::string_view(action).substr(2)));
    if (TAVcall_Cfunction(function.c_str(), card) == 0)
      Mserious("TAVdo_function:No C function %s,%s", function.c_str(), card);
  } else {
    Mserious("TAVdo_function:Invalid what %s", action.c_str());
  }
}

void do_the_card(FILE* document, const char* card_name) {
  // All lines are taken into memory so the document can be closed before the first action runs,
  // whatever that action opens itself.
  std::vector<std::string> lines = read_action_lines(document);
  finish_input_file(document);
  const char* card = card_name != nullptr ? card_name : "";
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines are checked only when their turn comes, so the actions before a bad one have already
    // been carried out when it ends the program.
    CardAction action = action_or_fatal(lines[i]);
    switch (action.kind) {
      case ActionKind::kCommand:
        mouse_pointer(1);
        // With two commands and then a message, the first is followed by another command and
        // restores nothing; the second restores the screen before the message is shown.
        Msystem(action.text.c_str(), 1);
        // A run of commands is shown one after the other; the window screen
        // comes back once the run is over.
        if (i + 1 == lines.size() || !is_command_line(lines[i + 1])) restore_window_screen();
        break;
      case ActionKind::kCallFunction:
        // An empty function name is skipped without a message. An unknown one is reported, and the
        // remaining lines are still carried out.
        if (!action.text.empty() && TAVcall_Cfunction(action.text.c_str(), card) == 0)
          Muser("Cannot execute_C_program -%s-", action.text.c_str());
        break;
      case ActionKind::kEditTable:
        if (data_edit_hook != nullptr)
          data_edit_hook(action.text.c_str());
        else
          Mserious("EDIT:No generated code");
        break;
      case ActionKind::kReport:
        if (report_hook != nullptr)
          report_hook(action.text.c_str());
        else
          Mserious("REPORT:No generated code");
        break;
      case ActionKind::kMessage:
        Muser("%s", action.text.c_str());
        break;
    }
  }
}

// The count is never reset, so a caller compares two readings.
int32_t action_screen_restores() { return screen_restores; }

// ---------------------------------------------------------------------------
// Mouse

void TAVstuff_buffer_for_mouse() {
  int row = TAVmouse_row;
  int column = TAVmouse_column;
  // A panel makes its own bar the mouse bar, without page marks.
  if (custom_panel_mode() && row != kKeyBarRow) {
    // On an open panel a click anywhere off the key bar row is Enter; one on that row goes on to
    // the tests below.
    stuff_key(kCharEnter, kScanEnter);
  } else if (custom_pick_list_shown && column >= 60 && column <= 74) {
    // The two panel entries are tested before the bar is searched, so in their columns they win
    // over a bar entry.
    stuff_key(kCharCtrlP, kScanCtrlP);
  } else if (custom_item_help_shown && column >= 45 && column <= 59) {
    stuff_key(kCharCtrlH, kScanCtrlH);
  } else if (const KeyBarEntry* entry = entry_at(mouse_state.bar, row, column)) {
    // "/" and "j" are typed; the others are function keys.
    const char* key = entry->key_name;
    // A name of exactly one character is typed as itself with its scan code; longer ones such as
    // "Esc" or "F1" go through put_function_key.
    if (key[0] != '\0' && key[1] == '\0')
      stuff_key(static_cast<unsigned char>(key[0]), us_scan_code(static_cast<unsigned char>(key[0])));
    else
      put_function_key(entry->key_name);
  } else if (mouse_state.page_up_row >= 0 && row == mouse_state.page_up_row && column >= kPageUpColumn &&
             column <= kPageUpColumn + 2) {
    // The mark covers columns 66 to 68. The test for a row of at least 0 matters because a hidden
    // mark and a mouse that has not been clicked both hold -1.
    stuff_key(0, kScanPgUp);
  } else if (mouse_state.page_down_row >= 0 && row == mouse_state.page_down_row && column >= kPageDownColumn &&
             column <= kPageDownColumn + 2) {
    stuff_key(0, kScanPgDn);
  } else {
    stuff_key(kCharCtrlZ, kScanCtrlZ);
  }
}

}  // namespace qx
