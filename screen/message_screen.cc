// Message boxes, title and status lines and pending-message pages drawn with
// the window layer, installed into the message family on entering window mode.
#include "screen/message_screen.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

namespace {

constexpr int kBoxRows = 21;
constexpr int kBoxTextRows = 20;
constexpr int kPromptColumn = 50;
constexpr const char* kHitAnyKey = "Hit any key";
constexpr const char* kCollectingNote = "(Further messages about the sources are collected and shown together.)";
constexpr const char* kCollectedHead = "%d more messages about the sources:";
constexpr const char* kCollectedRest = "... and %d more";
constexpr const char* kCollectedInTrace = "All of them are in the trace file %s.";
constexpr const char* kCollectedNoTrace = "Run with -T to keep all of them in the trace file.";

/// Words of the messages about the program's own state, which always get
/// their box.
constexpr const char* kProgramStateWords[] = {"memory", "Memory", "Disk", "disk", "Cannot find", "Cannot read",
                                              "Unable to open", "file error"};

bool about_program_state(const char* text) {
  for (const char* word : kProgramStateWords)
    if (std::strstr(text, word) != nullptr) return true;
  return false;
}

/// A message as one row: line breaks and runs of blanks as one blank.
std::string one_row(const char* text) {
  std::string row;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p == '\n' || *p == '\t' || *p == '\r' ? ' ' : *p;
    if (c == ' ' && (row.empty() || row.back() == ' ')) continue;
    row += c;
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  if (row.size() > 70) row.resize(70);  // the box breaks longer rows
  return row;
}
/// The status line (progress, busy indicator, memory figure) changes
/// thousands of times a second while modules are read, and the title line
/// names each analysis error; the terminal is brought up to date with them
/// at most this often, and otherwise by the next screen update or before
/// the next wait for a key.
constexpr std::chrono::milliseconds kStatusInterval{40};

/// The time since an arbitrary start, read from a clock that costs next to
/// nothing (it is asked at every tick) and is good to a few milliseconds.
std::chrono::nanoseconds coarse_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class WindowMessages final : public MessageScreen {
 public:
  int title = 0;
  int status = 0;
  int spare = 0;
  int box = 0;
  bool box_failed = false;  // no room for the box: the title line serves
  ColourPair title_colours;
  ColourPair status_colours;
  std::chrono::nanoseconds lines_drawn{};  // last line write shown at once (coarse_now)

  void role_colours(int role, int* fg, int* bg) override {
    *fg = colour_table[role].foreground;
    *bg = colour_table[role].background;
  }

  // Collecting messages about the sources.
  bool collecting = false;
  bool first_shown = false;
  int collected_count = 0;
  std::vector<std::string> collected;  // the first ones, a row each
  int collected_fg = 15;
  int collected_bg = 0;

  void show_message(int fg, int bg, char* text) override {
    if (collecting && is_user_or_serious(fg, bg) && !about_program_state(text)) {
      if (first_shown) {
        ++collected_count;
        if (collected.size() < static_cast<size_t>(kBoxTextRows)) collected.push_back(one_row(text));
        collected_fg = fg;
        collected_bg = bg;
        return;
      }
      first_shown = true;
      std::string with_note = std::string(text) + "\n" + kCollectingNote;
      if (with_note.size() < static_cast<size_t>(kMessageBufferSize)) {
        show_box(fg, bg, with_note.data());
        return;
      }
    }
    show_box(fg, bg, text);
  }

  bool collects(const char* text) override {
    return collecting && first_shown && !about_program_state(text);
  }

  void show_collected() {
    if (collected_count == 0) return;
    // Head, the rows that fit the box and the message buffer with room kept
    // for the lines after them, what is left out, and where all of them are.
    const size_t room = kBoxTextRows - 3;
    const std::string where =
        Mtrace_file != nullptr ? Mformat(kCollectedInTrace, Mtrace_name) : std::string(kCollectedNoTrace);
    const size_t after = Mformat(kCollectedRest, collected_count).size() + where.size() + 2;
    std::string text = Mformat(kCollectedHead, collected_count);
    size_t shown = 0;
    for (; shown < collected.size() && shown < room; ++shown) {
      if (text.size() + 1 + collected[shown].size() + after >= static_cast<size_t>(kMessageBufferSize)) break;
      text += "\n" + collected[shown];
    }
    int left = collected_count - static_cast<int>(shown);
    if (left > 0) text += "\n" + Mformat(kCollectedRest, left);
    text += "\n" + where;
    // A trace file name too long for the buffer is cut with the rest.
    if (text.size() >= static_cast<size_t>(kMessageBufferSize)) text.resize(kMessageBufferSize - 1);
    show_box(collected_fg, collected_bg, text.data());
  }

  void reset_collecting() {
    collecting = false;
    first_shown = false;
    collected_count = 0;
    collected.clear();
  }

  static bool is_user_or_serious(int fg, int bg) {
    for (int role : {USER_messages, SERIOUS_messages})
      if (colour_table[role].foreground == fg && colour_table[role].background == bg) return true;
    return false;
  }

  void show_box(int fg, int bg, char* text) {
    if (box == 0 && !box_failed) {
      if (window_create(&box, 80, kBoxRows) < 0) {
        box = 0;
        box_failed = true;
        MDUMP("Insuff. memory - Mshow_message");
      }
    }
    int window = box_failed ? title : box;
    if (window == 0) return;
    int prompt_fg = bg == 0 ? 15 : bg == 15 ? 0 : fg;
    window_clear(window, nullptr, fg, bg, -1);
    std::vector<std::string> lines = split_message_lines(text);
    int shown = static_cast<int>(lines.size());
    if (shown > kBoxTextRows) shown = kBoxTextRows;
    for (int k = 0; k < shown; ++k) window_write_text(window, 1, k, fg, bg, lines[k].c_str());
    window_write_text(window, kPromptColumn, shown, prompt_fg, bg, kHitAnyKey);
    mouse_pointer(1);
    bool shown_now = window_show(window, 0, 24 - shown, 1) == 0;
    int scan = 0;
    Mgetkey(&scan);
    if (shown_now) window_hide(window);
    if (window == title) restore_title_after_box();
    mouse_pointer(0);
  }

  bool has_title() override { return title != 0; }
  bool has_status() override { return status != 0; }

  void title_clear() override { window_clear(title, &title_colours, -1, -1, -1); }

  void title_write(int column, const char* text, int role) override { line_write(title, column, text, role); }
  void status_write(int column, const char* text, int role) override { line_write(status, column, text, role); }

  void show_pending_pages(ListCell<char>* lines) override {
    int n = Mlength(lines);
    if (n > 23) n = 23;
    int window = 0;
    if (window_create(&window, 80, n + 2) < 0) return;
    const ColourRole& role = colour_table[USER_messages];
    window_clear(window, nullptr, role.foreground, role.background, -1);
    ListCell<char>* line = lines;
    while (line != nullptr) {
      int row = 0;
      for (; line != nullptr; line = line->next) {
        window_write_text(window, 0, row, role.foreground, role.background, line->data);
        if (row == n) {
          line = line->next;
          break;
        }
        ++row;
      }
      int last = row == n ? n : row - 1;
      window_write_text(window, kPromptColumn, last + 1, role.foreground, role.background, kHitAnyKey);
      window_show(window, 0, 23 - n, 1);
      int scan = 0;
      Mgetkey(&scan);
      window_hide(window);
      window_clear(window, nullptr, role.foreground, role.background, -1);
    }
    window_destroy(&window);
  }

  void close_screen() override {
    mouse_pointer(1);
    if (title != 0) window_hide(title);
    if (spare != 0) window_hide(spare);
    if (status != 0) window_hide(status);
    cursor_restore();
    screen_clear(7, 0);
    screen_close();
  }

  void leave_full_screen() override { screen_leave_full_screen(); }
  void restore_full_screen() override { screen_restore_full_screen(); }

 private:
  /// A write on the title or the status line. The memory figure is written
  /// at every counted allocation, and is mostly what the line shows
  /// already; an analysis error is named in the title line as it is found.
  void line_write(int window, int column, const char* text, int role) {
    const ColourRole& colours = colour_table[role];
    if (window_holds_text(window, column, 0, colours.foreground, colours.background, text)) return;
    ScreenUpdatesHeld later(!line_update_due());
    window_write_text(window, column, 0, colours.foreground, colours.background, text);
  }

  /// True when the title and status lines have not been brought to the
  /// terminal for a while: this write is then shown at once.
  bool line_update_due() {
    const std::chrono::nanoseconds now = coarse_now();
    if (now - lines_drawn < kStatusInterval) return false;
    lines_drawn = now;
    return true;
  }

  /// A box shown in the title line leaves the title to be written again.
  void restore_title_after_box() {
    window_clear(title, &title_colours, -1, -1, -1);
    window_show(title, 0, 0, 1);
  }
};

WindowMessages messages;
std::string banner;

}  // namespace

