// The window layer over the terminal stand-ins: window and virtual window
// records by id, the window stack with its owner map, the keyboard buffer,
// the mouse handler, the cursor, the speaker and delays.
#include "screen/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/memory.h"
#include "foundation/pc_keys.h"
#include "platform/headless_terminal.h"
#include "platform/real_terminal.h"
#include "platform/text_encoding.h"

namespace qx {
namespace {

// Draws overlapping text windows on a character terminal and feeds keys and mouse reports back to
// the program. A window write changes that window's own cell buffer, redraw copies the cells the
// owner map grants it to the terminal, and present makes them appear. A virtual window is a
// separate buffer whose visible part is copied into the inner area of the window it is attached
// to. The tables, stack, key buffer and mouse state sit in one static Layer, and ready() picks the
// real terminal if no backend was chosen. Showing and hiding must bring the stack and the owner
// map up to date before anything is redrawn. Keys and mouse reports share one event source, so
// waiting for a key also runs the mouse handler.
constexpr int kMaxId = 254;
// Longest formatted text in bytes, without the closing zero. The callers' buffers are one byte
// larger, and format_into relies on that.
constexpr int kFormatLimit = 265;

// The cells are stored row by row, so cell (c, r) is at r * width + c. Level 0 means hidden; a
// shown window's level is its place in the stack plus one, so 1 is the front. Right and bottom are
// inclusive screen positions, set when the window is shown. The inner rectangle is the whole
// window until a border shrinks it.
struct WindowRecord {
  int id = 0;
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;
  int inner_x = 0;
  int inner_y = 0;
  int inner_w = 0;
  int inner_h = 0;
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  int level = 0;
  // The colour and border records belong to the caller and are read and written back by later
  // calls, so they must live as long as the window uses them.
  ColourPair* colours = nullptr;
  BorderRecord* border = nullptr;
  int cursor_column = 0;
  int cursor_row = 0;
  // Id of the attached virtual window, 0 for none. It mirrors VirtualRecord::window, and both
  // sides must change together.
  int vwindow = 0;
};

// The view position is the virtual cell shown at the top left of the window's inner area. The
// colours are those of the last fill and stand in when a later write passes -1.
struct VirtualRecord {
  int id = 0;
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;
  int16_t fg = 7;
  int16_t bg = 0;
  int window = 0;
  int view_column = 0;
  int view_row = 0;
  int cursor_column = 0;
  int cursor_row = 0;
};

// Sends the message code's input and sound through this layer, so that messages read from the same
// key buffer as the rest of the program.
class LayerConsole final : public MessageConsole {
 public:
  int read_key(int* scan) override { return key_read(scan); }
  int flush_keys() override { return key_flush(); }
  void tone(int hertz) override { speaker_tone(hertz); }
  void delay(int ticks) override { delay_ticks(ticks); }
};

class LayerStuffer final : public KeyStuffer {
 public:
  int flush() override { return key_flush(); }
  // Position 0 is the front of the buffer, so a stuffed key is read before those already waiting.
  void push_front(int character, int scan) override { key_push(0, character, scan); }
};

struct Layer {
  Terminal terminal;
  bool chosen = false;
  std::unique_ptr<HeadlessTerminal> headless;
  // Indexed directly by id. Slot 0 stays empty because 0 means "no window", which is why the
  // arrays have one element more than kMaxId.
  std::array<WindowRecord*, kMaxId + 1> windows{};
  std::array<VirtualRecord*, kMaxId + 1> vwindows{};
  std::vector<int> stack;       // shown windows, front first
  // A byte per cell is enough because ids stop at 254; 0 marks a cell no window covers. Its size
  // must follow columns * rows, since it is indexed with y * columns + x.
  std::vector<uint8_t> owner;   // the window visible in each screen cell
  int columns = kScreenColumns;
  int rows = kScreenRows;
  Cell base = make_cell(U' ', 0x07);  // what shows where no window is
  int background = 0;
  bool opened = false;
  std::string open_error;
  bool shape_known = false;
  bool cursor_visible = true;
  int mode = 3;
  std::deque<PcKey> keys;
  bool insert_on = false;
  bool last_shift = false;
  bool input_ended = false;
  int updates_held = 0;  // ScreenUpdatesHeld alive: the terminal catches up later
  MouseHandler handler = nullptr;
  int handler_mask = 0;
  // Set while the mouse handler runs, so that a handler that itself waits for a key is not entered
  // a second time.
  bool in_handler = false;
  int buttons = 0;
  LayerConsole console;
  LayerStuffer stuffer;
};

// Built on first use. It does not choose a backend, so the switching functions can call it without
// starting the real terminal.
Layer& layer() {
  static Layer the_layer;
  return the_layer;
}

// The entry point for public calls that need a terminal. use_real_terminal sets chosen by way of
// reset_layer, so the choice is made once.
Layer& ready() {
  Layer& L = layer();
  if (!L.chosen) use_real_terminal();
  return L;
}

// Packs the colours into one attribute with the background in the high four bits: foreground 7 on
// background 1 gives 0x17. Only the low four bits of each count, so a -1 not replaced beforehand
// would come out as 15.
int attribute(int fg, int bg) { return (fg & 15) | ((bg & 15) << 4); }

// The factors are widened before they are multiplied, so a large window size cannot overflow int
// on the way to the budget.
uint64_t cell_bytes(int columns, int rows) {
  return static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) * sizeof(Cell);
}

// The range is tested before the table is indexed, so any integer may be passed. A bad id is
// logged with the operation's name and gives null, which callers must test.
WindowRecord* find_window(int id, const char* operation) {
  Layer& L = ready();
  if (id >= 1 && id <= kMaxId && L.windows[id] != nullptr) return L.windows[id];
  MDUMP("QX:%s of unknown window %d", operation, id);
  return nullptr;
}

VirtualRecord* find_vwindow(int id, const char* operation) {
  Layer& L = ready();
  if (id >= 1 && id <= kMaxId && L.vwindows[id] != nullptr) return L.vwindows[id];
  MDUMP("QX:%s of unknown virtual window %d", operation, id);
  return nullptr;
}

// While updates are held this does nothing, but cells already set on the terminal stay set and
// appear with the next present that is let through.
void present() {
  Layer& L = layer();
  if (L.terminal.screen != nullptr && L.updates_held == 0) L.terminal.screen->present();
}

void recompute_owners() {
  Layer& L = layer();
  std::fill(L.owner.begin(), L.owner.end(), 0);
  // Goes from the back of the stack to the front, so that windows further forward overwrite those
  // behind them and each cell ends with its frontmost window.
  for (auto it = L.stack.rbegin(); it != L.stack.rend(); ++it) {
    const WindowRecord& w = *L.windows[*it];
    // Windows may hang over the screen's edge; clipping here keeps the map index in range. A
    // window wholly outside gives an empty range and owns nothing.
    int x0 = std::max(w.left, 0), x1 = std::min(w.right, L.columns - 1);
    int y0 = std::max(w.top, 0), y1 = std::min(w.bottom, L.rows - 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) L.owner[static_cast<size_t>(y) * L.columns + x] = static_cast<uint8_t>(w.id);
  }
}

/// Copies the window's cells of buffer columns [c0, c1) and rows [r0, r1)
/// to the screen where the window is the one visible.
void redraw(const WindowRecord& w, int c0, int r0, int c1, int r1) {
  Layer& L = layer();
  // A hidden window has no cells in the owner map and its position may be stale. Its buffer is
  // still up to date for the next window_show.
  if (w.level == 0) return;
  // Clips to the window and to the screen in buffer coordinates: with left = -3 the first column
  // drawn is 3, which lands on screen column 0.
  c0 = std::max({c0, 0, -w.left});
  r0 = std::max({r0, 0, -w.top});
  c1 = std::min({c1, w.width, L.columns - w.left});
  r1 = std::min({r1, w.height, L.rows - w.top});
  for (int r = r0; r < r1; ++r) {
    int y = w.top + r;
    for (int c = c0; c < c1; ++c) {
      int x = w.left + c;
      // Cells covered by a window further forward are skipped. The owner map must therefore be
      // current before this runs.
      if (L.owner[static_cast<size_t>(y) * L.columns + x] == w.id)
        L.terminal.screen->set_cell(x, y, w.cells[static_cast<size_t>(r) * w.width + c]);
    }
  }
}

void redraw_all(const WindowRecord& w) { redraw(w, 0, 0, w.width, w.height); }

// Keeps the view inside the virtual window: with 100 virtual columns and 78 inner ones the view
// column runs from 0 to 22. A virtual window smaller than the inner area is pinned to 0.
void clamp_view(const WindowRecord& w, VirtualRecord& v) {
  int max_column = std::max(0, v.width - w.inner_w);
  int max_row = std::max(0, v.height - w.inner_h);
  v.view_column = std::clamp(v.view_column, 0, max_column);
  v.view_row = std::clamp(v.view_row, 0, max_row);
}

/// Copies the visible part of the virtual window into the window's inner
/// area, for virtual columns [c0, c1) and rows [r0, r1) (all of it by
/// default), and redraws what changed.
void copy_view(WindowRecord& w, const VirtualRecord& v, int c0 = 0, int r0 = 0, int c1 = 1 << 30, int r1 = 1 << 30) {
  // The changed range is cut down to what is in view, which also brings the huge default ends down
  // to real sizes.
  int vc0 = std::max(c0, v.view_column);
  int vr0 = std::max(r0, v.view_row);
  int vc1 = std::min({c1, v.width, v.view_column + w.inner_w});
  int vr1 = std::min({r1, v.height, v.view_row + w.inner_h});
  // Nothing of the change is in view, so the window's cells stay as they are.
  if (vc0 >= vc1 || vr0 >= vr1) return;
  for (int vr = vr0; vr < vr1; ++vr) {
    int r = w.inner_y + (vr - v.view_row);
    for (int vc = vc0; vc < vc1; ++vc) {
      // From virtual to window coordinates: with the view at column 10 and a one-cell border,
      // virtual column 12 goes to window column 1 + (12 - 10) = 3.
      int c = w.inner_x + (vc - v.view_column);
      w.cells[static_cast<size_t>(r) * w.width + c] = v.cells[static_cast<size_t>(vr) * v.width + vc];
    }
  }
  redraw(w, w.inner_x + (vc0 - v.view_column), w.inner_y + (vr0 - v.view_row), w.inner_x + (vc1 - v.view_column),
         w.inner_y + (vr1 - v.view_row));
}

/// After a change to virtual cells, the window showing them follows.
void vwindow_changed(const VirtualRecord& v, int c0, int r0, int c1, int r1) {
  // A virtual window without a window is just a buffer; its cells are copied over when it is
  // attached.
  if (v.window == 0) return;
  WindowRecord* w = layer().windows[v.window];
  if (w == nullptr) return;
  copy_view(*w, v, c0, r0, c1, r1);
  present();
}

// Clears the link on both sides, so the window does not go on naming an id that may later be given
// to another virtual window.
void detach(VirtualRecord& v) {
  Layer& L = layer();
  if (v.window != 0 && L.windows[v.window] != nullptr) L.windows[v.window]->vwindow = 0;
  v.window = 0;
}

// Gives back the bytes create_record reserved, worked out again from width and height, so those
// two must not change during the record's life. The caller takes the record out of its table.
void free_window(WindowRecord* w) {
  budget_release(cell_bytes(w->width, w->height));
  free_record(w);
}

void free_vwindow(VirtualRecord* v) {
  budget_release(cell_bytes(v->width, v->height));
  free_record(v);
}

/// Puts the text cursor on a screen cell.
void place_cursor(int x, int y) {
  layer().terminal.screen->set_cursor(x, y);
  present();
}

/// Turns the terminal's mouse report into a handler call.
void dispatch_mouse(const MouseReport& report) {
  Layer& L = layer();
  // Reports from outside the known screen are dropped before they can touch the button state or
  // the pointer.
  if (report.column < 0 || report.row < 0 || report.column >= L.columns || report.row >= L.rows) return;
  // The event bits are 1 for motion, then a press and release pair per button: 2 and 4 left, 8 and
  // 16 right, 32 and 64 middle.
  int mask = 0;
  bool press = report.action == MouseAction::press;
  switch (report.button) {
    case MouseButton::left: mask = press ? 2 : 4; break;
    case MouseButton::right: mask = press ? 8 : 16; break;
    case MouseButton::middle: mask = press ? 32 : 64; break;
    case MouseButton::other:
      // A release that does not say which button: all held ones go up.
      if (report.action != MouseAction::release) return;
      // Must be worked out before the held buttons are cleared below. With left and right held
      // (buttons 3) the mask is 4 | 16 = 20.
      mask = ((L.buttons & 1) != 0 ? 4 : 0) | ((L.buttons & 2) != 0 ? 16 : 0) | ((L.buttons & 4) != 0 ? 64 : 0);
      break;
    default: return;
  }
  // Motion replaces the release bit the switch chose for it, because there anything but a press
  // counts as a release.
  if (report.action == MouseAction::motion) mask = 1;
  // Held buttons use their own numbering, apart from the event bits: 1 left, 2 right, 4 middle.
  int bit = report.button == MouseButton::left ? 1 : report.button == MouseButton::right ? 2 : 4;
  if (report.action == MouseAction::press) L.buttons |= bit;
  if (report.action == MouseAction::release) L.buttons &= report.button == MouseButton::other ? 0 : ~bit;
  // The handler and the pointer work in units of 8 per character cell, so column 10 is reported as
  // x = 80.
  int x = report.column * 8, y = report.row * 8;
  L.terminal.mouse->move_pointer(x, y);
  // The button state and pointer have been updated by now, so they stay right even when the
  // handler is absent, not interested or already running.
  if (L.handler == nullptr || (mask & L.handler_mask) == 0 || L.in_handler) return;
  L.in_handler = true;
  L.handler(mask, L.buttons, x, y);
  L.in_handler = false;
}

void take_key(const PcKey& key) {
  Layer& L = layer();
  // The keyboard toggles Insert as the key comes, as a PC does.
  if (key.character == 0 && key.scan == kScanIns && !key.shift) L.insert_on = !L.insert_on;
  // When the buffer is full the key is dropped, though an Insert key has already switched the
  // state.
  if (static_cast<int>(L.keys.size()) < kKeyBufferSize) L.keys.push_back(key);
}

/// Takes one event from the input: false when nothing came. The end of the
/// input ends the program, since no key will ever come.
bool fetch(bool wait) {
  Layer& L = layer();
  // Whatever was drawn with updates held is on the screen while the user
  // is waited for.
  if (wait) present();
  // True means that some event was handled, not that a key is ready: it may have been a mouse
  // report. Callers must look at the buffer again.
  InputEvent e = L.terminal.keyboard->next_event(wait);
  switch (e.kind) {
    case InputEvent::Kind::key: take_key(e.key); return true;
    case InputEvent::Kind::mouse: dispatch_mouse(e.mouse); return true;
    case InputEvent::Kind::end:
      // Set before the cleanup starts, so that any key_read during the cleanup gets an answer
      // instead of waiting again.
      L.input_ended = true;
      TAVcleanup(kInputEnded);
    case InputEvent::Kind::none: break;
  }
  return false;
}

// Needs a terminal in place, since it reads the screen size from it. A change of backend calls it
// twice: once to close down the old terminal while it still exists, and once to take the size of
// the new one. The count of held updates is left alone, because the ScreenUpdatesHeld objects
// still alive will lower it themselves.
void reset_layer() {
  Layer& L = layer();
  if (L.opened && L.terminal.screen != nullptr) L.terminal.screen->close();
  if (L.opened) set_message_console(nullptr);
  // Windows and virtual windows go together, so their links to each other need no undoing.
  for (int id = 1; id <= kMaxId; ++id) {
    if (L.windows[id] != nullptr) free_window(L.windows[id]);
    if (L.vwindows[id] != nullptr) free_vwindow(L.vwindows[id]);
    L.windows[id] = nullptr;
    L.vwindows[id] = nullptr;
  }
  L.stack.clear();
  L.base = make_cell(U' ', 0x07);
  L.background = 0;
  L.opened = false;
  L.open_error.clear();
  L.shape_known = false;
  L.cursor_visible = true;
  L.mode = 3;
  L.keys.clear();
  L.insert_on = false;
  L.last_shift = false;
  L.input_ended = false;
  L.handler = nullptr;
  L.handler_mask = 0;
  L.in_handler = false;
  L.buttons = 0;
  L.columns = L.terminal.screen->columns();
  L.rows = L.terminal.screen->rows();
  L.owner.assign(static_cast<size_t>(L.columns) * L.rows, 0);
  L.chosen = true;
  set_key_stuffer(&L.stuffer);
}

// Longer results are cut at kFormatLimit bytes without an error; -1 comes back only for a null
// format.
int format_into(char* buffer, const char* format, va_list args) {
  if (format == nullptr) return -1;
  std::vsnprintf(buffer, kFormatLimit + 1, format, args);
  return 0;
}

/// The frame characters: corners top-left, top-right, bottom-left,
/// bottom-right, then the horizontal and the vertical line.
struct Frame {
  char32_t tl, tr, bl, br, h, v;
};

// S and D, in either case, mean single and double lines. Any other value is a character from which
// the whole frame is made: '*' with 'S' gives stars on all four sides. If neither is a style
// letter, the horizontal one is used.
Frame frame_for(int horizontal, int vertical) {
  int h = std::toupper(horizontal & 0xFF);
  int v = std::toupper(vertical & 0xFF);
  bool h_style = h == 'S' || h == 'D';
  bool v_style = v == 'S' || v == 'D';
  if (!h_style || !v_style) {
    char32_t c = cell_character(!h_style ? horizontal : vertical);
    return {c, c, c, c, c, c};
  }
  if (h == 'S' && v == 'S') return {U'┌', U'┐', U'└', U'┘', U'─', U'│'};
  if (h == 'D' && v == 'D') return {U'╔', U'╗', U'╚', U'╝', U'═', U'║'};
  // Mixed styles: here the horizontal lines are double and the vertical ones single; the last
  // return is the reverse.
  if (h == 'D') return {U'╒', U'╕', U'╘', U'╛', U'═', U'│'};
  return {U'╓', U'╖', U'╙', U'╜', U'─', U'║'};
}

template <class Record>
int free_id(const std::array<Record*, kMaxId + 1>& table) {
  // The lowest free id is taken, so the id of a destroyed record is soon given out again. An old
  // copy of a handle may then name a different window.
  for (int id = 1; id <= kMaxId; ++id)
    if (table[id] == nullptr) return id;
  return 0;
}

/// Makes a record and its cell buffer: the id, or -1, -2, -3.
template <class Record>
int create_record(std::array<Record*, kMaxId + 1>& table, int* handle, int columns, int rows) {
  // Cleared first, so that after any failure the caller's handle is 0, which the destroy functions
  // accept.
  if (handle != nullptr) *handle = 0;
  int id = free_id(table);
  // -3 means that no id is free, -1 that the record does not fit, and -2 that the size is not
  // positive or the cells do not fit.
  if (id == 0) return -3;
  if (free_heap() < sizeof(Record)) return -1;
  if (columns <= 0 || rows <= 0) return -2;
  uint64_t bytes = cell_bytes(columns, rows);
  if (!budget_reserve(bytes)) return -2;
  // The cells count against the budget too: the record must still fit.
  if (free_heap() < sizeof(Record)) {
    budget_release(bytes);
    return -1;
  }
  Record* record = make_record<Record>();
  // The vector may throw even after the budget agreed. The reservation and the record are both
  // given back, and the table has not been touched yet.
  try {
    record->cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), make_cell(0, 0));
  } catch (const std::exception&) {
    budget_release(bytes);
    free_record(record);
    return -2;
  }
  record->id = id;
  record->width = columns;
  record->height = rows;
  // Entered in the table last, so a half-made record cannot be found by its id.
  table[id] = record;
  if (handle != nullptr) *handle = id;
  return id;
}

}  // namespace

