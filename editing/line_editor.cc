// The line editor: its buffer of lines, the keys, wrapping and joining at
// the buffer's width, the clipboard insert, and the screen kept up to date
// after each key.
#include "editing/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/run_settings.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "hypertext/card_display.h"
#include "hypertext/navigation.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {

constexpr int kTabStop = 8;
constexpr const char kHelpFile[] = "qxkit.hlp";
constexpr const char kHelpCard[] = "HT EDIT Help";
/// Where the status fields stand on the key line.
constexpr int kInsertColumn = 59;
// "Col:%2d Row:%3d" takes 14 places with small numbers, so the field runs from column 66 through
// 79.
constexpr int kPlaceColumn = 66;
/// Empty lines the guard lets stand together.
constexpr int kEmptyLinesAllowed = 5;

// Null until set_clipboard_picker is called; pick_lines then tells the user that picking is not
// available.
CardFunction clipboard_picker = nullptr;

/// What the next screen update has to draw.
enum Repaint : unsigned {
  // The values are bits, so one key can ask for several kinds of drawing. update_screen does the
  // work once after the key, and kWhole makes the other two needless.
  kNothing = 0,
  kCurrentLine = 1,  // a change inside the current line
  kFromLine = 2,     // lines added or removed: from repaint_from to the bottom
  kWhole = 4,
};

// The state of one run of edit_buffer_in_window. Key routines change the buffer and mark here what
// has to be drawn; repaint_from counts only together with kFromLine.
struct Session {
  EditorBuffer* b;
  unsigned repaint = kWhole;
  int32_t repaint_from = 0;
  bool ended = false;
};

// A copy, so a caller can change it and hand it to set_text for the same line without the two
// overlapping.
std::string text_of(const EditorLine* line) { return std::string(line->text, static_cast<size_t>(line->length)); }

/// Sets the line's text; it holds at most width + 1 characters.
void set_text(EditorBuffer* b, EditorLine* line, std::string_view text) {
  // A line has room for width + 2 bytes: width characters, one more that an insertion may add
  // before the line is cut, and the closing zero. Text beyond that is dropped.
  size_t n = std::min(text.size(), static_cast<size_t>(b->width) + 1);
  std::memcpy(line->text, text.data(), n);
  line->text[n] = '\0';
  line->length = static_cast<int32_t>(n);
}

