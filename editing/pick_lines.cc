// The pick window: a card's lines in a window of their own, moved through
// and marked with the keys of its key bar, and appended to the clipboard
// file whole, in card order.
#include "editing/pick_lines.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "foundation/whole_append.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"

namespace qx {

namespace {

// Runs a pick as one modal loop: Cpick_from_card puts the window up, then lets handle_key take one
// key at a time and redraws after each until Esc. Card text flows from the documentation file
// through prepare_buffer_for_card into the lines of the shared buffer, and the marked ones flow
// out through save_to_clipboard. Movement keys change only current_row; pick_refresh works out
// top_line from it before drawing. The buffer outlives the window, so only a pick from another
// card, or one after release_pick_buffer, reads the file again.
constexpr int kPickColumns = 80;
constexpr int kPickRows = 23;
constexpr int kRowFieldColumn = 63;
constexpr size_t kTitleShown = 80;
constexpr const char* kHelpFile = "qxkit.hlp";
constexpr const char* kHelpCard = "Clipboard Help";

std::optional<PickBuffer> the_buffer;

// The key bar entries hang on a raw pointer in the buffer, so this may run only while no buffer
// exists; a second emplace would lose the old list without freeing it.
void make_buffer() {
  the_buffer.emplace();
  static constexpr const char* kKeys[][2] = {{"Esc", "Quit"},     {"F1", "Help"}, {"F2", "ShowClip"},
                                             {"F3", "DelClip"}, {"F6", "Mark"}, {"F7", "ToClp"}};
  for (const auto& key : kKeys) add_key_bar_entry(&the_buffer->keys, key[0], key[1]);
}

/// The text as the window shows it: tabs expanded to the next multiple of 8.
std::string shown_text(const std::string& text) {
  if (text.find('\t') == std::string::npos) return text;
  std::string out;
  for (char c : text) {
    // A tab after 4 characters adds 8 - 4 = 4 blanks, and one after 8 adds a full 8, so a tab
    // moves on by at least one column.
    if (c == '\t')
      out.append(8 - out.size() % 8, ' ');
    else
      out.push_back(c);
  }
  return out;
}

/// The title line shows at most its width; the title itself stays whole.
std::string shown_title(const std::string& title) {
  // A title of 80 bytes is shown as it is; one of 81 becomes its first 77 bytes and three dots,
  // again 80.
  if (title.size() <= kTitleShown) return title;
  return title.substr(0, kTitleShown - 3) + "...";
}

// Does nothing unless the window screen is up and has a status line. The row is shown counted from
// 1 and padded to three places, so going from row 10 to row 9 leaves no old digit behind.
void draw_row_field(const PickBuffer& buffer) {
  const int status = status_line_window();
  if (TAVscreen_state != 'W' || status == 0) return;
  const ColourRole& keys = colour_table[Function_keys];
  window_printf(status, kRowFieldColumn, 0, keys.background, keys.foreground, "Row:%3ld",
                static_cast<long>(buffer.current_row) + 1);
}

// The row field lies on the same line as the key bar, so it is drawn second.
void draw_key_line(PickBuffer& buffer) {
  draw_key_bar(buffer.keys, false, false);
  draw_row_field(buffer);
}

void show_help(PickBuffer& buffer) {
  std::string found;
  Mlook_for_path_to(kHelpFile, &found, program_directory().c_str());
  if (found.empty()) {
    Muser("Cannot find file QXKIT.HLP");
    return;
  }
  cursor_off();
  tavht(found.c_str(), kHelpCard);
  draw_key_line(buffer);
  cursor_restore();
}

// Keeps current_row within the lines. With no lines last is -1, and raising it to 0 keeps the
// bounds of the clamp in order and the row at 0.
void go_to(PickBuffer& buffer, int64_t row) {
  const int64_t last = static_cast<int64_t>(buffer.lines.size()) - 1;
  buffer.current_row = static_cast<int32_t>(std::clamp<int64_t>(row, 0, std::max<int64_t>(last, 0)));
}

/// One key; false after Esc.
bool handle_key(PickBuffer& buffer) {
  cursor_restore();
  int scan = 0;
  const int character = Mgetkey(&scan);
  if (character == kCharEsc && scan == kScanEsc) {
    cursor_off();
    return false;
  }
  // Cursor keys count whatever character they carry (Num Lock reads as
  // off); Ctrl+PgUp, Ctrl+Right and the function keys only without one.
  const bool plain = character == 0;
  switch (scan) {
    case kScanF1:
      if (plain) show_help(buffer);
      return true;
    case kScanF2:
      if (plain) show_clipboard();
      return true;
    case kScanF3:
      if (plain) delete_clipboard();
      return true;
    default:
      break;
  }
  // The keys above work on an empty card too. Those below index the lines or count from the last
  // one, so they need at least one line.
  if (buffer.lines.empty()) return true;
  const int64_t row = buffer.current_row;
  const int64_t count = static_cast<int64_t>(buffer.lines.size());
  const int64_t page = buffer.page_rows;
  switch (scan) {
    case kScanCtrlPgUp:
      if (plain) go_to(buffer, 0);
      break;
    case kScanCtrlRight:
      if (plain) go_to(buffer, count - 1);
      break;
    case kScanUp:
      if (row > 0) go_to(buffer, row - 1);
      break;
    case kScanDown:
      if (row < count - 1) go_to(buffer, row + 1);
      break;
    case kScanHome:
      go_to(buffer, 0);
      break;
    case kScanPgUp:
      // With a page of 23, row 39 goes to 16 and row 5 goes to 0.
      go_to(buffer, row > page ? row - page : 0);
      break;
    case kScanPgDn:
      // With 40 lines and a page of 23, row 0 goes to 23, and from row 16 on the key goes to the
      // last line, 39. A card that fits the window ignores the key.
      if (count > page) go_to(buffer, row < count - page - 1 ? row + page : count - 1);
      break;
    case kScanF6:
      if (!plain) break;
      // F6 flips the mark and steps down, so pressing it repeatedly marks a run of lines. On the
      // last line the row stays, and a second F6 there takes the mark off again.
      buffer.lines[static_cast<size_t>(row)].marked = !buffer.lines[static_cast<size_t>(row)].marked;
      if (row < count - 1) go_to(buffer, row + 1);
      break;
    case kScanF7:
      if (plain) save_to_clipboard(&buffer);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

PickBuffer* pick_buffer() { return the_buffer ? &*the_buffer : nullptr; }

// The window and the key bar are given back before the reset, which destroys the fields that refer
// to them. A pointer got earlier from pick_buffer() is invalid afterwards.
void release_pick_buffer() {
  if (!the_buffer) return;
  window_destroy(&the_buffer->window);
  free_key_bar(the_buffer->keys);
  the_buffer.reset();
}

// Row, top line and lines are reset before anything can fail, so each early return leaves an empty
// buffer. The title and card_name are left for the caller to set.
void prepare_buffer_for_card(const char* card_name, PickBuffer* buffer) {
  buffer->current_row = 0;
  buffer->top_line = 0;
  buffer->lines.clear();
  const std::string name(trim_back_white(card_name != nullptr ? card_name : ""));
  const char* document = documentation_file_name.c_str();
  if (documentation_file_name.empty()) return;
  // The card's position is known, or found once and remembered.
  const int32_t at = Mhave_card(document, name.c_str(), nullptr);
  if (at < 0) return;
  FILE* in = open_read_file(document);
  const std::string search = card_search_text(name);
  DocumentLine line;
  bool found = false;
  // Reading starts at the card's position and goes on to a head line that matches the name and has
  // "HT" behind it; the search for "HT" starts past the name, so letters in the name do not count.
  // If the seek fails, found stays false and the file is still finished below.
  if (std::fseek(in, at, SEEK_SET) == 0)
    while (!found && read_document_line(in, &line))
      found = head_line_matches(line.text, search) && line.text.find("HT", search.size()) != std::string::npos;
  bool begun = false;
  while (found && read_document_line(in, &line)) {
    std::string_view text = line.text;
    if (text.starts_with("#") || text.starts_with("BEGIN")) break;
    // The blank lines before the card's first line are passed over.
    if (!begun && trim_white(text).empty()) continue;
    begun = true;
    // Marks go first and trailing blanks second, so blanks that stood before a closing mark are
    // trimmed as well. Tabs stay in the stored text and are expanded only for display.
    buffer->lines.push_back(PickLine{std::string(trim_back_white(text_without_button_marks(text))), false});
  }
  finish_input_file(in);
}

void pick_refresh(int window, PickBuffer* buffer) {
  if (window == 0) {
    Mserious("NULL window in pick_refresh");
    return;
  }
  PickBuffer& b = *buffer;
  if (b.current_row < b.top_line) b.top_line = b.current_row;
  // Scrolls just far enough: with 23 rows and row 23 current, the top becomes 23 - 23 + 1 = 1 and
  // the row stands last in the window.
  if (b.page_rows > 0 && b.current_row >= int64_t{b.top_line} + b.page_rows) b.top_line = b.current_row - b.page_rows + 1;
  const ColourRole& role = colour_table[Pick_Documentation];
  window_clear(window, &b.colours, role.foreground, role.background, ' ');
  const std::string blanks(kPickColumns, ' ');
  for (int32_t r = 0; r < b.page_rows && int64_t{b.top_line} + r < static_cast<int64_t>(b.lines.size()); ++r) {
    const PickLine& l = b.lines[static_cast<size_t>(b.top_line + r)];
    const int fg = l.marked ? role.background : role.foreground;
    const int bg = l.marked ? role.foreground : role.background;
    // The blanks colour the row over its full width, so a marked line shows as a whole bar and not
    // only behind its text.
    window_write_text(window, 0, r, fg, bg, blanks.c_str());
    window_write_text(window, 0, r, fg, bg, shown_text(l.text).c_str());
  }
  window_set_cursor(window, 0, b.current_row - b.top_line);
}

void save_to_clipboard(PickBuffer* buffer) {
  std::string text;
  for (const PickLine& l : buffer->lines)
    if (l.marked) {
      text += l.text;
      text += '\n';
    }
  // Without marked lines nothing is written, so F7 alone does not create a clipboard file.
  if (!text.empty()) {
    int64_t start = 0;
    if (!append_whole(kClipboardFile, text, &start)) Mfatal("save_to_clipboard:Disk may be full");
  }
  for (PickLine& l : buffer->lines) l.marked = false;
  if (buffer->window != 0) pick_refresh(buffer->window, buffer);
}

void show_clipboard() {
  std::vector<std::string> lines;
  if (read_clipboard(&lines)) {
    Madd_pending("Contents of clipboard");
    Madd_pending("%s", "");
    // The line is passed as an argument and not as the format, so a percent sign in it is shown as
    // it stands.
    for (const std::string& line : lines) Madd_pending("%s", line.c_str());
  } else {
    Madd_pending("No clipboard");
  }
  show_pending();
}

void delete_clipboard() { Mdelete(kClipboardFile, nullptr); }

void Cpick_from_card(const char* card_name) {
  const std::string name(trim_back_white(card_name != nullptr ? card_name : ""));
  // The caller's key bar is noted before draw_key_line makes the pick's own bar the one that
  // serves clicks, and it is put back after the loop.
  const MouseKeyBar before = mouse_key_bar();
  screen_blink(0);
  cursor_restore();
  if (!the_buffer) make_buffer();
  PickBuffer& b = *the_buffer;
  const ColourRole& role = colour_table[Pick_Documentation];
  // The window refers to these colours for as long as it lives, so they are kept in the buffer and
  // not in a local.
  b.colours = ColourPair{role.foreground, role.background};
  if (window_create(&b.window, kPickColumns, kPickRows) < 0) {
    b.window = 0;
    cursor_off();
    Mserious("Cannot make the pick window for %s", name.c_str());
    return;
  }
  window_clear(b.window, &b.colours, role.foreground, role.background, ' ');
  window_show(b.window, 0, 1, 1);
  // The trimmed name decides: the same card keeps its lines, marks and row, another one replaces
  // them all.
  if (b.card_name != name) {
    prepare_buffer_for_card(name.c_str(), &b);
    b.title = "PICK FROM " + name;
    b.card_name = name;
  }
  // Must be set before the first refresh, which draws no line while page_rows is 0.
  b.page_rows = kPickRows;
  pick_refresh(b.window, &b);
  Mdisplay_title(shown_title(b.title).c_str());
  draw_key_line(b);
  while (handle_key(b)) {
    pick_refresh(b.window, &b);
    draw_row_field(b);
  }
  window_destroy(&b.window);
  b.window = 0;
  set_mouse_key_bar(before);
  Mdisplay_banner();
}

}  // namespace qx