// ---- Backends ----

void use_real_terminal() {
  Layer& L = layer();
  // The old terminal must be closed before the headless object that may own it is destroyed. On
  // the first call there is no terminal yet to reset.
  if (L.chosen) reset_layer();
  L.headless.reset();
  L.terminal = real_terminal();
  reset_layer();
}

// The layer owns the returned terminal. The reference is good until the next switch of backend,
// which destroys it.
HeadlessTerminal& use_headless_terminal() {
  Layer& L = layer();
  if (L.chosen) reset_layer();
  L.headless = std::make_unique<HeadlessTerminal>();
  L.terminal = L.headless->terminal();
  reset_layer();
  return *L.headless;
}

// ---- Screen and video ----

int screen_open() {
  Layer& L = ready();
  std::string message;
  if (!L.terminal.screen->open(&message)) {
    // The terminal's reason is kept for screen_open_error; the rest of the layer is left as it
    // was.
    L.open_error = message;
    return -1;
  }
  L.open_error.clear();
  L.opened = true;
  // The size is read again after opening, and the owner map is resized before it is filled,
  // because windows may already be in the stack.
  L.columns = L.terminal.screen->columns();
  L.rows = L.terminal.screen->rows();
  L.owner.assign(static_cast<size_t>(L.columns) * L.rows, 0);
  recompute_owners();
  L.shape_known = true;
  // Mode 3 stands for a screen with colours and 7 for one without; video_mode(-1) reports it.
  L.mode = L.terminal.screen->has_colours() ? 3 : 7;
  // Applies a visibility that was set or reset while the screen was not open.
  L.terminal.screen->show_cursor(L.cursor_visible);
  set_message_console(&L.console);
  present();
  return 0;
}