// An empty text counts as blank too; a tab does not.
bool is_blank_text(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

EditorLine* new_line(EditorBuffer* b) {
  EditorLine* line = make_record<EditorLine>();
  line->text = static_cast<char*>(TAVcalloc(1, b->width + 2));
  return line;
}

// Mfree is given the sizes used at allocation, so the buffer's width must not change while it has
// lines, and original_length must be the count that was copied.
void release_line(EditorBuffer* b, EditorLine* line) {
  Mfree(line->text, b->width + 2);
  if (line->original != nullptr) Mfree(line->original, line->original_length + 1);
  free_record(line);
}

// The first line renumbered takes its index from the line before it, which must already be right.
// A null line, as after deleting the last one, leaves nothing to do.
void renumber_from(EditorLine* line) {
  for (; line != nullptr; line = line->next) line->index = line->previous == nullptr ? 0 : line->previous->index + 1;
}

/// Links a new line after the given one (at the front when none); the
/// indexes after it are left to the caller.
EditorLine* link_new_line_after(EditorBuffer* b, EditorLine* after) {
  EditorLine* line = new_line(b);
  if (after == nullptr) {
    line->next = b->first;
    if (b->first != nullptr) b->first->previous = line;
    b->first = line;
  } else {
    line->previous = after;
    line->next = after->next;
    if (after->next != nullptr) after->next->previous = line;
    after->next = line;
  }
  ++b->line_count;
  return line;
}

// Renumbers to the end of the buffer at each call. Code that adds many lines in the middle does
// better to link them first and renumber once, as insert_clipboard does.
EditorLine* add_line_after(EditorBuffer* b, EditorLine* after) {
  EditorLine* line = link_new_line_after(b, after);
  renumber_from(line);
  return line;
}

// Starts from the current line, when there is one, to shorten the walk. Null for a buffer without
// lines.
EditorLine* last_line(EditorBuffer* b) {
  EditorLine* line = b->current != nullptr ? b->current : b->first;
  while (line != nullptr && line->next != nullptr) line = line->next;
  return line;
}

// Relies on indexes that rise along the list. An index beyond the end gives the last line, and a
// negative one the first.
EditorLine* line_at(EditorBuffer* b, int32_t index) {
  EditorLine* line = b->first;
  while (line != nullptr && line->index < index && line->next != nullptr) line = line->next;
  return line;
}

// Keeps row equal to the index of the current line, so lines must be renumbered before this is
// called.
void make_current(EditorBuffer* b, EditorLine* line) {
  b->current = line;
  b->row = line->index;
}

// ---------------------------------------------------------------------------
// Lines added and removed

/// The empty-line guard: true when no line may be added after the current
/// one.
bool guard_refuses(EditorBuffer* b) {
  // On the last line the empty lines are counted upwards from it, itself included: after four a
  // fifth may be added, after five the key is refused. Further up, a line is refused when more
  // than five lines follow and they are all empty. A line holding blanks is not empty here.
  EditorLine* line = b->current;
  if (line->next == nullptr) {
    int empty = 0;
    for (EditorLine* l = line; l != nullptr && empty < kEmptyLinesAllowed && l->length == 0; l = l->previous) ++empty;
    if (empty == kEmptyLinesAllowed) {
      MDUMP("Too many empty lines");
      return true;
    }
    return false;
  }
  int after = 0;
  for (EditorLine* l = line->next; l != nullptr; l = l->next) {
    if (l->length != 0) return false;
    ++after;
  }
  if (after > kEmptyLinesAllowed) {
    MDUMP("Many empty lines");
    return true;
  }
  return false;
}

/// Deletes the current line; the buffer keeps at least one line, which is
/// emptied instead.
void delete_current_line(Session& s) {
  // The line below becomes current, or the one above when the last line goes. The column becomes 0
  // in either case, so callers that want the cursor elsewhere set row and column afterwards.
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  b->column = 0;
  if (line->next == nullptr && line->previous == nullptr) {
    set_text(b, line, "");
    s.repaint |= kCurrentLine;
    return;
  }
  EditorLine* next_current = line->next != nullptr ? line->next : line->previous;
  if (line->previous != nullptr)
    line->previous->next = line->next;
  else
    b->first = line->next;
  if (line->next != nullptr) line->next->previous = line->previous;
  // Noted before the line is released, as its next pointer is gone after that. Null when the last
  // line was deleted.
  EditorLine* renumber = line->next;
  release_line(b, line);
  --b->line_count;
  renumber_from(renumber);
  // Comes after the renumbering, because row is taken from the line's index.
  make_current(b, next_current);
  s.repaint |= kFromLine;
  s.repaint_from = std::min(s.repaint_from, std::max(0, b->row - 1));
}

void lines_changed_from(Session& s, int32_t index) {
  // The first report since the last drawing sets the start, since the old value means nothing
  // then; later reports can move it up but not down.
  if ((s.repaint & kFromLine) == 0) s.repaint_from = index;
  s.repaint |= kFromLine;
  s.repaint_from = std::min(s.repaint_from, index);
}

// ---------------------------------------------------------------------------
// Wrapping

/// Cuts a line longer than the width: its trailing blanks go; then at the
/// last blank at or before position width (the blank dropped), or, in a run
/// without blanks, in the middle. Returns the text carried on.
std::string cut_line(EditorBuffer* b, EditorLine* line, std::string text) {
  // With width 10, "hello brave new" has its last blank at or before position 10 at position 5:
  // the line keeps "hello" and "brave new" is carried on. A blank at position 10 itself will do,
  // as the line then has just 10 characters. The text carried may still be longer than the width,
  // and the callers go on cutting.
  text = without_trailing_blanks(std::move(text));
  std::string carried;
  if (static_cast<int32_t>(text.size()) > b->width) {
    size_t blank = text.rfind(' ', static_cast<size_t>(b->width));
    if (blank != std::string::npos) {
      carried = text.substr(blank + 1);
      text.resize(blank);
    } else {
      // Half of a run that is more than twice the width would not fit.
      size_t half = std::min(text.size() / 2, static_cast<size_t>(b->width));
      carried = text.substr(half);
      text.resize(half);
    }
  }
  set_text(b, line, text);
  return carried;
}

/// After an insertion the line may hold one character more than the width.
void wrap_after_insert(Session& s, bool inserted_blank) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  if (line->length <= b->width) return;
  if (line->next == nullptr && inserted_blank) {
    // Nothing moves: the typing goes on on a new line.
    make_current(b, add_line_after(b, line));
    b->column = 0;
    lines_changed_from(s, line->index);
    return;
  }
  std::string carried = cut_line(b, line, text_of(line));
  lines_changed_from(s, line->index);
  // Nothing is carried when the excess was trailing blanks, which cut_line has removed.
  if (carried.empty()) return;
  // The cursor stood in the part cut off, so it follows that text to the next line. With width 10,
  // typing "d" after "hello worl" carries "world" and puts the cursor at column 5 of the next row.
  // Just the row is set here, because that line may not exist yet.
  if (b->column > b->width) {
    b->row = line->index + 1;
    b->column = static_cast<int32_t>(carried.size());
  }
  EditorLine* cut = line;
  // Carried text goes in front of the next line with a blank between, and what no longer fits
  // there is carried further, until a line has room. An empty line takes the text as it is; past
  // the last line a new one is added.
  while (!carried.empty()) {
    EditorLine* next = cut->next != nullptr ? cut->next : add_line_after(b, cut);
    std::string old = text_of(next);
    std::string joined = old.empty() ? carried : carried + " " + old;
    if (static_cast<int32_t>(joined.size()) > b->width) {
      carried = cut_line(b, next, joined);
    } else {
      set_text(b, next, joined);
      carried.clear();
    }
    cut = next;
  }
  // By now the line for the new row exists, so current can be brought into step with row.
  if (b->row != b->current->index) b->current = line_at(b, b->row);
}

