// The window layer: an 80x25 screen of cells with rectangular windows
// stacked on it, virtual windows viewed through them, the keyboard buffer,
// the mouse, the text cursor, the speaker and tick delays.
//
// Windows and virtual windows are named by ids from 1 to 254 (two separate
// numberings). Coordinates are (column, row) from 0. Colours are the 16 PC
// palette numbers; a cell's attribute is foreground + 16 x background.
// Character codes 0 to 127 are ASCII, 128 to 255 code page 437, larger
// values Unicode characters; texts are UTF-8 where valid, and other bytes
// code page 437. Operations on an id that names nothing change nothing and
// return -1, as do writes to a row or cell outside the window.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/messages.h"
#include "platform/terminal.h"

namespace qx {

class HeadlessTerminal;

/// A (foreground, background) colour record, owned by the caller; a window
/// keeps it by reference and stores back the colours each clear used.
struct ColourPair {
  int16_t fg = 7;
  int16_t bg = 0;
};

/// A border record: its colours and line styles ('S', 'D' or any letter).
struct BorderRecord {
  int16_t fg = 7;
  int16_t bg = 0;
  char horizontal = 'S';
  char vertical = 'S';
};

// Choosing the backend. Either call starts the layer afresh (no windows, an
// empty keyboard buffer) and makes the layer the keyboard of the message
// family's key stuffing.

/// The process's terminal, for the programs.
void use_real_terminal();
/// A new in-memory terminal, for tests; the layer owns it.
HeadlessTerminal& use_headless_terminal();

// Screen and video.

/// Enters full-screen mode and reads the screen's size and cursor shape;
/// the layer then serves the message family's keyboard. Returns 0, or -1
/// when the terminal cannot be used (screen_open_error() says why; the
/// caller stays in text mode).
int screen_open();
const char* screen_open_error();
/// Leaves full-screen mode (the termination path's restore). The windows
/// stay; the message family's keyboard goes back to standard input.
void screen_close();
/// Around a command whose output is shown: leaves full-screen mode, then
/// comes back with every cell repainted.
void screen_leave_full_screen();
void screen_restore_full_screen();
int screen_columns();
int screen_rows();
void screen_clear(int foreground, int background);
/// Creates (or re-creates) the full-screen background window, copies the
/// screen into it and shows it at level 255; returns its id or a
/// window_create failure code.
int screen_capture(int columns, int rows);
void screen_blink(int on);
/// While one lives (and was made with hold true), window operations change
/// the cells but leave the terminal as it is: it catches up at the next
/// operation that updates it, at screen_update, or before a wait for a key.
/// For texts changed more often than anyone could read them.
class ScreenUpdatesHeld {
 public:
  explicit ScreenUpdatesHeld(bool hold = true);
  ~ScreenUpdatesHeld();
  ScreenUpdatesHeld(const ScreenUpdatesHeld&) = delete;
  ScreenUpdatesHeld& operator=(const ScreenUpdatesHeld&) = delete;

 private:
  bool hold_;
};
/// Brings the terminal up to date with every cell drawn.
void screen_update();
/// -1 returns the current mode (3 colour, 7 monochrome) and refreshes the
/// screen data; 2, 3 or 7 set that mode, clearing the screen, and return
/// it; other modes are refused with -1.
int video_mode(int mode);
int cursor_off();
void cursor_restore();
/// The text cursor's shape from the next screen update on: an editor shows
/// a block while it inserts and a line while it types over, and the
/// terminal's own shape again when it is left.
void cursor_shape(TextScreen::CursorShape shape);
/// The shape that follows the keyboard's Insert state.
void cursor_shape_for_insert(bool inserting);

// Windows.

int window_create(int* handle, int columns, int rows);
void window_destroy(int* handle);
/// `colours` may be null (the window's record, if any, stays in use).
int window_clear(int window, ColourPair* colours, int foreground, int background, int character);
int window_show(int window, int column, int row, int level);
int window_hide(int window);
int window_write_text(int window, int column, int row, int foreground, int background, const char* text);
/// True when the window's row already holds the text, placed as
/// window_write_text would place it, in those colours: writing it again
/// would change nothing.
bool window_holds_text(int window, int column, int row, int foreground, int background, const char* text);
int window_write_char(int window, int column, int row, int foreground, int background, int character);
int window_printf(int window, int column, int row, int foreground, int background, const char* format, ...)
    QX_PRINTF(6, 7);
int window_scroll(int window, int n, int foreground, int background);
int window_scroll_columns(int window, int n);
/// `border` may be null (the window's record, if any, stays in use).
int window_border(int window, BorderRecord* border, int horizontal, int vertical, int foreground, int background);
int window_set_cursor(int window, int column, int row);

// Virtual windows.

int vwindow_create(int* handle, int columns, int rows);
void vwindow_destroy(int* handle);
int vwindow_attach(int window, int vwindow, int column, int row);
int vwindow_clear(int vwindow, ColourPair* colours, int foreground, int background, int character);
int vwindow_fill(int vwindow, ColourPair* colours, int first_column, int first_row, int end_column, int end_row,
                 int foreground, int background, int character);
int vwindow_write_char(int vwindow, int column, int row, int foreground, int background, int character);
int vwindow_write_text(int vwindow, int column, int row, int foreground, int background, const char* text);
int vwindow_printf(int vwindow, int column, int row, int foreground, int background, const char* format, ...)
    QX_PRINTF(6, 7);
int vwindow_set_cursor(int vwindow, int column, int row);
/// The characters of one row as UTF-8, as a display shows them (blank for
/// an empty cell); false for a row outside the virtual window.
bool vwindow_row_text(int vwindow, int row, std::string* text);

// Keyboard.

/// Keys the keyboard buffer holds; a push beyond them is dropped.
inline constexpr int kKeyBufferSize = 16;

int key_read(int* scan);
int key_waiting(int* character, int* scan);
int key_flush();
void key_push(int where, int character, int scan);
/// Bits 1 Shift (with the key read last), 0x20 Num Lock (always off),
/// 0x80 Insert, and-ed with the mask.
int key_shift_state(int mask);
/// Sets the Insert state (Ins toggles it).
void key_set_insert_state(int on);

// Mouse.

/// Called from key reading (never asynchronously) with the event mask that
/// triggered (2 left press, 4 left release, 8 right press, 16 right release,
/// 32 middle press, 64 middle release), the buttons held (1 left, 2 right,
/// 4 middle) and the pointer position in mouse units (8 per column and row).
using MouseHandler = void (*)(int event_mask, int buttons, int x, int y);

int mouse_present();
void mouse_pointer(int hide);
/// 0 installed or removed, -2 no mouse, 4 a handler is installed already,
/// 5 nothing to remove, -1 no handler given. The stack area and size are
/// accepted for the callers' sake; the handler runs on the program's own
/// stack, since it is called from key reading.
int mouse_install(MouseHandler handler, int event_mask, void* stack_area, int stack_size, int remove);
void mouse_move(int x, int y);

// Sound and time.

void speaker_tone(int hertz);
void delay_ticks(int ticks);

}  // namespace qx