// The pointer goes into the layer's own string, so copy the text if it is needed after another
// open or reset. It is empty when the last open succeeded.
const char* screen_open_error() { return layer().open_error.c_str(); }

// Windows and their contents stay in the tables; only the terminal and the message console are let
// go.
void screen_close() {
  Layer& L = ready();
  L.terminal.screen->close();
  if (L.opened) set_message_console(nullptr);
  L.opened = false;
}

void screen_leave_full_screen() { ready().terminal.screen->suspend(); }

void screen_restore_full_screen() { ready().terminal.screen->resume(); }

int screen_columns() { return ready().columns; }

int screen_rows() { return ready().rows; }

void screen_clear(int foreground, int background) {
  Layer& L = ready();
  // Remembered as well as drawn: window_hide paints this cell wherever no window is left.
  L.base = make_cell(U' ', attribute(foreground, background));
  // Shown windows are painted over too, but keep their cells and their place in the stack, so a
  // later redraw brings them back.
  for (int y = 0; y < L.rows; ++y)
    for (int x = 0; x < L.columns; ++x) L.terminal.screen->set_cell(x, y, L.base);
  present();
}

int screen_capture(int columns, int rows) {
  Layer& L = ready();
  // An earlier capture is taken away first, so that the new one copies the screen without it.
  // Destroying it also sets background back to 0.
  if (L.background != 0) window_destroy(&L.background);
  int id = window_create(&L.background, columns, rows);
  if (id < 0) return id;
  // The cells are copied before the window is shown, because showing it would draw its still empty
  // buffer over the very cells to be read.
  WindowRecord& w = *L.windows[id];
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) w.cells[static_cast<size_t>(r) * columns + c] = L.terminal.screen->cell(c, r);
  // Level 255 is beyond the end of the stack and is clamped to the back, so the capture lies
  // behind the other windows: with three shown it becomes the fourth.
  window_show(id, 0, 0, 255);
  return id;
}

