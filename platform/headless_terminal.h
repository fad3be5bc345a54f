// The headless backend: an in-memory cell grid whose characters, colours
// and cursor can be read back, a scripted input queue, and a record of the
// tones, delays and mouse settings asked for.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace qx {

class HeadlessTerminal final : public TextScreen, public Keyboard, public Mouse, public Speaker, public Clock {
 public:
  explicit HeadlessTerminal(int columns = kScreenColumns, int rows = kScreenRows);

  /// The stand-ins of this backend.
  Terminal terminal();

  // Text screen.
  bool open(std::string* message) override;
  void close() override;
  bool is_open() const override { return open_; }
  void suspend() override;
  void resume() override;
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  Cell cell(int column, int row) const override;
  void set_cell(int column, int row, Cell cell) override;
  void set_cursor(int column, int row) override;
  void show_cursor(bool visible) override { cursor_visible_ = visible; }
  void set_cursor_shape(CursorShape shape) override { cursor_shape_ = shape; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  void set_blink(bool on) override { blink_ = on; }
  bool has_colours() const override { return colours_; }
  void present() override { ++presents_; }

  // Keyboard: scripted events; an empty script in a waiting read means the
  // input has ended.
  InputEvent next_event(bool wait) override;

  // Mouse.
  int reset() override { return mouse_buttons_; }
  void enable_reports(bool on) override { reports_ = on; }
  void show_pointer(bool visible) override { pointer_visible_ = visible; }
  void move_pointer(int x, int y) override;

  void tone(int hertz) override { tones_.push_back(hertz); }
  void sleep_ticks(int ticks) override { ticks_slept_ += ticks > 0 ? ticks : 0; }

  // For tests: reading the grid.
  char32_t char_at(int column, int row) const { return cell(column, row).ch; }
  int attr_at(int column, int row) const { return cell(column, row).attr; }
  /// The row's characters as UTF-8, as a display would show them.
  std::string row_text(int row) const;
  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool blink() const { return blink_; }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }

  // For tests: scripting the input.
  void push_key(int character, int scan, bool shift = false);
  void push_click(int column, int row, MouseButton button = MouseButton::left, MouseAction action = MouseAction::press);
  /// Terminal bytes, decoded as the real backend decodes them.
  void type(const std::string& bytes);
  void end_input();
  /// Called at every waiting read, before the next scripted event is taken:
  /// a test looks at the screen as the user would while the program waits.
  void on_wait(std::function<void(HeadlessTerminal&)> look) { on_wait_ = std::move(look); }
  size_t pending_input() const { return input_.size(); }

  // For tests: the rest of the world.
  /// The size the terminal claims; open() refuses one that is too small.
  void set_terminal_size(int columns, int rows);
  void set_colours(bool colours) { colours_ = colours; }
  void set_mouse_buttons(int buttons) { mouse_buttons_ = buttons; }
  bool reports_enabled() const { return reports_; }
  bool pointer_visible() const { return pointer_visible_; }
  int pointer_x() const { return pointer_x_; }
  int pointer_y() const { return pointer_y_; }
  const std::vector<int>& tones() const { return tones_; }
  int ticks_slept() const { return ticks_slept_; }

 private:
  int columns_;
  int rows_;
  std::function<void(HeadlessTerminal&)> on_wait_;
  std::vector<Cell> grid_;
  bool open_ = false;
  int terminal_columns_;
  int terminal_rows_;
  bool colours_ = true;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::standard;
  bool blink_ = false;
  int presents_ = 0;
  int suspends_ = 0;
  std::deque<InputEvent> input_;
  int mouse_buttons_ = 2;
  bool reports_ = false;
  bool pointer_visible_ = false;
  int pointer_x_ = 0;
  int pointer_y_ = 0;
  std::vector<int> tones_;
  int ticks_slept_ = 0;
};

}  // namespace qx
