// The stand-ins the window layer draws and listens through: a text screen of
// cells, the keyboard (with the mouse reports that share its input stream),
// the speaker and the clock. A real terminal and a headless one implement
// them; nothing above this header knows which one it has.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

/// One character cell: a Unicode code point and a PC text attribute
/// (foreground colour in the low 4 bits, background in the high 4 bits).
struct Cell {
  uint32_t ch : 24;
  uint32_t attr : 8;
};
static_assert(sizeof(Cell) == 4, "cells are packed into 32 bits");

inline bool operator==(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

inline Cell make_cell(char32_t ch, int attr) {
  Cell c;
  c.ch = static_cast<uint32_t>(ch) & 0xFFFFFFu;
  c.attr = static_cast<uint32_t>(attr) & 0xFFu;
  return c;
}

/// A key as the PC keyboard gives it: character code (0 for keys without
/// one) and scan code; `shift` is true when the key came with Shift held.
struct PcKey {
  int character = 0;
  int scan = 0;
  bool shift = false;
};

inline bool operator==(const PcKey& a, const PcKey& b) {
  return a.character == b.character && a.scan == b.scan && a.shift == b.shift;
}

enum class MouseButton { left, middle, right, wheel_up, wheel_down, other };
enum class MouseAction { press, release, motion };

/// A decoded mouse report; column and row count from 0.
struct MouseReport {
  MouseButton button = MouseButton::left;
  MouseAction action = MouseAction::press;
  int column = 0;
  int row = 0;
};

/// What the input stream delivered.
struct InputEvent {
  enum class Kind { none, key, mouse, end } kind = Kind::none;
  PcKey key;
  MouseReport mouse;
};

/// The screen every program lays out for.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

/// The smallest terminal that gets window mode: one row less than the
/// screen, whose title line then goes to the terminal's own title.
inline constexpr int kLeastTerminalRows = kScreenRows - 1;

/// True when a terminal of the given size holds the screen; otherwise fills
/// the message that names the size needed.
bool terminal_size_fits(int columns, int rows, std::string* message);

/// How the screen meets a terminal of a given size.
struct TerminalLayout {
  /// The whole screen; the screen without its title line (row 0), which
  /// goes to the terminal's title; or nothing but a notice.
  enum class Fit { whole, without_title, too_small } fit = Fit::whole;
  /// The screen row drawn on the terminal's first row.
  int first_row = 0;
};
TerminalLayout terminal_layout(int columns, int rows);

/// The one-line notice shown while the terminal is too small, cut to its width.
std::string terminal_too_small_notice(int columns, int rows);

/// The terminal title made from the screen's title line: its characters
/// as UTF-8, control characters as blanks, runs of blanks kept to two, and
/// no blanks at either end.
std::string terminal_title_text(const Cell* row, int columns);

/// A grid of cells presented to the display.
class TextScreen {
 public:
  virtual ~TextScreen() = default;
  /// Enters full-screen mode; false with a message when it cannot.
  virtual bool open(std::string* message) = 0;
  /// Leaves full-screen mode (the grid is kept).
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  /// Leaves full-screen mode for a while (a command that shows its output)
  /// and comes back with every cell repainted.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  /// Cells outside the grid read as blank and are not written.
  virtual Cell cell(int column, int row) const = 0;
  virtual void set_cell(int column, int row, Cell cell) = 0;
  virtual void set_cursor(int column, int row) = 0;
  virtual void show_cursor(bool visible) = 0;
  /// The shape of the text cursor: the terminal's own, a block, or a line
  /// under the character. A terminal that cannot change it keeps its own.
  enum class CursorShape { standard, block, line };
  virtual void set_cursor_shape(CursorShape shape) = 0;
  /// With blinking on, backgrounds 8 to 15 show as their dark twins.
  virtual void set_blink(bool on) = 0;
  /// True when the display shows colours (false for a monochrome one).
  virtual bool has_colours() const = 0;
  /// Brings the display up to date with the grid.
  virtual void present() = 0;
};

/// Keys and mouse reports, in the order they arrived.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// The next event; with wait false returns a `none` event at once when
  /// nothing has arrived. An `end` event means no input will ever come.
  virtual InputEvent next_event(bool wait) = 0;
};

class Mouse {
 public:
  virtual ~Mouse() = default;
  /// Number of buttons, 0 when the mouse cannot be reset, -2 without one.
  virtual int reset() = 0;
  /// Turns the delivery of mouse reports on or off.
  virtual void enable_reports(bool on) = 0;
  virtual void show_pointer(bool visible) = 0;
  /// Position in mouse units (8 per column and row).
  virtual void move_pointer(int x, int y) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  /// Starts a tone of that frequency, or stops it with 0.
  virtual void tone(int hertz) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Waits n ticks of 1/18.2 second.
  virtual void sleep_ticks(int ticks) = 0;
};

/// The set of stand-ins one backend offers.
struct Terminal {
  TextScreen* screen = nullptr;
  Keyboard* keyboard = nullptr;
  Mouse* mouse = nullptr;
  Speaker* speaker = nullptr;
  Clock* clock = nullptr;
};

}  // namespace qx