// A count rather than a flag, so holds may nest. With hold false the object does nothing, which
// lets a caller decide at run time.
ScreenUpdatesHeld::ScreenUpdatesHeld(bool hold) : hold_(hold) {
  if (hold_) ++layer().updates_held;
}
ScreenUpdatesHeld::~ScreenUpdatesHeld() {
  // Ending the hold does not present by itself; the next present does, or a call to screen_update.
  if (hold_) --layer().updates_held;
}

void screen_update() { present(); }

void screen_blink(int on) {
  ready().terminal.screen->set_blink(on != 0);
  present();
}

int video_mode(int mode) {
  Layer& L = ready();
  // -1 asks for the mode without setting one, and is also the moment when a changed terminal size
  // is noticed.
  if (mode == -1) {
    int columns = L.terminal.screen->columns();
    int rows = L.terminal.screen->rows();
    if (columns != L.columns || rows != L.rows) {
      L.columns = columns;
      L.rows = rows;
      // Columns, rows and the map must change together, since each index into the map is built
      // from columns.
      L.owner.assign(static_cast<size_t>(columns) * rows, 0);
      recompute_owners();
    }
    return L.mode;
  }
  if (mode != 2 && mode != 3 && mode != 7) return -1;
  // Setting a mode clears the screen, as the video system does.
  L.mode = mode;
  screen_clear(7, 0);
  return mode;
}

int cursor_off() {
  Layer& L = ready();
  // Until the screen has been opened once there is no cursor to hide, and the wish is not
  // remembered.
  if (!L.shape_known) return -1;
  L.cursor_visible = false;
  L.terminal.screen->show_cursor(false);
  present();
  return 0;
}

void cursor_restore() {
  // The only shape there is here is the visible one, remembered or not.
  Layer& L = ready();
  L.cursor_visible = true;
  L.terminal.screen->show_cursor(true);
  present();
}

void cursor_shape(TextScreen::CursorShape shape) { ready().terminal.screen->set_cursor_shape(shape); }

void cursor_shape_for_insert(bool inserting) {
  cursor_shape(inserting ? TextScreen::CursorShape::block : TextScreen::CursorShape::line);
}

// ---- Windows ----

int window_create(int* handle, int columns, int rows) {
  Layer& L = ready();
  int id = create_record(L.windows, handle, columns, rows);
  if (id > 0) {
    WindowRecord& w = *L.windows[id];
    // Without a border the inner area is the whole window; window_border shrinks it later.
    w.inner_w = columns;
    w.inner_h = rows;
  }
  return id;
}