// ---------------------------------------------------------------------------
// Typing

void put_character(EditorBuffer* b, EditorLine* line, char c, bool insert) {
  // A column beyond the text is legal: the gap is filled with blanks, so "x" at column 5 of "ab"
  // gives "ab   x". An insertion can leave the line one character over the width, which the caller
  // has to cut.
  std::string text = text_of(line);
  size_t at = static_cast<size_t>(b->column);
  if (at >= text.size()) {
    text.resize(at, ' ');
    text += c;
  } else if (insert) {
    text.insert(text.begin() + static_cast<ptrdiff_t>(at), c);
  } else {
    text[at] = c;
  }
  set_text(b, line, text);
  ++b->column;
}

void insert_character(Session& s, char c) {
  EditorBuffer* b = s.b;
  put_character(b, b->current, c, true);
  s.repaint |= kCurrentLine;
  wrap_after_insert(s, c == ' ');
}

void split_line(Session& s) {
  EditorBuffer* b = s.b;
  // Checked before anything is changed, so a refused Enter leaves the line whole.
  if (guard_refuses(b)) return;
  EditorLine* line = b->current;
  std::string text = text_of(line);
  std::string moved;
  // At or beyond the text's end there is nothing to move, and the new line is empty.
  if (static_cast<size_t>(b->column) < text.size()) {
    moved = text.substr(static_cast<size_t>(b->column));
    text.resize(static_cast<size_t>(b->column));
    set_text(b, line, text);
  }
  EditorLine* added = add_line_after(b, line);
  set_text(b, added, moved);
  make_current(b, added);
  b->column = 0;
  lines_changed_from(s, line->index);
}

/// Where a line's text is cut to move its leading words into a room: its
/// last blank at or before position room - 1, or npos.
size_t words_that_fit(std::string_view text, int32_t room) {
  // One place of the room is kept for the joining blank. For "one two three" and room 8 the blank
  // at position 7 is found: "one two" and the joining blank fill the 8 places. With room 7 just
  // "one" would move.
  if (room <= 0) return std::string::npos;
  return text.rfind(' ', static_cast<size_t>(room - 1));
}

