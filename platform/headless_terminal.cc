// The headless backend behind the terminal stand-ins.
#include "platform/headless_terminal.h"

#include "platform/key_decoder.h"
#include "platform/text_encoding.h"

namespace qx {

// A zero or negative size falls back to the default screen size. The grid is sized from columns_
// and rows_, so both must stay declared before grid_ in the class.
HeadlessTerminal::HeadlessTerminal(int columns, int rows)
    : columns_(columns > 0 ? columns : kScreenColumns),
      rows_(rows > 0 ? rows : kScreenRows),
      grid_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), make_cell(U' ', 0x07)),
      terminal_columns_(columns_),
      terminal_rows_(rows_) {}

// All five pointers lead to this one object, which must outlive the returned Terminal.
Terminal HeadlessTerminal::terminal() {
  Terminal t;
  t.screen = this;
  t.keyboard = this;
  t.mouse = this;
  t.speaker = this;
  t.clock = this;
  return t;
}

// The claimed terminal size is tested, not the grid's; a refusal leaves open_ as it was.
bool HeadlessTerminal::open(std::string* message) {
  if (!terminal_size_fits(terminal_columns_, terminal_rows_, message)) return false;
  open_ = true;
  return true;
}

void HeadlessTerminal::close() { open_ = false; }

void HeadlessTerminal::suspend() {
  if (open_) ++suspends_;
}

void HeadlessTerminal::resume() { ++presents_; }

// Outside the grid a blank cell is returned. Cells lie row by row: with 80 columns, column 5 of
// row 2 is index 165.
Cell HeadlessTerminal::cell(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return make_cell(U' ', 0x07);
  return grid_[static_cast<size_t>(row) * columns_ + column];
}

void HeadlessTerminal::set_cell(int column, int row, Cell cell) {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return;
  grid_[static_cast<size_t>(row) * columns_ + column] = cell;
}

void HeadlessTerminal::set_cursor(int column, int row) {
  cursor_column_ = column;
  cursor_row_ = row;
}

InputEvent HeadlessTerminal::next_event(bool wait) {
  // The hook runs before the queue is examined, so events it pushes can be returned by this same
  // read.
  if (wait && on_wait_) on_wait_(*this);
  if (input_.empty()) {
    InputEvent e;
    e.kind = wait ? InputEvent::Kind::end : InputEvent::Kind::none;
    return e;
  }
  InputEvent e = input_.front();
  // The end stays in the script: nothing comes after it.
  if (e.kind != InputEvent::Kind::end) input_.pop_front();
  return e;
}

void HeadlessTerminal::move_pointer(int x, int y) {
  pointer_x_ = x;
  pointer_y_ = y;
}

std::string HeadlessTerminal::row_text(int row) const {
  std::string out;
  for (int column = 0; column < columns_; ++column) append_utf8(display_character(cell(column, row).ch), &out);
  return out;
}

void HeadlessTerminal::push_key(int character, int scan, bool shift) {
  InputEvent e;
  e.kind = InputEvent::Kind::key;
  e.key = PcKey{character, scan, shift};
  input_.push_back(e);
}

void HeadlessTerminal::push_click(int column, int row, MouseButton button, MouseAction action) {
  InputEvent e;
  e.kind = InputEvent::Kind::mouse;
  e.mouse.button = button;
  e.mouse.action = action;
  e.mouse.column = column;
  e.mouse.row = row;
  input_.push_back(e);
}

void HeadlessTerminal::type(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Mouse reports are tried first because the key decoder would drop their opening as an unknown
    // escape sequence. Passing false says no more bytes will come, so nothing is held back as
    // partial.
    MouseDecode m = decode_mouse_report(p + i, n - i, false);
    if (m.result == DecodeResult::complete) {
      InputEvent e;
      e.kind = InputEvent::Kind::mouse;
      e.mouse = m.report;
      input_.push_back(e);
      i += m.used;
      continue;
    }
    // A malformed report is skipped whole, without queuing an event.
    if (m.used > 0) {
      i += m.used;
      continue;
    }
    KeyDecode k = builtin_key_decoder().decode(p + i, n - i, false);
    if (k.result == DecodeResult::complete) {
      InputEvent e;
      e.kind = InputEvent::Kind::key;
      e.key = k.key;
      input_.push_back(e);
    }
    // Advancing by at least one byte guarantees the loop ends. For "\x1b[A" one Up key is queued
    // and i moves by 3.
    i += k.used > 0 ? k.used : 1;
  }
}

// Since next_event never removes the end event, anything pushed after it is never delivered.
void HeadlessTerminal::end_input() {
  InputEvent e;
  e.kind = InputEvent::Kind::end;
  input_.push_back(e);
}

// This affects only later open() calls; the grid keeps its size.
void HeadlessTerminal::set_terminal_size(int columns, int rows) {
  terminal_columns_ = columns;
  terminal_rows_ = rows;
}

}  // namespace qx
