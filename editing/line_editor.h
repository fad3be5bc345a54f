// The line editor: a small full-screen editor over a buffer of lines in a
// window. Its client fills the buffer, gives it a title, function keys and a
// save routine, and learns on return whether the text was saved. It knows
// nothing of C or modules.
#pragma once

#include <cstdint>

#include "editing/clipboard.h"
#include "hypertext/keys_actions.h"

namespace qx {

struct FunctionRecord;

/// One line of the buffer, in a doubly linked list in line order. The text
/// never holds a line break or a tab (tabs read from a file are expanded to
/// the next multiple of 8 columns when the line is filled).
struct EditorLine {
  EditorLine* next = nullptr;
  EditorLine* previous = nullptr;
  char* text = nullptr;  // room for width + 1 characters and a terminator
  int32_t length = 0;
  int32_t index = 0;     // the line's place from 0, kept after every change
  char mark = 'N';
  /// The line as it stands in the file, line end included, for a line that
  /// was read from one (owned, original_length + 1 bytes); none for a line
  /// made in the editor. A line whose text is still what was read is saved
  /// from these bytes, tabs, trailing blanks and line end as they were.
  char* original = nullptr;
  int32_t original_length = 0;
};

struct EditorBuffer;
/// The client's save routine, called with the buffer; it sets the saved flag
/// when it has saved.
using SaveRoutine = void (*)(EditorBuffer* buffer);

struct EditorBuffer {
  /// The function keys offered (names, labels, columns); a function key acts
  /// only if its name is here. Also the bar mouse clicks are matched against.
  KeyBarEntry* keys = nullptr;
  char* title = nullptr;
  int16_t modified = 0;
  /// Set by the save routine; once set it stays set until the edit ends.
  int16_t saved = 0;
  int32_t column = 0;
  int32_t row = 0;  // the current line's index
  int32_t line_count = 0;
  /// The longest line the buffer takes.
  int32_t width = 80;
  int32_t page_rows = 0;
  int32_t top_line = 0;
  int32_t left_column = 0;
  EditorLine* first = nullptr;
  EditorLine* current = nullptr;
  int window = 0;
  SaveRoutine save = nullptr;

  // The client's fields, carried and never read by the editor (except the
  // card name, which the clipboard picker is given).
  int32_t loaded_bytes = 0;
  int32_t lines_as_loaded = 0;
  FunctionRecord* function = nullptr;
  char* card_name = nullptr;
};

/// The rows of text an edit window has unless its client says otherwise.
inline constexpr int kEditorRows = 18;

/// Binds the window to the buffer: the first line current, cursor at (0, 0),
/// everything repainted at the next update. The page rows are the window's
/// rows, which the client that made the window sets (kEditorRows if not).
void create_editor(int window, EditorBuffer* buffer);

/// A new empty line after the current one (the first line of an empty
/// buffer); the current line does not change. The caller may fill its text
/// (at most width characters) and set its length.
EditorLine* EDadd_line(EditorBuffer* buffer);

/// Fills a line with text read from a file: tabs expanded, trailing white
/// space dropped, and the bytes as read (line end included) kept as the
/// line's original. False when the expanded text is longer than the width.
bool fill_line_from_file(EditorBuffer* buffer, EditorLine* line, const char* bytes, int32_t count);

/// The text a line read from a file shows: tabs expanded to the next multiple
/// of 8 columns, the line end and trailing white space dropped.
void shown_text_of(const char* bytes, int32_t count, char* out, int32_t room, int32_t* length);
/// The length of that text, without making it.
int32_t shown_length_of(const char* bytes, int32_t count);

/// Runs the edit until Esc; releases the buffer and returns its saved flag.
int edit_buffer_in_window(EditorBuffer* buffer, int window);

/// Releases every line, the title, the card name and the key list.
void free_editor_buffer(EditorBuffer* buffer);

/// What F9 calls with the edit's card name: the clipboard picker, installed
/// at start-up; without one the user is told that picking is not available.
void set_clipboard_picker(CardFunction picker);

}  // namespace qx