void backspace(Session& s) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  if (b->column > 0) {
    int32_t old_column = b->column--;
    // A character goes when the cursor stood within the text or right at its end. Further right,
    // as after End, which stops one column past the end, the cursor just moves back.
    if (line->length >= old_column) {
      std::string text = text_of(line);
      text.erase(static_cast<size_t>(b->column), 1);
      set_text(b, line, text);
    }
    s.repaint |= kCurrentLine;
    return;
  }
  if (line->previous == nullptr) return;
  std::string text = text_of(line);
  // A blank line is removed instead of joined; the cursor then goes to the line below, or above if
  // there is none.
  if (is_blank_text(text)) {
    delete_current_line(s);
    return;
  }
  EditorLine* previous = line->previous;
  std::string before = text_of(previous);
  int32_t room = b->width - previous->length;
  if (room <= 0) return;
  int32_t blank = before.empty() ? 0 : 1;
  // The line fits whole, with a blank between unless the previous line is empty. With width 20 and
  // 6 characters in the previous line, a text of up to 13 moves up.
  if (static_cast<int32_t>(text.size()) + blank <= room) {
    set_text(b, previous, before + (before.empty() ? "" : " ") + text);
    delete_current_line(s);
    // delete_current_line has moved the cursor to another line and to column 0, so both are set
    // again, to the place where the joined text begins.
    make_current(b, previous);
    b->column = before.empty() ? 0 : static_cast<int32_t>(before.size()) + 1;
  } else {
    // Otherwise the leading words that fit move up and the rest stays. Without a blank early
    // enough neither line is changed.
    size_t cut = words_that_fit(text, room);
    if (cut == std::string::npos) return;
    set_text(b, previous, before + " " + text.substr(0, cut));
    set_text(b, line, text.substr(cut + 1));
    make_current(b, previous);
    b->column = static_cast<int32_t>(before.size()) + 1;
  }
  lines_changed_from(s, previous->index);
}

void join_next_line(Session& s) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  EditorLine* next = line->next;
  if (next == nullptr) return;
  std::string text = text_of(line);
  std::string following = text_of(next);
  int32_t room = b->width - line->length;
  int32_t blank = text.empty() ? 0 : 1;
  if (static_cast<int32_t>(following.size()) + blank <= room) {
    set_text(b, line, text + (text.empty() ? "" : " ") + following);
    // delete_current_line works on the current line, so the following line is made current for the
    // deletion and the old line afterwards.
    make_current(b, next);
    delete_current_line(s);
    make_current(b, line);
  } else {
    size_t cut = words_that_fit(following, room);
    if (cut == std::string::npos) return;
    set_text(b, line, without_trailing_blanks(text + (text.empty() ? "" : " ") + following.substr(0, cut)));
    set_text(b, next, following.substr(cut + 1));
  }
  // The cursor goes to where the text from below begins. It is set last because the deletion puts
  // the column at 0.
  b->column = static_cast<int32_t>(text.size()) + blank;
  lines_changed_from(s, line->index);
}

void delete_key(Session& s) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  // Beyond the last character Del joins the next line to this one, wherever past the end the
  // cursor stands.
  if (b->column < line->length) {
    std::string text = text_of(line);
    text.erase(static_cast<size_t>(b->column), 1);
    set_text(b, line, text);
    s.repaint |= kCurrentLine;
  } else {
    join_next_line(s);
  }
}

void overwrite_character(Session& s, int c) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  // In overwrite mode Enter does not split the line but moves to the start of the next; on the
  // last line it does nothing.
  if (c == kCharEnter) {
    if (line->next != nullptr) {
      make_current(b, line->next);
      b->column = 0;
    }
    return;
  }
  if (c == kCharTab) {
    // The tab is written as it shows: blanks to the next tab stop.
    int32_t stop = std::min(b->width, (b->column / kTabStop + 1) * kTabStop);
    while (b->column < stop) put_character(b, line, ' ', false);
  } else if (b->column < b->width) {
    // The column is below the width, so the line cannot outgrow it and, unlike an insertion, needs
    // no wrapping.
    put_character(b, line, static_cast<char>(c), false);
  }
  s.repaint |= kCurrentLine;
}

void typed_character(Session& s, int c, bool insert) {
  EditorBuffer* b = s.b;
  // Set before the key is carried out, so a key that turns out to change nothing also leads to
  // "Save changes?".
  b->modified = 1;
  if (c == kCharBackspace) {
    backspace(s);
  } else if (!insert) {
    overwrite_character(s, c);
  } else if (c == kCharEnter) {
    split_line(s);
  } else if (c == kCharTab) {
    // In insert mode a tab is three blanks, whatever the column. They go in one at a time because
    // any of them may make the line wrap.
    for (int i = 0; i < 3; ++i) insert_character(s, ' ');
  } else {
    insert_character(s, static_cast<char>(c));
  }
}

// ---------------------------------------------------------------------------
// The key line and the status fields

void draw_key_line(EditorBuffer* b) { draw_key_bar(b->keys, false, false); }