bool Mopen_screen() {
  if (screen_open() != 0) {
    std::printf("\n%s", screen_open_error());
    std::fflush(stdout);
    return false;
  }
  screen_clear(15, 0);
  screen_capture(screen_columns(), screen_rows());
  TAVscreen_state = 'W';
  set_message_screen(&messages);
  screen_blink(0);
  cursor_off();
  return true;
}

void begin_collecting_messages() {
  messages.reset_collecting();
  messages.collecting = true;
}

void end_collecting_messages() {
  bool had = messages.collecting;
  messages.collecting = false;
  if (had && TAVscreen_state == 'W' && message_screen() == &messages) messages.show_collected();
  messages.reset_collecting();
}

void Mopen_title_and_status(const char* title) {
  window_create(&messages.status, 80, 1);
  messages.status_colours = {colour_table[Bottom_line].foreground, colour_table[Bottom_line].background};
  window_clear(messages.status, &messages.status_colours, -1, -1, -1);
  window_show(messages.status, 0, 24, 1);
  show_memory_at_next_allocation();
  window_create(&messages.spare, 80, 1);
  window_create(&messages.title, 80, 1);
  messages.title_colours = {colour_table[Top_line].foreground, colour_table[Top_line].background};
  window_clear(messages.title, &messages.title_colours, -1, -1, -1);
  banner = title != nullptr ? title : "";
  Mdisplay_title(banner.c_str());
  window_show(messages.title, 0, 0, 1);
}

void Mdisplay_banner() { Mdisplay_title(banner.c_str()); }

int title_line_window() { return messages.title; }
int status_line_window() { return messages.status; }
int message_box_window() { return messages.box; }

void reset_message_windows() {
  messages.title = messages.status = messages.spare = messages.box = 0;
  messages.box_failed = false;
  messages.reset_collecting();
  messages.lines_drawn = {};
  set_message_screen(nullptr);
}

}  // namespace qx