void window_destroy(int* handle) {
  if (handle == nullptr || *handle == 0) return;
  Layer& L = ready();
  WindowRecord* w = find_window(*handle, "window_destroy");
  if (w == nullptr) {
    *handle = 0;
    return;
  }
  // Hidden while still in the table, because window_hide looks the record up by id and works
  // through the stack.
  if (w->level != 0) window_hide(w->id);
  // The virtual window outlives its window and can be attached to another one.
  if (w->vwindow != 0 && L.vwindows[w->vwindow] != nullptr) L.vwindows[w->vwindow]->window = 0;
  // If the captured background is destroyed through another copy of its handle, the layer's own
  // handle must not go on naming a free id.
  if (L.background == w->id && handle != &L.background) L.background = 0;
  L.windows[w->id] = nullptr;
  *handle = 0;
  free_window(w);
}

int window_clear(int window, ColourPair* colours, int foreground, int background, int character) {
  WindowRecord* w = find_window(window, "window_clear");
  if (w == nullptr) return -1;
  // The record given here is kept for later calls. -1 then means its colour, or 7 on 0 when the
  // window has none.
  if (colours != nullptr) w->colours = colours;
  if (foreground == -1) foreground = w->colours != nullptr ? w->colours->fg : 7;
  if (background == -1) background = w->colours != nullptr ? w->colours->bg : 0;
  // The colours used are written back into the caller's record, so the next -1 repeats them.
  if (w->colours != nullptr) {
    w->colours->fg = static_cast<int16_t>(foreground);
    w->colours->bg = static_cast<int16_t>(background);
  }
  Cell blank = make_cell(character == -1 ? U' ' : cell_character(character), attribute(foreground, background));
  // Clears the inner area alone; a border around it stays. The cells of an attached virtual window
  // are not changed.
  for (int r = w->inner_y; r < w->inner_y + w->inner_h; ++r)
    std::fill_n(w->cells.begin() + static_cast<ptrdiff_t>(r) * w->width + w->inner_x, w->inner_w, blank);
  redraw(*w, w->inner_x, w->inner_y, w->inner_x + w->inner_w, w->inner_y + w->inner_h);
  present();
  return 0;
}

int window_show(int window, int column, int row, int level) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "window_show");
  // A window that is already shown is refused; hide it first to move it or to change its level.
  if (w == nullptr || w->level != 0) return -1;
  // -1 centres the window: 40 columns on a screen of 80 start at (80 - 40) / 2 = 20. Other
  // negative positions are taken as they are and hang over the edge.
  if (column == -1) column = (L.columns - w->width) / 2;
  if (row == -1) row = (L.rows - w->height) / 2;
  w->left = column;
  w->top = row;
  w->right = column + w->width - 1;
  w->bottom = row + w->height - 1;
  int size = static_cast<int>(L.stack.size());
  // Level 1 or less puts the window in front, and a level past the end puts it at the back. The
  // index is one less than the level.
  int index = std::clamp(level, 1, size + 1) - 1;
  L.stack.insert(L.stack.begin() + index, w->id);
  // Inserting moves the windows behind it back by one, so the levels are numbered again from the
  // stack. The new window's level must be set before redraw, which skips level 0.
  for (size_t i = 0; i < L.stack.size(); ++i) L.windows[L.stack[i]]->level = static_cast<int>(i) + 1;
  recompute_owners();
  redraw_all(*w);
  present();
  return 0;
}

int window_hide(int window) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "window_hide");
  if (w == nullptr || w->level == 0) return -1;
  // A level other than 0 means the id is in the stack, so the search always finds it.
  L.stack.erase(std::find(L.stack.begin(), L.stack.end(), w->id));
  w->level = 0;
  for (size_t i = 0; i < L.stack.size(); ++i) L.windows[L.stack[i]]->level = static_cast<int>(i) + 1;
  // The window is out of the stack by now, so the map names whatever lies beneath it.
  recompute_owners();
  // Only the rectangle the window covered can have changed, so the rest of the screen is left
  // alone. Its position is still that of the last window_show.
  int x0 = std::max(w->left, 0), x1 = std::min(w->right, L.columns - 1);
  int y0 = std::max(w->top, 0), y1 = std::min(w->bottom, L.rows - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int id = L.owner[static_cast<size_t>(y) * L.columns + x];
      if (id == 0) {
        L.terminal.screen->set_cell(x, y, L.base);
      } else {
        const WindowRecord& o = *L.windows[id];
        // The owner's cell is found from the screen position less the owner's corner. The map
        // gives a window only cells inside its rectangle, so the index is in range.
        L.terminal.screen->set_cell(x, y, o.cells[static_cast<size_t>(y - o.top) * o.width + (x - o.left)]);
      }
    }
  }
  present();
  return 0;
}

/// The characters of a text to be written. Most texts written are short and
/// plain (the busy indicator, the memory figure, progress texts, written
/// thousands of times a second while modules are read): they are taken as
/// they stand, with no string made for them.
class TextChars {
 public:
  explicit TextChars(const char* text) {
    size_t n = 0;
    // Stops at the end of the text, at the first byte beyond ASCII, or after 96 characters.
    while (n < kShort && text[n] != '\0' && static_cast<unsigned char>(text[n]) < 0x80) {
      short_[n] = static_cast<unsigned char>(text[n]);
      ++n;
    }
    // After 96 plain characters the next byte is looked at too, so a text of exactly 96 still
    // takes the short way. In the other cases the whole text is decoded from its start.
    if (text[n] == '\0') {
      data_ = short_;
      size_ = n;
    } else {
      decoded_ = decode_text(text);
      data_ = decoded_.data();
      size_ = decoded_.size();
    }
  }
  // data_ points into the object's own array or string, so a copied object would point into the
  // first one.
  TextChars(const TextChars&) = delete;
  TextChars& operator=(const TextChars&) = delete;
  const char32_t* begin() const { return data_; }
  const char32_t* end() const { return data_ + size_; }
  int size() const { return static_cast<int>(size_); }
  char32_t operator[](size_t i) const { return data_[i]; }

 private:
  // Sets how much of the object lies on the stack, at four bytes a character; it does not limit
  // the length of a text.
  static constexpr size_t kShort = 96;
  char32_t short_[kShort];
  std::u32string decoded_;
  const char32_t* data_ = nullptr;
  size_t size_ = 0;
};

/// Where a text is written in a window's row: the column it starts at and
/// the columns [first, end) of the window it covers; false when the row is
/// outside the window.
bool text_place(const WindowRecord& w, int length, int* column, int* row, int* first, int* end) {
  // A text wider than the window starts at its first column.
  if (*column == -1) *column = std::max(0, (w.width - length) / 2);
  // Only -1 centres the row; other rows outside the window fail below, while columns are clipped.
  // At width 80, column 70 and length 20 give [70, 80).
  if (*row == -1) *row = (w.height - 1) / 2;
  if (*row < 0 || *row >= w.height) return false;
  *first = std::max(*column, 0);
  *end = std::min(*column + length, w.width);
  return true;
}