void draw_status_fields(EditorBuffer* b) {
  // The fields need the window screen and its status line; without them nothing is drawn, and the
  // cursor's shape stays as it is.
  if (TAVscreen_state != 'W' || status_line_window() == 0) return;
  const ColourRole& keys = colour_table[Function_keys];
  // The colours of the function keys are exchanged, which sets the fields off from the rest of the
  // key line.
  int fg = keys.background;
  int bg = keys.foreground;
  bool insert = key_shift_state(0x80) != 0;
  cursor_shape_for_insert(insert);
  window_write_text(status_line_window(), kInsertColumn, 0, fg, bg, insert ? "INS " : "OVER");
  // Rows and columns are counted from 0 in the buffer and shown from 1.
  window_printf(status_line_window(), kPlaceColumn, 0, fg, bg, "Col:%2d Row:%3d", static_cast<int>(b->column + 1),
                static_cast<int>(b->row + 1));
}

// For use after something else has drawn over the editor. The lines themselves are left to the
// next update_screen.
void show_everything_again(Session& s) {
  Mdisplay_title(s.b->title != nullptr ? s.b->title : "");
  draw_key_line(s.b);
  draw_status_fields(s.b);
  cursor_restore();
  s.repaint |= kWhole;
}

// ---------------------------------------------------------------------------
// Saving, ending, help, the clipboard

void save_buffer(EditorBuffer* b) {
  if (b->save == nullptr) {
    Mserious("No save function");
    return;
  }
  // The saved mark is cleared so that the save routine's own setting of it shows whether this save
  // worked. Only then is the text unmodified. An earlier success is put back afterwards, so a
  // failed second save does not hide that the file was saved once in this edit.
  int16_t before = b->saved;
  b->saved = 0;
  b->save(b);
  if (b->saved != 0) b->modified = 0;
  if (before != 0) b->saved = 1;
}

void end_edit(Session& s) {
  EditorBuffer* b = s.b;
  if (b->modified != 0 && Mget_yes_or_no("Save changes?")) save_buffer(b);
  // Any successful save during the edit counts, even if the last changes were declined, since the
  // card may have changed with it.
  if (b->saved != 0) {
    // The engine goes back twice and follows twice, and so reads the
    // edited card and its parent again.
    replay_slots[3] = 1;
    replay_slots[2] = 1;
    replay_slots[1] = 2;
    replay_slots[0] = 2;
    replay_index = 3;
  }
  s.ended = true;
}

void show_help(Session& s) {
  std::string path;
  Mlook_for_path_to(kHelpFile, &path, program_directory().c_str());
  if (path.empty()) {
    Muser("Cannot find QXKIT.HLP");
    return;
  }
  mouse_pointer(1);
  tavht(path.c_str(), kHelpCard);
  mouse_pointer(0);
  show_everything_again(s);
}

void pick_lines(Session& s) {
  const char* card = s.b->card_name != nullptr ? s.b->card_name : "";
  if (clipboard_picker != nullptr)
    clipboard_picker(card);
  else
    Muser("Picking lines (Cpick_from_card) is not available; card %s", card);
  show_everything_again(s);
}

/// The clipboard's lines go below the current line, in file order; a line
/// longer than the width is put on as many lines as it needs, cut at blanks
/// where it has them.
void insert_clipboard(Session& s) {
  EditorBuffer* b = s.b;
  std::vector<std::string> lines;
  if (!read_clipboard(&lines)) {
    Muser("No Clipboard");
    return;
  }
  EditorLine* after = b->current;
  std::string shown;
  for (const std::string& raw : lines) {
    // Tabs are widened and trailing white space is left out, as for lines loaded from a file, so
    // the room is measured first and then filled.
    shown.assign(static_cast<size_t>(shown_length_of(raw.data(), static_cast<int32_t>(raw.size()))), ' ');
    int32_t length = 0;
    shown_text_of(raw.data(), static_cast<int32_t>(raw.size()), shown.data(), static_cast<int32_t>(shown.size()),
                  &length);
    shown.resize(static_cast<size_t>(length));
    // The body runs at least once, so an empty clipboard line becomes an empty line. With width
    // 10, "hello brave new" becomes the two lines "hello" and "brave new".
    do {
      EditorLine* line = link_new_line_after(b, after);
      std::string rest = cut_line(b, line, shown);
      shown = rest;
      after = line;
    } while (!shown.empty());
  }
  // The new lines were linked without indexes; one pass from the current line numbers them
  // together with the lines below. The cursor stays where it was.
  renumber_from(b->current);
  b->modified = 1;
  s.repaint |= kWhole;
}

