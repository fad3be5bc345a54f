// Custom data-entry panels: building them, showing them, editing their
// fields key by key, and the panel's own key bar.
#include "hypertext/panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "hypertext/card_display.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

bool custom_item_help_shown = false;
bool custom_pick_list_shown = false;

namespace {

constexpr int kBarRow = 24;
constexpr int kBarColumns = 80;
constexpr int kMemoryColumn = 77;
constexpr int kItemHelpColumn = 45;
constexpr int kPickListColumn = 60;
constexpr const char* kHelpFile = "qxkit.hlp";
constexpr const char* kHelpCard = "Custom Data Entry Help";

// The engine-wide "CtrlH" and "CtrlP" entries, shared by every panel and
// linked behind a panel's own entries while its current field has them.
KeyBarEntry* item_help_key = nullptr;
KeyBarEntry* pick_list_key = nullptr;
int live_panels = 0;

// The innermost panel whose bar is on the screen.
const KeyBarEntry* shown_bar = nullptr;

KeyBarEntry* shared_key(const char* name, const char* label, int start) {
  KeyBarEntry* alone = nullptr;
  return add_key_bar_entry_at(&alone, name, label, start);
}

void free_shared_key(KeyBarEntry** key) {
  if (*key == nullptr) return;
  (*key)->next = nullptr;
  free_key_bar(*key);
  *key = nullptr;
}

bool is_shared_key(const KeyBarEntry* key) { return key == item_help_key || key == pick_list_key; }

/// Cuts the shared entries off the panel's bar. A panel opened from within
/// this one links them into its own bar, so they are never unlinked one by
/// one: the bar ends at the panel's own last entry.
void cut_shared_keys(CustomScreen* panel) {
  if (panel->key_bar == nullptr || is_shared_key(panel->key_bar)) {
    panel->key_bar = nullptr;
    return;
  }
  KeyBarEntry* own = panel->key_bar;
  while (own->next != nullptr && !is_shared_key(own->next)) own = own->next;
  own->next = nullptr;
}

bool num_lock_on() { return key_shift_state(0x20) != 0; }

/// Cursor keys count with no character, or with any while Num Lock is off.
bool cursor_key(int character) { return character == 0 || !num_lock_on(); }

enum class Leave { kNot, kEnter, kEsc, kUp, kDown };

/// The keys that leave a field. Enter from the keypad counts as Enter.
Leave leaving_key(int character, int scan) {
  if (character == kCharEnter && (scan == kScanEnter || scan == kScanKeypadEnter)) return Leave::kEnter;
  if (character == kCharEsc && scan == kScanEsc) return Leave::kEsc;
  if (scan == kScanUp && cursor_key(character)) return Leave::kUp;
  if (scan == kScanDown && cursor_key(character)) return Leave::kDown;
  return Leave::kNot;
}

/// Copies at most width characters (from may be text itself) and pads with
/// blanks to the width.
void set_to_width(char* text, const char* from, int width) {
  size_t n = std::min(std::strlen(from), static_cast<size_t>(width));
  std::memmove(text, from, n);
  text[n] = '\0';
  Mpadto_length(text, width);
}

/// Removes white space at both ends, in place.
void trim_both_ends(char* text) {
  Mtail_trim(text);
  const char* start = Mtrim_front(text);
  if (start != text) std::memmove(text, start, std::strlen(start) + 1);
}

/// The longest byte prefix of at most n bytes that does not split a UTF-8
/// sequence.
size_t cut_length(const char* text, size_t n) {
  size_t length = std::strlen(text);
  if (length <= n) return length;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

/// One run of a panel: its windows and the field being edited.
class PanelRun {
 public:
  explicit PanelRun(CustomScreen* panel) : panel_(panel) {}

  int run() {
    if (TAVscreen_state != 'W') {
      Mserious("QX:custom panel outside window mode");
      return -1;
    }
    if (window_create(&window_, panel_->width, panel_->height + 2) < 0) {
      window_ = 0;
      Mserious("No space for custom window");
      return -1;
    }
    draw_panel();
    window_show(window_, panel_->column, panel_->row, 1);
    // The panel's key bar lies over the status line in a window of its own,
    // so that taking it away shows the status line as it was.
    if (window_create(&bar_, kBarColumns, 1) < 0) bar_ = 0;
    if (panel_->entries == nullptr) {
      Mserious("Custom screen has no entries");
      release_windows();
      return -1;
    }
    const KeyBarEntry* outer_bar = shown_bar;
    bool outer_item_help = custom_item_help_shown;
    bool outer_pick_list = custom_pick_list_shown;
    outer_mouse_bar_ = mouse_key_bar();

    cursor_restore();
    CustomEntry* current = panel_->entries;
    bool done = false;
    while (!done) {
      show_key_bar(current);
      bool up = false;
      done = edit_field(current, &up);
      draw_field(current, current->value, Data_Fields);
      if (done) break;
      if (up) {
        CustomEntry* previous = Mprevious_item(current, panel_->entries);
        if (previous != nullptr) current = previous;
      } else {
        current = current->next != nullptr ? current->next : panel_->entries;
      }
    }

    for (CustomEntry* e = panel_->entries; e != nullptr; e = e->next) trim_both_ends(e->value);
    release_windows();
    set_mouse_key_bar(outer_mouse_bar_);
    shown_bar = outer_bar;
    custom_item_help_shown = outer_item_help;
    custom_pick_list_shown = outer_pick_list;
    cursor_off();
    return 0;
  }

 private:
  int field_count() const { return Mlength(panel_->entries); }

  void draw_panel() {
    const ColourRole& text = colour_table[Text_Fields];
    colours_ = {text.foreground, text.background};
    border_ = {text.foreground, text.background, 'S', 'S'};
    window_clear(window_, &colours_, text.foreground, text.background, -1);
    window_border(window_, &border_, 'S', 'S', text.foreground, text.background);
    for (CustomText* t = panel_->texts; t != nullptr; t = t->next) {
      if (t->column < 0 || t->column >= panel_->width || t->row < 0 || t->row >= panel_->height) {
        Mserious("Invisible text %s", t->text);
        continue;
      }
      // Cut before the right-hand frame.
      size_t room = static_cast<size_t>(std::max(0, panel_->width - 1 - t->column));
      std::string part(t->text, cut_length(t->text, room));
      window_write_text(window_, t->column, t->row, text.foreground, text.background, part.c_str());
    }
    for (CustomEntry* e = panel_->entries; e != nullptr; e = e->next) {
      e->visible = e->column >= 0 && e->column + e->width < panel_->width && e->row >= 0 && e->row < panel_->height;
      if (!e->visible) Mserious("Invisible data field %s", e->initial);
      // Editing works on exactly the field's width, also for a field not shown.
      set_to_width(e->initial, e->initial, e->width);
      if (!e->visible) continue;
      std::strcpy(e->value, e->initial);
      draw_field(e, e->value, Data_Fields);
    }
  }

  void draw_field(const CustomEntry* e, const char* text, int role) {
    if (!e->visible) return;
    const ColourRole& c = colour_table[role];
    window_write_text(window_, e->column, e->row, c.foreground, c.background, text);
  }

  void place_cursor(const CustomEntry* e, int position) {
    // The cursor is placed within the frame's inner area.
    if (e->visible) window_set_cursor(window_, e->column + position - 1, e->row - 1);
  }

  /// Puts the entries the current field calls for on the bar and draws it.
  void show_key_bar(const CustomEntry* current) {
    custom_item_help_shown = current->item_help != nullptr;
    custom_pick_list_shown = current->pick_list != nullptr;
    cut_shared_keys(panel_);
    if (custom_item_help_shown) panel_->key_bar = Mappend(item_help_key, panel_->key_bar);
    if (custom_pick_list_shown) panel_->key_bar = Mappend(pick_list_key, panel_->key_bar);
    shown_bar = panel_->key_bar;
    if (bar_ == 0) {
      set_mouse_key_bar(panel_->key_bar);
      return;
    }
    const ColourRole& bottom = colour_table[Bottom_line];
    const ColourRole& keys = colour_table[Function_keys];
    window_clear(bar_, nullptr, bottom.foreground, bottom.background, -1);
    for (KeyBarEntry* k = panel_->key_bar; k != nullptr; k = k->next) {
      window_write_text(bar_, k->start_column, 0, keys.foreground, keys.background, k->key_name);
      window_write_text(bar_, k->start_column + static_cast<int>(std::strlen(k->key_name)), 0, bottom.foreground,
                        bottom.background, k->label);
      k->row = kBarRow;
    }
    char figure[4];
    memory_figure(free_heap(), figure);
    const ColourRole& memory = colour_table[Memory_count];
    window_write_text(bar_, kMemoryColumn, 0, memory.foreground, memory.background, figure);
    // In front again, over whatever was shown since.
    window_hide(bar_);
    window_show(bar_, 0, kBarRow, 1);
    set_mouse_key_bar(panel_->key_bar);
  }

  /// Gives the screen to a help card or a pick list: the panel's bar goes,
  /// and with it panel mode; the status line under it shows the bar that
  /// was there before the panel, which serves clicks again.
  void hand_over_screen() {
    cursor_off();
    if (bar_ != 0) window_hide(bar_);
    set_mouse_key_bar(outer_mouse_bar_);
    shown_bar = nullptr;
    custom_item_help_shown = false;
    custom_pick_list_shown = false;
  }

  void take_back_screen(const CustomEntry* current, int position) {
    show_key_bar(current);
    cursor_restore();
    place_cursor(current, position);
  }

  bool accepted(const CustomEntry* e, const char* edit) {
    if (e->validation == nullptr) return true;
    char copy[kCustomFieldMax + 1];
    std::strcpy(copy, edit);
    Mtail_trim(copy);
    return e->validation(copy);
  }

  /// F1: the panel's help card, shown over the panel.
  void show_help(const CustomEntry* current, int position) {
    std::string help;
    Mlook_for_path_to(kHelpFile, &help, program_directory().c_str());
    if (help.empty()) {
      Muser("Cannot find file QXKIT.HLP");
      place_cursor(current, position);
      return;
    }
    hand_over_screen();
    tavht(help.c_str(), kHelpCard);
    take_back_screen(current, position);
  }

  /// Edits one field until a key leaves it; true when the panel is done.
  /// *up tells that the key was Up.
  bool edit_field(CustomEntry* e, bool* up) {
    const int width = e->width;
    char edit[kCustomFieldMax + 1];
    std::strcpy(edit, std::strcmp(e->value, kNotYetAccepted) == 0 ? e->initial : e->value);
    int position = 0;
    draw_field(e, edit, Field_in_edit);
    place_cursor(e, position);
    for (;;) {
      int scan = 0;
      int character = Mgetkey(&scan);
      bool redraw = false;
      if (character == kCharCtrlH && scan == kScanCtrlH && e->item_help != nullptr) {
        Muser("%s", e->item_help);
      } else if (character == kCharCtrlP && scan == kScanCtrlP && e->pick_list != nullptr) {
        hand_over_screen();
        char* picked = e->pick_list();
        if (picked != nullptr) {
          set_to_width(edit, picked, width);
          // The cursor stays within the field, also after a text that fills it.
          position = std::min(static_cast<int>(std::min(std::strlen(picked), static_cast<size_t>(width))), width - 1);
          Mfree_copy(picked);
          draw_field(e, edit, Field_in_edit);
        }
        take_back_screen(e, position);
      } else if (character == 0 && scan == kScanF1) {
        show_help(e, position);
      } else if (leaving_key(character, scan) != Leave::kNot) {
        Leave how = leaving_key(character, scan);
        if (accepted(e, edit)) {
          std::strcpy(e->value, edit);
          *up = how == Leave::kUp;
          return how == Leave::kEsc || (how == Leave::kEnter && field_count() == 1);
        }
        std::strcpy(edit, e->initial);
        position = 0;
        redraw = true;
      } else if (scan == kScanLeft && cursor_key(character)) {
        if (position > 0) --position;
      } else if (scan == kScanRight && cursor_key(character)) {
        if (position < width - 1) ++position;
      } else if (scan == kScanDel && cursor_key(character)) {
        Mremove_from_string(edit, position);
        redraw = true;
      } else if (character == kCharBackspace && scan == kScanBackspace) {
        if (position > 0) {
          Mremove_from_string(edit, position - 1);
          --position;
          redraw = true;
        }
      } else if (character >= 32 && character <= 126) {
        bool blank_at_start = character == ' ' && position == 0;
        if (position == 0) std::memset(edit, ' ', static_cast<size_t>(width));
        edit[position] = static_cast<char>(character);
        if (!blank_at_start && position < width - 1) ++position;
        redraw = true;
        // A one-letter answer is taken at once.
        if (field_count() == 1 && width == 1) key_push(0, kCharEnter, kScanEnter);
      }
      if (redraw) draw_field(e, edit, Field_in_edit);
      place_cursor(e, position);
    }
  }

  void release_windows() {
    if (bar_ != 0) window_destroy(&bar_);
    window_destroy(&window_);
  }

  CustomScreen* panel_;
  int window_ = 0;
  int bar_ = 0;
  ColourPair colours_;
  BorderRecord border_;
  MouseKeyBar outer_mouse_bar_;
};

}  // namespace

bool custom_panel_mode() { return shown_bar != nullptr; }

CustomScreen* Mcreate_custom_screen(int row, int column, int height, int width) {
  if (item_help_key == nullptr) item_help_key = shared_key("CtrlH", "ITEM HELP", kItemHelpColumn);
  if (pick_list_key == nullptr) pick_list_key = shared_key("CtrlP", "PICK LIST", kPickListColumn);
  ++live_panels;
  CustomScreen* panel = make_record<CustomScreen>();
  panel->row = static_cast<int16_t>(row);
  panel->column = static_cast<int16_t>(column);
  panel->height = static_cast<int16_t>(height);
  panel->width = static_cast<int16_t>(width);
  add_key_bar_entry(&panel->key_bar, "Esc", "Exec");
  add_key_bar_entry(&panel->key_bar, "F1", "Help");
  return panel;
}

void add_custom_text(CustomScreen* panel, const char* text, int row, int column) {
  if (panel == nullptr || text == nullptr) {
    Mserious("QX:add_custom_text without a panel or text");
    return;
  }
  CustomText* t = make_record<CustomText>();
  t->row = static_cast<int16_t>(row);
  t->column = static_cast<int16_t>(column);
  std::snprintf(t->text, sizeof t->text, "%.*s", static_cast<int>(cut_length(text, kCustomTextMax)), text);
  panel->texts = Mcons(t, panel->texts);
}

CustomEntry* add_custom_entry(CustomScreen* panel, const char* initial_text, int row, int column, int width,
                              CustomValidation validation, CustomPickList pick_list, const char* item_help) {
  if (panel == nullptr) {
    Mserious("QX:add_custom_entry without a panel");
    return nullptr;
  }
  CustomEntry* e = make_record<CustomEntry>();
  std::snprintf(e->value, sizeof e->value, "%s", kNotYetAccepted);
  std::snprintf(e->initial, sizeof e->initial, "%.*s", kCustomFieldMax, initial_text != nullptr ? initial_text : "");
  e->row = static_cast<int16_t>(row);
  e->column = static_cast<int16_t>(column);
  e->width = static_cast<int16_t>(std::clamp(width, 1, kCustomFieldMax));
  e->validation = validation;
  e->pick_list = pick_list;
  e->item_help = item_help != nullptr ? Mcopyof(item_help) : nullptr;
  panel->entries = Mappend(e, panel->entries);
  return e;
}

int custom_data_entry(CustomScreen* panel) {
  if (panel == nullptr) {
    Mserious("QX:custom_data_entry without a panel");
    return -1;
  }
  return PanelRun(panel).run();
}

CustomScreen* free_custom_screen(CustomScreen* panel) {
  if (panel == nullptr) return nullptr;
  list_free_records(panel->texts);
  for (CustomEntry* e = panel->entries; e != nullptr;) {
    CustomEntry* next = e->next;
    Mfree_copy(e->item_help);
    free_record(e);
    e = next;
  }
  cut_shared_keys(panel);
  free_key_bar(panel->key_bar);
  free_record(panel);
  // The shared entries go with the last panel and are built again for the next.
  if (--live_panels <= 0) {
    live_panels = 0;
    free_shared_key(&item_help_key);
    free_shared_key(&pick_list_key);
  }
  return nullptr;
}

}  // namespace qx