int window_write_text(int window, int column, int row, int foreground, int background, const char* text) {
  WindowRecord* w = find_window(window, "window_write_text");
  if (w == nullptr || text == nullptr) return -1;
  const TextChars chars(text);
  int first = 0;
  int end = 0;
  // A row outside the window fails, but a text cut off at the sides, even entirely, still returns
  // 0. Positions count from the window's edge, not from its inner area.
  if (!text_place(*w, chars.size(), &column, &row, &first, &end)) return -1;
  // The colours are taken as given; unlike in the virtual window's functions, -1 does not mean the
  // remembered ones here.
  int attr = attribute(foreground, background);
  // A negative column drops the start of the text: at column -5 the first cell shows character 0 -
  // (-5) = 5.
  for (int c = first; c < end; ++c)
    w->cells[static_cast<size_t>(row) * w->width + c] = make_cell(chars[static_cast<size_t>(c - column)], attr);
  redraw(*w, first, row, end, row + 1);
  present();
  return 0;
}

// Places the text by the same rules as window_write_text, so true means that writing it would
// change no cell. A text clipped away entirely counts as held.
bool window_holds_text(int window, int column, int row, int foreground, int background, const char* text) {
  WindowRecord* w = find_window(window, "window_holds_text");
  if (w == nullptr || text == nullptr) return false;
  const TextChars chars(text);
  int first = 0;
  int end = 0;
  if (!text_place(*w, chars.size(), &column, &row, &first, &end)) return false;
  int attr = attribute(foreground, background);
  for (int c = first; c < end; ++c)
    if (!(w->cells[static_cast<size_t>(row) * w->width + c] == make_cell(chars[static_cast<size_t>(c - column)], attr)))
      return false;
  return true;
}

int window_write_char(int window, int column, int row, int foreground, int background, int character) {
  WindowRecord* w = find_window(window, "window_write_char");
  if (w == nullptr) return -1;
  if (column == -1) column = (w->width - 1) / 2;
  if (row == -1) row = (w->height - 1) / 2;
  // Tested after centring, and against the whole window, so a character may be put on the border.
  if (column < 0 || row < 0 || column >= w->width || row >= w->height) return -1;
  w->cells[static_cast<size_t>(row) * w->width + column] =
      make_cell(cell_character(character), attribute(foreground, background));
  redraw(*w, column, row, column + 1, row + 1);
  present();
  return 0;
}

int window_printf(int window, int column, int row, int foreground, int background, const char* format, ...) {
  char buffer[kFormatLimit + 1];
  va_list args;
  va_start(args, format);
  int ok = format_into(buffer, format, args);
  // Ends the argument list before either return, as va_start requires.
  va_end(args);
  if (ok != 0) return -1;
  return window_write_text(window, column, row, foreground, background, buffer);
}

int window_scroll(int window, int n, int foreground, int background) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "window_scroll");
  if (w == nullptr) return -1;
  // With a virtual window attached the view moves instead of the cells, and the result is the new
  // top row after clamping. Otherwise the cells themselves move and the result is 0.
  if (w->vwindow != 0 && L.vwindows[w->vwindow] != nullptr) {
    VirtualRecord& v = *L.vwindows[w->vwindow];
    v.view_row += n;
    clamp_view(*w, v);
    copy_view(*w, v);
    present();
    return v.view_row;
  }
  if (foreground == -1) foreground = w->colours != nullptr ? w->colours->fg : 7;
  if (background == -1) background = w->colours != nullptr ? w->colours->bg : 0;
  Cell blank = make_cell(U' ', attribute(foreground, background));
  auto row_start = [w](int r) { return w->cells.begin() + static_cast<ptrdiff_t>(w->inner_y + r) * w->width + w->inner_x; };
  if (n > 0) {
    // Rows are taken from the top down when the text moves up, so each row is copied before it is
    // overwritten. With 5 rows and n = 2, rows 0 to 2 take rows 2 to 4, and rows 3 and 4 become
    // blank.
    for (int r = 0; r < w->inner_h; ++r) {
      if (r + n < w->inner_h)
        std::copy_n(row_start(r + n), w->inner_w, row_start(r));
      else
        std::fill_n(row_start(r), w->inner_w, blank);
    }
  } else if (n < 0) {
    // The other way round for a move down: starting at the bottom keeps the rows still to be
    // copied intact.
    for (int r = w->inner_h - 1; r >= 0; --r) {
      if (r + n >= 0)
        std::copy_n(row_start(r + n), w->inner_w, row_start(r));
      else
        std::fill_n(row_start(r), w->inner_w, blank);
    }
  }
  redraw(*w, w->inner_x, w->inner_y, w->inner_x + w->inner_w, w->inner_y + w->inner_h);
  present();
  return 0;
}

int window_scroll_columns(int window, int n) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "window_scroll_columns");
  // Sideways scrolling exists only as a move of the view, so a window without a virtual window is
  // refused.
  if (w == nullptr || w->vwindow == 0 || L.vwindows[w->vwindow] == nullptr) return -1;
  VirtualRecord& v = *L.vwindows[w->vwindow];
  v.view_column += n;
  clamp_view(*w, v);
  copy_view(*w, v);
  present();
  // The column actually reached, which may be less of a move than was asked for, or none.
  return v.view_column;
}

int window_border(int window, BorderRecord* border, int horizontal, int vertical, int foreground, int background) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "window_border");
  if (w == nullptr) return -1;
  // Kept like the colours in window_clear: -1 takes the value from the record, or single lines in
  // 7 on 0 when there is none, and the values used are written back.
  if (border != nullptr) w->border = border;
  BorderRecord* b = w->border;
  if (horizontal == -1) horizontal = b != nullptr ? b->horizontal : 'S';
  if (vertical == -1) vertical = b != nullptr ? b->vertical : 'S';
  if (foreground == -1) foreground = b != nullptr ? b->fg : 7;
  if (background == -1) background = b != nullptr ? b->bg : 0;
  if (b != nullptr) {
    b->horizontal = static_cast<char>(horizontal);
    b->vertical = static_cast<char>(vertical);
    b->fg = static_cast<int16_t>(foreground);
    b->bg = static_cast<int16_t>(background);
  }
  Frame f = frame_for(horizontal, vertical);
  int attr = attribute(foreground, background);
  int last_c = w->width - 1, last_r = w->height - 1;
  auto put = [w, attr](int c, int r, char32_t ch) { w->cells[static_cast<size_t>(r) * w->width + c] = make_cell(ch, attr); };
  // The lines leave out the corners, which are put last. In a window one column or one row wide
  // the corners share cells and the later one stays.
  for (int c = 1; c < last_c; ++c) {
    put(c, 0, f.h);
    put(c, last_r, f.h);
  }
  for (int r = 1; r < last_r; ++r) {
    put(0, r, f.v);
    put(last_c, r, f.v);
  }
  put(0, 0, f.tl);
  put(last_c, 0, f.tr);
  put(0, last_r, f.bl);
  put(last_c, last_r, f.br);
  // From here on clearing, scrolling, the view and the cursor keep inside the frame: an 80 by 25
  // window has an inner area of 78 by 23 starting at (1, 1).
  w->inner_x = std::min(1, w->width);
  w->inner_y = std::min(1, w->height);
  w->inner_w = std::max(0, w->width - 2);
  w->inner_h = std::max(0, w->height - 2);
  // The smaller inner area changes how far the view may go and where each virtual cell lands, so
  // the view is clamped and copied again.
  if (w->vwindow != 0 && L.vwindows[w->vwindow] != nullptr) {
    VirtualRecord& v = *L.vwindows[w->vwindow];
    clamp_view(*w, v);
    copy_view(*w, v);
  }
  redraw_all(*w);
  present();
  return 0;
}

