// The real terminal backend on ncursesw: full-screen mode entered and left
// as a pair, the 80x25 grid presented at the terminal's top-left corner by
// its differences, the 16 PC colours, and the input stream read as bytes
// and decoded through the key table.
#define NCURSES_WIDECHAR 1
#include "platform/real_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <string>

#include "foundation/stop_signals.h"
#include "platform/key_decoder.h"
#include "platform/text_encoding.h"

namespace qx {
namespace {

// State the signal-safe restore needs, outside any object.
volatile sig_atomic_t g_active = 0;
// Filled ahead by build_leave_sequence, so that terminal_restore needs no terminfo lookup and no
// allocation when it runs from a signal. It is a run of bytes with its own length, not a
// zero-terminated string.
char g_leave[512];
size_t g_leave_length = 0;
// The sequence that gives the terminal its own cursor style back, written
// on the way out only when a style was set.
char g_reset_style[64];
size_t g_reset_style_length = 0;
// Set after a cursor style has been written and cleared once it is undone; terminal_restore reads
// it to decide whether the reset is needed.
volatile sig_atomic_t g_style_set = 0;
// The terminal settings as they were before curses changed them; they mean something only while
// g_have_shell_modes is true.
termios g_shell_modes;
bool g_have_shell_modes = false;
// on_resize writes to the second end and wait_input polls the first, which turns the signal into
// something poll can wait for. Both are -1 until open has made the pipe, and close leaves it in
// place for the next open.
int g_resize_pipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;

// Mode 1000 asks for button reports and 1006 for the SGR form of them; kMouseOff takes them back
// in reverse order.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1000l";
// The terminal's title is saved on entering and given back on leaving.
constexpr const char* kTitleSave = "\x1b[22;0t";
constexpr const char* kTitleRestore = "\x1b[23;0t";
constexpr int kDefaultEscWaitMs = 100;

// Goes on after a short write and retries after an interrupting signal; another error ends it
// silently, as there is nowhere to report it. It uses nothing but write, because terminal_restore
// calls it from a signal.
void write_all(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void write_text(const char* text) { write_all(text, std::strlen(text)); }

/// A terminfo string capability, without its padding ("$<5>"), or "".
std::string capability(const char* name) {
  // tigetstr answers null for a capability the terminal lacks and -1 for a name that is not a
  // string capability; both become the empty string.
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        // Resumes at the ">", which the loop then steps over: "\x1b[H$<5>" becomes "\x1b[H". A
        // "$<" that is never closed is kept as ordinary text.
        p = close;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// A text that does not fit is left out whole, so the terminal never gets half a sequence; a
// shorter one after it may still be added.
void append_leave(const std::string& text) {
  if (g_leave_length + text.size() >= sizeof g_leave) return;
  std::memcpy(g_leave + g_leave_length, text.data(), text.size());
  g_leave_length += text.size();
}

// Runs as a signal handler, so it only sets the flag that present looks at and writes a byte to
// wake poll; the resizing itself is left to handle_resize. The pipe does not block, so a full one
// cannot hang the handler, and the bytes already in it wake the wait anyway. errno is put back for
// the code that was interrupted.
void on_resize(int) {
  int saved = errno;
  g_resized = 1;
  if (g_resize_pipe[1] >= 0) {
    char byte = 'r';
    ssize_t ignored = ::write(g_resize_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

/// Curses colour numbers of the PC palette's dark colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

/// A box-drawing character as plain ASCII, for a display without UTF-8.
char ascii_line_character(char32_t ch) {
  // Light, double and heavy straight lines keep their direction; corners, tees and the other box
  // characters become "+". For example 0x2550 gives "-" and 0x2554 gives "+". Block elements
  // become "#", and whatever is outside both ranges "?".
  if (ch >= 0x2500 && ch <= 0x257F) {
    if (ch == 0x2500 || ch == 0x2550 || ch == 0x2501) return '-';
    if (ch == 0x2502 || ch == 0x2551 || ch == 0x2503) return '|';
    return '+';
  }
  if (ch >= 0x2580 && ch <= 0x259F) return '#';
  return '?';
}

class RealClock final : public Clock {
 public:
  void sleep_ticks(int ticks) override {
    // The variable counts as set whatever its value, even an empty one, and is looked up on each
    // call.
    if (ticks <= 0 || std::getenv("QXNODELAY") != nullptr) return;
    // There are 18.2 ticks to the second, so 36 ticks are about 1.978 seconds, split into 1 second
    // and some 978 million nanoseconds.
    double seconds = ticks / 18.2;
    timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    // An interrupted nanosleep puts the time still left into ts, so calling it again completes the
    // same pause instead of starting a new one.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

// One object serves as screen, keyboard, mouse and speaker. Drawing calls change only grid_ and
// the wanted cursor; present compares them with what was last shown and sends the difference.
// Input runs the other way: wait_input appends raw bytes to input_ and next_event takes decoded
// events from its front.
class RealTerminal final : public TextScreen, public Keyboard, public Mouse, public Speaker {
 public:
  // decoder_ is a copy of the built-in decoder, because add_terminal_keys extends it with this
  // terminal's sequences and the shared one must stay as it is.
  RealTerminal() : decoder_(builtin_key_decoder()) {
    for (Cell& c : grid_) c = make_cell(U' ', 0x07);
    const char* wait = std::getenv("ESCDELAY");
    if (wait != nullptr) {
      int ms = std::atoi(wait);
      // The wait is in milliseconds; a value outside 0 to 5000 leaves the default of 100 in force.
      if (ms >= 0 && ms <= 5000) esc_wait_ms_ = ms;
    }
  }

  Terminal terminal() {
    Terminal t;
    t.screen = this;
    t.keyboard = this;
    t.mouse = this;
    t.speaker = this;
    t.clock = &clock_;
    return t;
  }

  bool open(std::string* message) override;
  void close() override;
  bool is_open() const override { return open_; }
  void suspend() override;
  void resume() override;
  int columns() const override { return kScreenColumns; }
  int rows() const override { return kScreenRows; }
  Cell cell(int column, int row) const override {
    if (!inside(column, row)) return make_cell(U' ', 0x07);
    return grid_[row * kScreenColumns + column];
  }
  // Positions outside the grid are ignored. Writing the value a cell already has leaves its row
  // clean, so repeated identical drawing costs present nothing.
  void set_cell(int column, int row, Cell cell) override {
    if (!inside(column, row)) return;
    Cell& slot = grid_[row * kScreenColumns + column];
    if (slot == cell) return;
    slot = cell;
    dirty_[row] = true;
    any_dirty_ = true;
  }
  void set_cursor(int column, int row) override {
    cursor_column_ = column;
    cursor_row_ = row;
  }
  void show_cursor(bool visible) override { cursor_visible_ = visible; }
  void set_cursor_shape(CursorShape shape) override { cursor_shape_ = shape; }
  void set_blink(bool on) override {
    // Blinking changes how the top attribute bit of each cell is read, so the grid must be drawn
    // again in full although no cell has changed.
    if (blink_ != on) {
      blink_ = on;
      shown_valid_ = false;
    }
  }
  bool has_colours() const override { return colour_mode_ != ColourMode::mono; }
  void present() override;

  InputEvent next_event(bool wait) override;

  int reset() override;
  void enable_reports(bool on) override {
    // Remembered even while the screen is closed or suspended; open and resume then switch the
    // reports on.
    reports_ = on;
    if (open_ && g_active) write_text(on ? kMouseOn : kMouseOff);
  }
  // The terminal draws its own pointer; there is nothing to show or move.
  void show_pointer(bool) override {}
  void move_pointer(int, int) override {}

  // The pitch is not used beyond telling sound from silence (0 or less). In full-screen mode
  // curses gives the signal; outside it the bell byte is written, and only to a terminal, so that
  // redirected output stays free of it.
  void tone(int hertz) override {
    if (hertz <= 0) return;
    if (open_ && g_active)
      beep();
    else if (isatty(STDOUT_FILENO))
      write_text("\a");
  }

 private:
  enum class ColourMode { mono, eight, sixteen };
  enum class Wait { data, timeout, resized, end };

  static bool inside(int column, int row) {
    return column >= 0 && row >= 0 && column < kScreenColumns && row < kScreenRows;
  }
  void draw_cell(int column, int row, Cell cell);
  void colour_of(int attr, attr_t* attrs, short* pair);
  short pair_for(int fg, int bg);
  void handle_resize();
  void present_notice();
  void present_title();
  void present_shape();
  /// Gives the terminal its own cursor back, where a shape was set.
  void leave_shape();
  void enter_utf8_locale();
  bool set_up_screen(std::string* message);
  void add_terminal_keys();
  void build_leave_sequence();
  Wait wait_input(int timeout_ms);

  RealClock clock_;
  KeyDecoder decoder_;
  // The screen as the program wants it. It is kept through resizes, suspension and closing, so it
  // can be drawn again at any time.
  Cell grid_[kScreenColumns * kScreenRows];
  // The cells as last handed to curses, to be compared with grid_ only while shown_valid_ is true.
  Cell shown_[kScreenColumns * kScreenRows];
  bool shown_valid_ = false;  // false: every cell is drawn again
  TerminalLayout layout_;
  int terminal_columns_ = kScreenColumns;
  int terminal_rows_ = kScreenRows;
  std::string shown_title_;
  bool title_saved_ = false;
  // Input bytes read while the terminal was too small: their keys wait for
  // the screen, their mouse reports point at nothing and are dropped.
  size_t unseen_bytes_ = 0;
  bool dirty_[kScreenRows] = {};
  bool any_dirty_ = false;
  int shown_cursor_column_ = -1;
  int shown_cursor_row_ = -1;
  bool open_ = false;
  bool suspended_ = false;
  // Created by the first successful open and kept over close; a later open sees that it is not
  // null and only returns to the saved modes.
  SCREEN* screen_ = nullptr;
  bool utf8_ = true;
  std::string saved_locale_;
  ColourMode colour_mode_ = ColourMode::mono;
  // Curses pair for each colour combination, indexed by foreground * 16 + background. 0 means not
  // made yet, which works because pair 0 is the curses default and next_pair_ starts at 1.
  short pair_of_[256] = {};
  int next_pair_ = 1;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
  bool cursor_visible_ = true;
  int cursor_state_ = -1;  // what curs_set was last given
  CursorShape cursor_shape_ = CursorShape::standard;
  CursorShape shown_shape_ = CursorShape::standard;
  // The terminal's sequences for a cursor style and back to its own; empty
  // when it declares none.
  std::string set_style_;
  std::string reset_style_;
  bool blink_ = false;
  bool reports_ = false;
  // Never cleared again: after the end of input next_event first empties input_ and then keeps
  // answering with the end event.
  bool ended_ = false;
  std::string input_;
  int esc_wait_ms_ = kDefaultEscWaitMs;
  struct sigaction old_winch_ {};
};

// Returns true at once if already open. The steps have an order: the size is checked before curses
// takes over the screen, the locale is set before curses starts, and the resize handler comes in
// before g_active lets terminal_restore act. The failures after the locale change put the old
// locale back.
bool RealTerminal::open(std::string* message) {
  if (open_) return true;
  if (!isatty(STDOUT_FILENO)) {
    if (message != nullptr) *message = "Window mode needs a terminal, and standard output is not one.";
    return false;
  }
  // A size that cannot be read, or reads as zero, does not refuse the terminal here; COLS and
  // LINES are checked later instead.
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
      !terminal_size_fits(ws.ws_col, ws.ws_row, message))
    return false;

  enter_utf8_locale();
  if (screen_ == nullptr) {
    if (!set_up_screen(message)) {
      std::setlocale(LC_CTYPE, saved_locale_.c_str());
      return false;
    }
  } else {
    // Back after a close: the terminal was set up once already.
    reset_prog_mode();
    if (!terminal_size_fits(COLS, LINES, message)) {
      // Undoes the reset_prog_mode above, so a refused open leaves the terminal in its ordinary
      // mode.
      endwin();
      std::setlocale(LC_CTYPE, saved_locale_.c_str());
      return false;
    }
  }

  if (g_resize_pipe[0] < 0 && pipe2(g_resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_resize_pipe[0] = g_resize_pipe[1] = -1;
  struct sigaction winch {};
  winch.sa_handler = on_resize;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &old_winch_);

  // close and open may alternate many times, but the exit and signal hooks are wanted once in the
  // process; terminal_restore does nothing while g_active is 0.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(terminal_restore);
    set_terminal_restore_on_signal(terminal_restore);
  }
  g_active = 1;
  open_ = true;
  suspended_ = false;
  if (!title_saved_) {
    write_text(kTitleSave);
    title_saved_ = true;
  }
  erase();
  // Makes the next refresh clear and repaint the real screen rather than rely on what curses
  // believes is there.
  clearok(curscr, TRUE);
  shown_valid_ = false;
  // -1 equals neither 0 nor 1, so the next present calls curs_set whichever state is wanted.
  cursor_state_ = -1;
  if (reports_) write_text(kMouseOn);
  handle_resize();
  // handle_resize presents too, but it returns early where the size cannot be read; this call
  // makes sure of a first picture.
  present();
  return true;
}

// Tries the user's own locale, then C.UTF-8. If neither gives UTF-8, the user's locale is chosen
// again and utf8_ stays false, which makes draw_cell use ASCII lines.
void RealTerminal::enter_utf8_locale() {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  // Copied into a string because the text setlocale returns may be overwritten by the next call.
  saved_locale_ = before != nullptr ? before : "C";
  std::setlocale(LC_CTYPE, "");
  if (!locale_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  utf8_ = locale_is_utf8();
  if (!utf8_) std::setlocale(LC_CTYPE, "");
}

// Needs the locale already set. Failures after newterm end and delete the curses screen and set
// screen_ to null, so a later open starts from the beginning. The cursor check comes after
// set_term because the capabilities are those of the current terminal.
bool RealTerminal::set_up_screen(std::string* message) {
  // Must come before newterm, which already changes the modes; terminal_restore gives these back.
  g_have_shell_modes = tcgetattr(STDOUT_FILENO, &g_shell_modes) == 0;
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    if (message != nullptr) {
      const char* term = std::getenv("TERM");
      *message = std::string("Window mode cannot drive the terminal type \"") + (term != nullptr ? term : "") + "\".";
    }
    return false;
  }
  set_term(screen_);
  // Window mode places the cursor where it draws; a terminal that cannot
  // (TERM=dumb, a printing terminal) would show nothing.
  if (capability("cup").empty()) {
    if (message != nullptr) {
      const char* term = std::getenv("TERM");
      *message = std::string("The terminal type \"") + (term != nullptr ? term : "") +
                 "\" cannot place the cursor; window mode needs one that can.";
    }
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  if (!terminal_size_fits(COLS, LINES, message)) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Curses must not interpret keys: the input is read directly by wait_input and decoded through
  // decoder_.
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // Ctrl+C stays the interrupt that ends the program; Ctrl+Z, Ctrl+\ and
  // Ctrl+V are keys.
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) == 0) {
    // raw() switched off signal characters altogether. ISIG brings them back, and with quit and
    // suspend disabled just byte 3 still raises a signal; Ctrl+Z then arrives as plain byte 26.
    modes.c_lflag |= ISIG;
    modes.c_lflag &= static_cast<tcflag_t>(~IEXTEN);
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
    // Saves the adjusted modes as the program's own. Without it, reset_prog_mode in open and
    // resume would bring back the modes from before these changes.
    def_prog_mode();
  }
  if (has_colors()) {
    start_color();
    colour_mode_ = COLORS >= 16 ? ColourMode::sixteen : ColourMode::eight;
  } else {
    colour_mode_ = ColourMode::mono;
  }
  add_terminal_keys();
  build_leave_sequence();
  return true;
}

// Collects the way out in the order it is to be written: mouse reports off, plain attributes,
// normal cursor, back to the ordinary screen, and the old title last.
void RealTerminal::build_leave_sequence() {
  g_leave_length = 0;
  // Both or neither: a style set is always undone.
  set_style_ = capability("Ss");
  reset_style_ = capability("Se");
  // An empty set_style_ makes present_shape do nothing, so a style that could not be undone is
  // never set. The same holds below for a reset too long for its buffer.
  if (reset_style_.empty()) set_style_.clear();
  g_reset_style_length = 0;
  if (reset_style_.size() < sizeof g_reset_style) {
    std::memcpy(g_reset_style, reset_style_.data(), reset_style_.size());
    g_reset_style_length = reset_style_.size();
  } else {
    set_style_.clear();
  }
  append_leave(kMouseOff);
  append_leave(capability("sgr0"));
  append_leave(capability("cnorm"));
  append_leave(capability("rmcup"));
  append_leave(kTitleRestore);
}

void RealTerminal::add_terminal_keys() {
  // The terminal's own declared sequences join the table; a terminal whose
  // Backspace sends Ctrl+H thus gets Backspace for it.
  for (const KeyCapability& cap : KeyDecoder::capabilities()) {
    std::string sequence = capability(cap.name);
    if (!sequence.empty()) decoder_.add_sequence(sequence, cap.key);
  }
}

// A suspended screen has already been left, so only the title, the resize handler and the locale
// remain to be put back. With g_active at 0 the exit hook then finds nothing to do. screen_ stays
// for the next open.
void RealTerminal::close() {
  if (!open_) return;
  sigaction(SIGWINCH, &old_winch_, nullptr);
  if (g_active && !suspended_) {
    write_text(kMouseOff);
    leave_shape();
    curs_set(1);
    endwin();
  }
  if (title_saved_) {
    write_text(kTitleRestore);
    title_saved_ = false;
    shown_title_.clear();
  }
  g_active = 0;
  suspended_ = false;
  open_ = false;
  std::setlocale(LC_CTYPE, saved_locale_.c_str());
}

// Leaves the screen but keeps open_, the grid and the resize handler. set_cell still records
// changes meanwhile, and present returns without drawing until resume.
void RealTerminal::suspend() {
  if (!open_ || suspended_) return;
  if (g_active) {
    write_text(kMouseOff);
    leave_shape();
    curs_set(1);
    endwin();
  }
  g_active = 0;
  suspended_ = true;
}

void RealTerminal::resume() {
  if (!open_ || !suspended_) return;
  // Cleared first, along with setting g_active below, because handle_resize and present do nothing
  // on the screen while suspended.
  suspended_ = false;
  reset_prog_mode();
  g_active = 1;
  if (reports_) write_text(kMouseOn);
  cursor_state_ = -1;
  handle_resize();
  clearok(curscr, TRUE);
  shown_valid_ = false;
  present();
}

// Makes pairs on first use and returns -1 when no more can be had. Yellow on blue, fg 14 and bg 1,
// has index 225; its foreground is COLOR_YELLOW + 8 and its background COLOR_BLUE, since curses
// numbers the colours differently from the PC.
short RealTerminal::pair_for(int fg, int bg) {
  int index = fg * 16 + bg;
  if (pair_of_[index] != 0) return pair_of_[index];
  if (next_pair_ >= COLOR_PAIRS || next_pair_ > 32767) return -1;
  short fore = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
  short back = static_cast<short>(kCursesColour[bg & 7] + (bg >= 8 ? 8 : 0));
  if (init_pair(static_cast<short>(next_pair_), fore, back) == ERR) return -1;
  pair_of_[index] = static_cast<short>(next_pair_++);
  return pair_of_[index];
}

// Splits the attribute into foreground (low four bits) and background (high four): 0x1E is 14 on
// 1. Falls from sixteen colours to eight when pairs run out.
void RealTerminal::colour_of(int attr, attr_t* attrs, short* pair) {
  int fg = attr & 15;
  int bg = (attr >> 4) & 15;
  // With blinking on, the top bit no longer means a bright background, so 0x9F is shown on colour
  // 1 instead of 9.
  if (blink_) bg &= 7;
  *attrs = A_NORMAL;
  *pair = 0;
  if (colour_mode_ == ColourMode::sixteen) {
    short p = pair_for(fg, bg);
    if (p > 0) {
      *pair = p;
      return;
    }
  }
  if (colour_mode_ != ColourMode::mono) {
    // Eight colours (or no pairs left): bright colours show as their dark
    // twins, a bright foreground in bold.
    short p = pair_for(fg & 7, bg & 7);
    *pair = p > 0 ? p : 0;
    if (fg >= 8) *attrs |= A_BOLD;
    return;
  }
  // Without colours, black and dark grey backgrounds look normal and others are reversed: 0x70 is
  // reversed, 0x0F is just bold.
  if (bg != 0 && bg != 8) *attrs |= A_REVERSE;
  if (fg >= 8) *attrs |= A_BOLD;
}

// `row` is a row of the terminal, with the title row already taken off by present. Cells beyond
// the terminal's edge are skipped.
void RealTerminal::draw_cell(int column, int row, Cell cell) {
  if (row >= LINES || column >= COLS) return;
  char32_t ch = display_character(cell.ch);
  if (ch >= 0x80) {
    if (!utf8_)
      ch = static_cast<char32_t>(ascii_line_character(ch));
    else if (wcwidth(static_cast<wchar_t>(ch)) != 1)
      ch = U'?';  // one cell per character, whatever the font would do
  }
  wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
  attr_t attrs = A_NORMAL;
  short pair = 0;
  colour_of(cell.attr, &attrs, &pair);
  cchar_t c;
  setcchar(&c, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &c);
}

// Draws the difference between grid_ and shown_ into curses and refreshes once at the end.
void RealTerminal::present() {
  if (!open_ || suspended_ || !g_active) return;
  // handle_resize clears the flag before it calls present itself, so the nested call does not come
  // back here unless another signal arrives.
  if (g_resized) handle_resize();
  if (layout_.fit == TerminalLayout::Fit::too_small) {
    present_notice();
    return;
  }
  // The first grid row that the terminal shows. With 1, grid row 5 lands on terminal row 4, and
  // row 0 is not drawn but goes into the title.
  int first = layout_.first_row;
  int column = std::clamp(cursor_column_, 0, kScreenColumns - 1);
  int row = std::clamp(cursor_row_, 0, kScreenRows - 1);
  // The cursor shows only on a row the terminal has.
  int want = cursor_visible_ && row >= first ? 1 : 0;
  // Most calls change nothing on the screen (writes outside a view).
  if (shown_valid_ && !any_dirty_ && want == cursor_state_ && column == shown_cursor_column_ &&
      row == shown_cursor_row_) {
    present_shape();
    return;
  }
  // Has to stand before the loop, which clears dirty_[0].
  if (first > 0 && (!shown_valid_ || dirty_[0])) present_title();
  for (int r = 0; r < kScreenRows; ++r) {
    if (shown_valid_ && !dirty_[r]) continue;
    dirty_[r] = false;
    if (r < first) continue;
    for (int c = 0; c < kScreenColumns; ++c) {
      int i = r * kScreenColumns + c;
      // A dirty row may hold few real changes, so cells that already look right are passed over.
      if (shown_valid_ && grid_[i] == shown_[i]) continue;
      draw_cell(c, r - first, grid_[i]);
      shown_[i] = grid_[i];
    }
  }
  shown_valid_ = true;
  any_dirty_ = false;
  if (want != cursor_state_) {
    curs_set(want);
    cursor_state_ = want;
  }
  shown_cursor_column_ = column;
  shown_cursor_row_ = row;
  // Drawing has moved the curses cursor; it is put back so that the refresh leaves the real one at
  // the wanted place.
  if (row - first < LINES && column < COLS && row >= first) wmove(stdscr, row - first, column);
  wrefresh(stdscr);
  present_shape();
}

void RealTerminal::present_shape() {
  if (cursor_shape_ == shown_shape_ || set_style_.empty()) return;
  shown_shape_ = cursor_shape_;
  if (cursor_shape_ == CursorShape::standard) {
    write_text(reset_style_.c_str());
    g_style_set = 0;
    return;
  }
  // Styles 2 and 4: a steady block, a steady line under the character.
  write_text(tiparm(set_style_.c_str(), cursor_shape_ == CursorShape::block ? 2 : 4));
  g_style_set = 1;
}

// cursor_shape_ is left alone, so the next present sees a difference from shown_shape_ and sets
// the style again.
void RealTerminal::leave_shape() {
  if (shown_shape_ == CursorShape::standard) return;
  write_text(reset_style_.c_str());
  shown_shape_ = CursorShape::standard;
  g_style_set = 0;
}

// Written straight to the terminal, since the title is not part of the curses screen, and only
// when the text has changed.
void RealTerminal::present_title() {
  std::string title = terminal_title_text(grid_, kScreenColumns);
  if (title == shown_title_) return;
  shown_title_ = title;
  write_text("\x1b]2;");
  write_all(title.data(), title.size());
  write_text("\x07");
}

void RealTerminal::present_notice() {
  // The grid is kept; it is drawn again in full once the terminal fits.
  erase();
  std::string notice = terminal_too_small_notice(terminal_columns_, terminal_rows_);
  attr_t attrs = A_NORMAL;
  short pair = 0;
  colour_of(0x70, &attrs, &pair);
  attr_set(attrs, pair, nullptr);
  mvaddstr(0, 0, notice.c_str());
  attr_set(A_NORMAL, 0, nullptr);
  if (cursor_state_ != 0) {
    curs_set(0);
    cursor_state_ = 0;
  }
  // The notice has overwritten the picture, so shown_ no longer describes the screen.
  shown_valid_ = false;
  wrefresh(stdscr);
}

// The flag is cleared before the size is read; a signal that comes during the work sets it again
// and is not lost. An unreadable size leaves the old layout in force.
void RealTerminal::handle_resize() {
  g_resized = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  terminal_columns_ = ws.ws_col;
  terminal_rows_ = ws.ws_row;
  layout_ = terminal_layout(terminal_columns_, terminal_rows_);
  // Forgetting the title here makes present_title write it again when a layout without the title
  // row returns.
  if (layout_.fit != TerminalLayout::Fit::without_title) shown_title_.clear();
  if (open_ && !suspended_) {
    resizeterm(ws.ws_row, ws.ws_col);
    // Everything is drawn again: the grid at the top-left, blanks elsewhere.
    erase();
    clearok(curscr, TRUE);
    shown_valid_ = false;
    present();
  }
}

// Answers 2 where a mouse is expected and -2 otherwise. The terminal's own declaration is asked
// first, once curses is set up; after that the start of TERM decides, so "xterm-256color" matches
// "xterm".
int RealTerminal::reset() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -2;
  if (screen_ != nullptr && !capability("kmous").empty()) return 2;
  const char* term = std::getenv("TERM");
  if (term == nullptr) return -2;
  static const char* const kMouseTerminals[] = {"xterm", "screen", "tmux", "rxvt", "alacritty", "kitty",
                                                "foot",  "wezterm", "konsole", "gnome", "vte", "st-"};
  for (const char* name : kMouseTerminals)
    if (std::strncmp(term, name, std::strlen(name)) == 0) return 2;
  return -2;
}

// A negative timeout waits without limit, 0 only looks, and a positive one is the total in
// milliseconds. Bytes read are appended to input_; a resize is handled here and reported, so that
// the caller looks at the new layout.
RealTerminal::Wait RealTerminal::wait_input(int timeout_ms) {
  WaitingForInput waiting;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms > 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      // Recomputed on each round, so wake-ups do not lengthen the wait: after 40 of 100 ms, 60 are
      // left.
      left = spent >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent);
    }
    // A stop signal wakes the wait through its descriptor and ends the run.
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {stop_signal_wake_fd(), POLLIN, 0}, {g_resize_pipe[0], POLLIN, 0}};
    int count = g_resize_pipe[0] >= 0 ? 3 : 2;
    int ready = poll(fds, static_cast<nfds_t>(count), left);
    if (ready < 0) {
      if (errno == EINTR) {
        act_on_stop_signal();
        continue;
      }
      return Wait::end;
    }
    if (ready == 0) return Wait::timeout;
    if ((fds[1].revents & POLLIN) != 0) act_on_stop_signal();
    if (count == 3 && (fds[2].revents & POLLIN) != 0) {
      char drain[64];
      // Empties the pipe until the non-blocking read fails, so a burst of resizes is handled once.
      while (::read(g_resize_pipe[0], drain, sizeof drain) > 0) {
      }
      handle_resize();
      // If keys came together with the resize, they are read below instead.
      if ((fds[0].revents & POLLIN) == 0) return Wait::resized;
    }
    // A hang-up still goes on to read, which delivers bytes that are left before it reports the
    // end.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    if ((fds[0].revents & POLLNVAL) != 0) return Wait::end;
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      input_.append(buffer, static_cast<size_t>(n));
      return Wait::data;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Wait::end;  // end of file, or the terminal is gone
  }
}

// Decodes the front of input_ and reads more only when that is empty or cut short. With `wait`
// false and nothing there, the event is returned as it was constructed; an unfinished sequence is
// still given its short wait.
InputEvent RealTerminal::next_event(bool wait) {
  // Outside full-screen mode a key still comes one at a time, unechoed.
  termios saved{};
  bool restore = false;
  if ((!open_ || suspended_) && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios single = saved;
    single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    restore = tcsetattr(STDIN_FILENO, TCSANOW, &single) == 0;
    // Shows buffered output, such as a prompt, before the wait for a key.
    std::fflush(stdout);
  }
  InputEvent event;
  for (;;) {
    if (open_ && !suspended_ && layout_.fit == TerminalLayout::Fit::too_small && !ended_) {
      // Nothing is decoded while the screen cannot be seen: keys wait for
      // it, and act once it is drawn again.
      if (!wait) break;
      Wait got = wait_input(-1);
      if (got == Wait::end) ended_ = true;
      // Marks what has gathered so far as typed blind; the count shrinks as these bytes are used
      // up.
      unseen_bytes_ = input_.size();
      continue;
    }
    if (!input_.empty()) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(input_.data());
      bool more = !ended_;
      // Mouse reports are tried first, because they begin like key sequences. The key decoder is
      // asked only if nothing was used; a malformed report with bytes used is thrown away.
      MouseDecode m = decode_mouse_report(bytes, input_.size(), more);
      KeyDecode k;
      DecodeResult result = m.result;
      size_t used = m.used;
      if (m.result == DecodeResult::not_mine && m.used == 0) {
        k = decoder_.decode(bytes, input_.size(), more);
        result = k.result;
        used = k.used;
      }
      if (result == DecodeResult::partial) {
        Wait got = wait_input(esc_wait_ms_);
        if (got == Wait::end) ended_ = true;
        // New bytes mean decoding again from the start of input_, and a resize may mean that the
        // screen no longer fits.
        if (got == Wait::data || got == Wait::resized) continue;
        // The wait ran out: what has come is all there is.
        bytes = reinterpret_cast<const unsigned char*>(input_.data());
        m = decode_mouse_report(bytes, input_.size(), false);
        result = m.result;
        used = m.used;
        if (m.result == DecodeResult::not_mine && m.used == 0) {
          k = decoder_.decode(bytes, input_.size(), false);
          result = k.result;
          used = k.used;
        }
      }
      // At least one byte must go in each round, or the loop would meet the same bytes forever.
      if (used == 0) used = 1;
      if (used > input_.size()) used = input_.size();
      bool is_mouse = m.result == DecodeResult::complete;
      // Noted before the count is lowered: with 5 unseen bytes and 3 used, this event is unseen
      // and 2 remain.
      bool unseen = unseen_bytes_ > 0;
      unseen_bytes_ -= std::min(used, unseen_bytes_);
      input_.erase(0, used);
      if (result != DecodeResult::complete) continue;
      if (is_mouse) {
        if (unseen) continue;
        event.kind = InputEvent::Kind::mouse;
        event.mouse = m.report;
        // The report gives a row of the terminal; adding the hidden rows makes it a grid row, so
        // row 4 becomes 5 when the title row is not drawn.
        event.mouse.row += layout_.first_row;
      } else {
        event.kind = InputEvent::Kind::key;
        event.key = k.key;
      }
      break;
    }
    if (ended_) {
      event.kind = InputEvent::Kind::end;
      break;
    }
    Wait got = wait_input(wait ? -1 : 0);
    if (got == Wait::resized) continue;
    if (got == Wait::timeout) break;
    if (got == Wait::end) ended_ = true;
  }
  if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return event;
}

}  // namespace

// Both objects are built on the first call and last to the end of the program, so the pointers
// that `terminal` holds into `backend` stay valid.
Terminal& real_terminal() {
  static RealTerminal backend;
  static Terminal terminal = backend.terminal();
  return terminal;
}

void terminal_restore() {
  if (!g_active) return;
  // Cleared before anything is written, so a second call, such as the exit hook after a signal,
  // does nothing. The rest uses only the prepared buffers, write and tcsetattr, which POSIX allows
  // in a signal handler; curses is not called.
  g_active = 0;
  if (g_style_set) write_all(g_reset_style, g_reset_style_length);
  if (g_leave_length > 0) write_all(g_leave, g_leave_length);
  if (g_have_shell_modes) tcsetattr(STDOUT_FILENO, TCSANOW, &g_shell_modes);
}

}  // namespace qx