void perform_function_key(Session& s, int scan) {
  EditorBuffer* b = s.b;
  // Room for "F10" and its closing zero.
  char name[4];
  std::snprintf(name, sizeof name, "F%d", scan - kScanF1 + 1);
  bool offered = false;
  // A function key works if the buffer's key bar names it, so whoever fills the bar decides which
  // commands an edit has.
  for (const KeyBarEntry* e = b->keys; e != nullptr; e = e->next)
    if (std::strcmp(e->key_name, name) == 0) offered = true;
  if (!offered) return;
  switch (scan) {
    case kScanF1: show_help(s); break;
    case kScanF4:
      // The save routine may put questions or messages on the screen, so the key line and the
      // fields are drawn again.
      save_buffer(b);
      draw_key_line(b);
      draw_status_fields(b);
      break;
    case kScanF8: insert_clipboard(s); break;
    case kScanF9: pick_lines(s); break;
    case kScanF10:
      b->modified = 1;
      delete_current_line(s);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Moves

void moved_to_line(EditorBuffer* b, EditorLine* line) {
  make_current(b, line);
  // Up and Down pull the cursor back to the end of a shorter line; the page keys keep the column.
  if (b->column > line->length) b->column = line->length;
}

void cursor_key(Session& s, int scan) {
  EditorBuffer* b = s.b;
  EditorLine* line = b->current;
  switch (scan) {
    case kScanUp:
      if (line->previous != nullptr) moved_to_line(b, line->previous);
      break;
    case kScanDown:
      if (line->next != nullptr) {
        moved_to_line(b, line->next);
      } else if (!guard_refuses(b)) {
        make_current(b, add_line_after(b, line));
        b->column = 0;
        lines_changed_from(s, line->index);
      }
      break;
    case kScanLeft:
      if (b->column > 0) --b->column;
      break;
    case kScanRight:
      // The cursor may go past the text up to the width; put_character fills the gap with blanks
      // if something is typed there.
      if (b->column < b->width) {
        ++b->column;
      } else if (line->next != nullptr) {
        make_current(b, line->next);
        b->column = 0;
      }
      break;
    case kScanHome: b->column = 0; break;
    // One column past the end, so that typing on leaves a blank: End on "ab" gives column 3, and
    // "x" makes it "ab x". On a full line it stops at the width.
    case kScanEnd: b->column = std::min(line->length + 1, b->width); break;
    case kScanPgUp:
      b->row = std::max(0, b->row - b->page_rows);
      make_current(b, line_at(b, b->row));
      break;
    case kScanPgDn:
      // When everything fits on one page the key does nothing; otherwise the move ends at the last
      // line.
      if (b->line_count > b->page_rows) {
        b->row = std::min(b->row + b->page_rows, last_line(b)->index);
        make_current(b, line_at(b, b->row));
      }
      break;
    case kScanDel:
      b->modified = 1;
      delete_key(s);
      break;
    default: break;
  }
}

bool is_cursor_scan(int scan) {
  switch (scan) {
    case kScanUp:
    case kScanDown:
    case kScanLeft:
    case kScanRight:
    case kScanHome:
    case kScanEnd:
    case kScanPgUp:
    case kScanPgDn:
    case kScanDel: return true;
    default: return false;
  }
}

void handle_key(Session& s, int c, int scan) {
  EditorBuffer* b = s.b;
  bool numlock = key_shift_state(0x20) != 0;
  bool insert = key_shift_state(0x80) != 0;
  Mtrace(trace_flags.line_editor, "edit key %d/%d at line %d column %d", c, scan, static_cast<int>(b->row),
         static_cast<int>(b->column));
  // The number pad shares scan codes with the cursor keys. With num lock on, such a key that
  // brings a character is typed as that character; without num lock, or without a character, it
  // moves the cursor.
  if (is_cursor_scan(scan) && (c == 0 || !numlock)) {
    cursor_key(s, scan);
    return;
  }
  if (c == 0) {
    if (scan == kScanCtrlPgUp) {
      make_current(b, b->first);
    } else if (scan == kScanCtrlPgDn) {
      EditorLine* last = last_line(b);
      make_current(b, last);
      b->column = std::min(last->length + 1, b->width);
    } else if (scan >= kScanF1 && scan <= kScanF10) {
      perform_function_key(s, scan);
    }
    return;
  }
  if (c == kCharEsc) {
    end_edit(s);
    return;
  }
  if (c == kCharCtrlZ) return;
  // Other control characters have no place in a source text.
  if (c < ' ' && c != kCharBackspace && c != kCharEnter && c != kCharTab) return;
  typed_character(s, c, insert);
}

// ---------------------------------------------------------------------------
// The screen

void draw_row(EditorBuffer* b, int32_t screen_row, const EditorLine* line) {
  ColourRole colours = colour_table[Edit_C_function];
  static const std::string blanks(256, ' ');
  int columns = kScreenColumns;
  // The row is blanked first, so nothing of a longer old text stays behind the new one. A null
  // line thus gives an empty row.
  window_write_text(b->window, 0, screen_row, colours.foreground, colours.background,
                    blanks.substr(0, static_cast<size_t>(columns)).c_str());
  if (line == nullptr || line->length <= b->left_column) return;
  std::string shown(line->text + b->left_column,
                    static_cast<size_t>(std::min<int32_t>(line->length - b->left_column, columns)));
  window_write_text(b->window, 0, screen_row, colours.foreground, colours.background, shown.c_str());
}

void draw_rows_from(EditorBuffer* b, int32_t from_index) {
  EditorLine* line = line_at(b, std::max(from_index, b->top_line));
  // line_at gives the last line when the index is beyond the end, and that line may lie above the
  // view.
  if (line != nullptr && line->index < b->top_line) line = nullptr;
  for (int32_t r = std::max(0, from_index - b->top_line); r < b->page_rows; ++r) {
    // A line is drawn where its index matches the row, and the rows below the last line are
    // blanked.
    const EditorLine* shown = line != nullptr && line->index == b->top_line + r ? line : nullptr;
    draw_row(b, r, shown);
    if (shown != nullptr) line = line->next;
  }
}

/// Keeps the cursor in view, scrolling up and down by lines and sideways so
/// that the cursor's column shows.
void update_screen(Session& s) {
  EditorBuffer* b = s.b;
  if (b->row < b->top_line) {
    b->top_line = b->row;
    s.repaint |= kWhole;
  } else if (b->row >= b->top_line + b->page_rows) {
    b->top_line = b->row - b->page_rows + 1;
    s.repaint |= kWhole;
  }
  const int32_t columns = kScreenColumns;
  int32_t left = b->left_column;
  if (b->width <= columns) {
    left = 0;
  } else if (b->column < left) {
    left = b->column;
  } else if (b->column >= left + columns) {
    // With 80 columns shown, a cursor at column 100 gives 21 as the left edge, so columns 21 to
    // 100 are in view.
    left = b->column - columns + 1;
  }
  // The cursor can stand at column width itself, hence width + 1 columns to scroll over.
  left = std::clamp(left, 0, std::max(0, b->width + 1 - columns));
  if (left != b->left_column) {
    b->left_column = left;
    s.repaint |= kWhole;
  }
  // A change that starts in the top two rows, or above the view, is drawn as a whole screen.
  if ((s.repaint & kFromLine) != 0 && s.repaint_from - b->top_line < 2) s.repaint |= kWhole;
  if ((s.repaint & kWhole) != 0) {
    draw_rows_from(b, b->top_line);
  } else {
    if ((s.repaint & kFromLine) != 0) draw_rows_from(b, s.repaint_from);
    if ((s.repaint & kCurrentLine) != 0) draw_row(b, b->row - b->top_line, b->current);
  }
  s.repaint = kNothing;
  // delete_current_line takes the smaller of this value and its own, so it must start from the
  // present row and not from an older change higher up.
  s.repaint_from = b->row;
  // A text as wide as the screen does not scroll, yet its cursor can be one column beyond the
  // edge; it is then shown in the last column.
  window_set_cursor(b->window, std::min(b->column - b->left_column, columns - 1), b->row - b->top_line);
}

}  // namespace

void set_clipboard_picker(CardFunction picker) { clipboard_picker = picker; }

void create_editor(int window, EditorBuffer* buffer) {
  buffer->window = window;
  if (buffer->page_rows <= 0) buffer->page_rows = kEditorRows;
  // The cursor goes to the first line loaded; with no lines yet it is null until EDadd_line gives
  // it one.
  buffer->current = buffer->first;
  buffer->column = 0;
  buffer->row = 0;
  buffer->top_line = 0;
  buffer->left_column = 0;
}

EditorLine* EDadd_line(EditorBuffer* buffer) {
  // The line goes after the current one, which does not move on by itself. A caller adding lines
  // in order has to advance current, or they would end up in reverse.
  EditorLine* line = add_line_after(buffer, buffer->current);
  if (buffer->current == nullptr) buffer->current = line;
  return line;
}

int32_t shown_length_of(const char* bytes, int32_t count) {
  int32_t n = count;
  while (n > 0 && Mis_white(static_cast<unsigned char>(bytes[n - 1]))) --n;
  int32_t column = 0;
  // A tab runs to the next multiple of 8: in "ab\tc" it leads from column 2 to 8, and the length
  // is 9.
  for (int32_t i = 0; i < n; ++i) column = bytes[i] == '\t' ? (column / kTabStop + 1) * kTabStop : column + 1;
  return column;
}

void shown_text_of(const char* bytes, int32_t count, char* out, int32_t room, int32_t* length) {
  // The same trimming and tab rule as in shown_length_of, and the two must stay alike, because
  // callers measure with one and fill with the other. No closing zero is written.
  int32_t n = count;
  while (n > 0 && Mis_white(static_cast<unsigned char>(bytes[n - 1]))) --n;
  int32_t column = 0;
  for (int32_t i = 0; i < n && column < room; ++i) {
    if (bytes[i] == '\t') {
      int32_t stop = std::min(room, (column / kTabStop + 1) * kTabStop);
      while (column < stop) out[column++] = ' ';
    } else {
      out[column++] = bytes[i];
    }
  }
  *length = column;
}

bool fill_line_from_file(EditorBuffer* buffer, EditorLine* line, const char* bytes, int32_t count) {
  // Refused before anything is touched, so the line keeps what it had.
  if (shown_length_of(bytes, count) > buffer->width) return false;
  shown_text_of(bytes, count, line->text, buffer->width, &line->length);
  line->text[line->length] = '\0';
  if (line->original != nullptr) Mfree(line->original, line->original_length + 1);
  // The bytes as they were in the file are kept beside the shown text, since the tabs and trailing
  // blanks cannot be recovered from it.
  line->original = static_cast<char*>(TAValloc(count + 1));
  std::memcpy(line->original, bytes, static_cast<size_t>(count));
  line->original[count] = '\0';
  line->original_length = count;
  return true;
}

int edit_buffer_in_window(EditorBuffer* buffer, int window) {
  // The buffer belongs to this function from the call on: it is freed here as well as after a
  // normal edit, and the caller must not use it again.
  if (window <= 0) {
    Muser("Insuff memory for edit");
    free_editor_buffer(buffer);
    free_record(buffer);
    return 0;
  }
  buffer->window = window;
  // The key routines use the current line without testing it, so an empty buffer gets one line
  // before the first key.
  if (buffer->first == nullptr) {
    EDadd_line(buffer);
    buffer->current = buffer->first;
  }
  if (buffer->current == nullptr) buffer->current = buffer->first;
  // The caller's mouse key bar is kept and put back at the end, when the buffer's own keys have
  // been freed.
  MouseKeyBar engine_bar = mouse_key_bar();
  Session s{buffer};
  Mdisplay_title(buffer->title != nullptr ? buffer->title : "");
  draw_key_line(buffer);
  key_set_insert_state(1);
  draw_status_fields(buffer);
  cursor_restore();
  while (!s.ended) {
    update_screen(s);
    int scan = 0;
    int c = Mgetkey(&scan);
    handle_key(s, c, scan);
    if (s.ended) break;
    draw_status_fields(buffer);
  }
  // Read before the buffer is freed. The result is 1 if any save in the edit succeeded.
  int saved = buffer->saved != 0 ? 1 : 0;
  free_editor_buffer(buffer);
  free_record(buffer);
  set_mouse_key_bar(engine_bar);
  mouse_pointer(1);
  cursor_shape(TextScreen::CursorShape::standard);
  cursor_off();
  return saved;
}

void free_editor_buffer(EditorBuffer* buffer) {
  for (EditorLine* line = buffer->first; line != nullptr;) {
    // The next pointer is read before the line that holds it is released.
    EditorLine* next = line->next;
    release_line(buffer, line);
    line = next;
  }
  // Everything freed is also reset, so the record is left as an empty buffer. The record itself is
  // the caller's to free.
  buffer->first = buffer->current = nullptr;
  buffer->line_count = 0;
  buffer->title = Mfree_copy(buffer->title);
  buffer->card_name = Mfree_copy(buffer->card_name);
  buffer->keys = free_key_bar(buffer->keys);
}

}  // namespace qx