int window_set_cursor(int window, int column, int row) {
  WindowRecord* w = find_window(window, "window_set_cursor");
  if (w == nullptr) return -1;
  w->cursor_column = column;
  w->cursor_row = row;
  // The position counts from the inner area: with left 10 and a border, column 5 is screen column
  // 10 + 1 + 5 = 16. A hidden window just remembers it.
  if (w->level != 0) place_cursor(w->left + w->inner_x + column, w->top + w->inner_y + row);
  return 0;
}

// ---- Virtual windows ----

int vwindow_create(int* handle, int columns, int rows) {
  Layer& L = ready();
  return create_record(L.vwindows, handle, columns, rows);
}

// The window that showed it keeps the cells last copied into it, but from then on scrolls its own
// cells.
void vwindow_destroy(int* handle) {
  if (handle == nullptr || *handle == 0) return;
  Layer& L = ready();
  VirtualRecord* v = find_vwindow(*handle, "vwindow_destroy");
  if (v == nullptr) {
    *handle = 0;
    return;
  }
  detach(*v);
  L.vwindows[v->id] = nullptr;
  *handle = 0;
  free_vwindow(v);
}

int vwindow_attach(int window, int vwindow, int column, int row) {
  Layer& L = ready();
  WindowRecord* w = find_window(window, "vwindow_attach");
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_attach");
  // Both ids are looked up before this test, so each unknown one is logged.
  if (w == nullptr || v == nullptr) return -1;
  // One view each way: a window shows one virtual window, and a virtual
  // window is shown by one window.
  if (w->vwindow != 0 && w->vwindow != v->id && L.vwindows[w->vwindow] != nullptr) L.vwindows[w->vwindow]->window = 0;
  // Earlier partners are released before the new link is made; otherwise two records would name
  // the same partner, and a change would be copied to the wrong window.
  if (v->window != 0 && v->window != w->id && L.windows[v->window] != nullptr) L.windows[v->window]->vwindow = 0;
  w->vwindow = v->id;
  v->window = w->id;
  v->view_column = column;
  v->view_row = row;
  // The position asked for is brought into range, so a caller may pass a large row to show the
  // end.
  clamp_view(*w, *v);
  copy_view(*w, *v);
  present();
  return 0;
}

int vwindow_clear(int vwindow, ColourPair* colours, int foreground, int background, int character) {
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_clear");
  if (v == nullptr) return -1;
  return vwindow_fill(vwindow, colours, 0, 0, v->width, v->height, foreground, background, character);
}

// The end column and row are not part of the area. The colour record is read for this call but,
// unlike in window_clear, neither kept nor changed.
int vwindow_fill(int vwindow, ColourPair* colours, int first_column, int first_row, int end_column, int end_row,
                 int foreground, int background, int character) {
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_fill");
  if (v == nullptr) return -1;
  if (foreground == -1) foreground = colours != nullptr ? colours->fg : v->fg;
  if (background == -1) background = colours != nullptr ? colours->bg : v->bg;
  // Remembered even when the area turns out empty, so a fill also sets the colours later writes
  // use for -1.
  v->fg = static_cast<int16_t>(foreground);
  v->bg = static_cast<int16_t>(background);
  int c0 = std::max(first_column, 0), r0 = std::max(first_row, 0);
  int c1 = std::min(end_column, v->width), r1 = std::min(end_row, v->height);
  if (c0 >= c1 || r0 >= r1) return 0;
  Cell blank = make_cell(character == -1 ? U' ' : cell_character(character), attribute(foreground, background));
  for (int r = r0; r < r1; ++r)
    std::fill_n(v->cells.begin() + static_cast<ptrdiff_t>(r) * v->width + c0, c1 - c0, blank);
  vwindow_changed(*v, c0, r0, c1, r1);
  return 0;
}

int vwindow_write_char(int vwindow, int column, int row, int foreground, int background, int character) {
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_write_char");
  if (v == nullptr) return -1;
  if (column == -1) column = (v->width - 1) / 2;
  if (row == -1) row = (v->height - 1) / 2;
  if (column < 0 || row < 0 || column >= v->width || row >= v->height) return -1;
  if (foreground == -1) foreground = v->fg;
  if (background == -1) background = v->bg;
  v->cells[static_cast<size_t>(row) * v->width + column] =
      make_cell(cell_character(character), attribute(foreground, background));
  vwindow_changed(*v, column, row, column + 1, row + 1);
  return 0;
}

int vwindow_write_text(int vwindow, int column, int row, int foreground, int background, const char* text) {
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_write_text");
  if (v == nullptr || text == nullptr) return -1;
  // There is no centring here: -1 for the column or row is an error, unlike in window_write_text.
  if (row < 0 || row >= v->height || column < 0) return -1;
  if (foreground == -1) foreground = v->fg;
  if (background == -1) background = v->bg;
  const TextChars chars(text);
  int attr = attribute(foreground, background);
  int c = column;
  int result = 0;
  for (char32_t ch : chars) {
    // The part that fits is still written and shown although the result is -1: "abc" at column 8
    // of 10 leaves "ab".
    if (c >= v->width) {
      result = -1;  // the rest would fall beyond the last column
      break;
    }
    v->cells[static_cast<size_t>(row) * v->width + c] = make_cell(ch, attr);
    ++c;
  }
  // c stands one past the last cell written, so just the touched cells are copied. When nothing
  // was written the range is empty.
  vwindow_changed(*v, column, row, c, row + 1);
  return result;
}

int vwindow_printf(int vwindow, int column, int row, int foreground, int background, const char* format, ...) {
  char buffer[kFormatLimit + 1];
  va_list args;
  va_start(args, format);
  int ok = format_into(buffer, format, args);
  va_end(args);
  if (ok != 0) return -1;
  return vwindow_write_text(vwindow, column, row, foreground, background, buffer);
}

bool vwindow_row_text(int vwindow, int row, std::string* text) {
  // Emptied before the id and row are checked, so a failure does not leave old text behind.
  text->clear();
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_row_text");
  if (v == nullptr || row < 0 || row >= v->height) return false;
  const Cell* cells = v->cells.data() + static_cast<size_t>(row) * v->width;
  // Takes the full width, so blanks at the end of the row are kept. Cells never written hold
  // character 0, which goes through display_character rather than into the string as a zero byte.
  for (int c = 0; c < v->width; ++c) {
    char32_t ch = cells[c].ch;
    if (ch < 0x80 && ch != 0)
      text->push_back(static_cast<char>(ch));
    else
      append_utf8(display_character(ch), text);
  }
  return true;
}

int vwindow_set_cursor(int vwindow, int column, int row) {
  Layer& L = ready();
  VirtualRecord* v = find_vwindow(vwindow, "vwindow_set_cursor");
  if (v == nullptr) return -1;
  v->cursor_column = column;
  v->cursor_row = row;
  // From here on 0 means the position was remembered, whether or not the cursor could be placed.
  // If the window is missing or hidden, or the cell is out of view, the cursor on the screen stays
  // where it was.
  if (v->window == 0 || L.windows[v->window] == nullptr) return 0;
  const WindowRecord& w = *L.windows[v->window];
  if (w.level == 0) return 0;
  // With the view at column 10, virtual column 12 is inner column 2.
  int c = column - v->view_column, r = row - v->view_row;
  if (c < 0 || r < 0 || c >= w.inner_w || r >= w.inner_h) return 0;
  place_cursor(w.left + w.inner_x + c, w.top + w.inner_y + r);
  return 0;
}

// ---- Keyboard ----

int key_read(int* scan) {
  Layer& L = ready();
  present();
  // A loop, because fetch may bring a mouse report or a key that was not kept. Keys buffered
  // before the input ended are still handed out first.
  while (L.keys.empty()) {
    if (L.input_ended) {
      // Only the way out reads on after the end: every wait is answered.
      if (scan != nullptr) *scan = 28;
      return 13;
    }
    fetch(true);
  }
  PcKey key = L.keys.front();
  L.keys.pop_front();
  // Follows the key being read, not the newest one typed, so key_shift_state fits the key the
  // caller has just got.
  L.last_shift = key.shift;
  if (scan != nullptr) *scan = key.scan;
  return key.character;
}

int key_waiting(int* character, int* scan) {
  Layer& L = ready();
  // Works through waiting events until a key is buffered or nothing is left, so mouse reports
  // reach the handler even when the program only polls.
  while (L.keys.empty() && !L.input_ended && fetch(false)) {
  }
  if (L.keys.empty()) return 0;
  // The key is looked at but stays in the buffer; key_read takes it.
  if (character != nullptr) *character = L.keys.front().character;
  if (scan != nullptr) *scan = L.keys.front().scan;
  return 1;
}

int key_flush() {
  Layer& L = ready();
  // The result counts the buffered keys and those still in the input, but not mouse reports.
  int count = static_cast<int>(L.keys.size());
  L.keys.clear();
  // Keys typed but not yet taken go too; mouse reports with them.
  for (;;) {
    InputEvent e = L.terminal.keyboard->next_event(false);
    if (e.kind == InputEvent::Kind::key) {
      // Passed through take_key and then thrown away, so that a discarded Insert still switches
      // the insert state.
      take_key(e.key);
      L.keys.clear();
      ++count;
    } else if (e.kind != InputEvent::Kind::mouse) {
      break;
    }
  }
  return count;
}

void key_push(int where, int character, int scan) {
  Layer& L = ready();
  PcKey key{character, scan, false};
  // 0 puts the key before the waiting ones, any other value behind them. A full buffer drops it
  // silently in both cases, and a pushed Insert does not switch the state.
  if (where == 0) {
    if (static_cast<int>(L.keys.size()) < kKeyBufferSize) L.keys.push_front(key);
    return;
  }
  // Behind the keys already typed: take those in first.
  while (static_cast<int>(L.keys.size()) < kKeyBufferSize) {
    InputEvent e = L.terminal.keyboard->next_event(false);
    if (e.kind == InputEvent::Kind::key)
      take_key(e.key);
    else if (e.kind == InputEvent::Kind::mouse)
      dispatch_mouse(e.mouse);
    else
      break;
  }
  // The keys taken in just now may have filled the buffer, so the room is tested again.
  if (static_cast<int>(L.keys.size()) < kKeyBufferSize) L.keys.push_back(key);
}

// Knows two bits: 0x01 when the last key read came with Shift, and 0x80 while insert is on. Other
// bits in the mask give 0.
int key_shift_state(int mask) {
  Layer& L = ready();
  int bits = (L.last_shift ? 0x01 : 0) | (L.insert_on ? 0x80 : 0);
  return bits & mask;
}

void key_set_insert_state(int on) { ready().insert_on = on != 0; }

// ---- Mouse ----

int mouse_present() { return ready().terminal.mouse->reset(); }

void mouse_pointer(int hide) { ready().terminal.mouse->show_pointer(hide == 0); }

// Results: 0 done, 5 nothing to remove, -2 from the mouse reset, 4 a handler is already installed,
// -1 no handler given. To replace a handler, remove the old one first.
int mouse_install(MouseHandler handler, int event_mask, void* stack_area, int stack_size, int remove) {
  (void)stack_area;
  (void)stack_size;
  Layer& L = ready();
  if (remove != 0) {
    if (L.handler == nullptr) return 5;
    L.handler = nullptr;
    L.handler_mask = 0;
    L.terminal.mouse->enable_reports(false);
    return 0;
  }
  if (L.terminal.mouse->reset() == -2) return -2;
  if (L.handler != nullptr) return 4;
  if (handler == nullptr) return -1;
  L.handler = handler;
  L.handler_mask = event_mask;
  // Reports are switched on last, when the handler and its mask are in place to receive them.
  L.terminal.mouse->enable_reports(true);
  return 0;
}

// Takes the same units as the handler gets, 8 to a character cell.
void mouse_move(int x, int y) { ready().terminal.mouse->move_pointer(x, y); }

// ---- Sound and time ----

void speaker_tone(int hertz) { ready().terminal.speaker->tone(hertz); }

void delay_ticks(int ticks) {
  Layer& L = ready();
  // What was drawn so far is shown before the pause, so the user sees it during the wait. This
  // happens for zero or negative ticks too.
  present();
  if (ticks > 0) L.terminal.clock->sleep_ticks(ticks);
}

}  // namespace qx
