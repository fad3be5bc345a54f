// The start-up that KELPIX and QXCOLOR share.
#include "hypertext/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "hypertext/keys_actions.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {

// The click routine runs when keys are read; it refuses a click while the
// one before is being handled.
bool click_busy = false;
int trace_category_of_clicks = 0;

// Turns pixels into character cells of 8 by 8, counted from 0: x 100 and y 20 give row 2, column
// 12. A click that arrives while click_busy is set is dropped, not kept for later.
void mouse_click(int, int, int x, int y) {
  if (click_busy) return;
  click_busy = true;
  int row = y / 8;
  int column = x / 8;
  Mtrace(trace_category_of_clicks, "\nmouse at row %d, col %d", row, column);
  key_flush();
  stuff_keys_for_click(row, column);
  click_busy = false;
}

/// Says once, where the user sees it, what was wrong with the environment.
void tell_start_up_problems() {
  std::string heap = heap_budget_problem();
  if (!heap.empty()) Muser("%s", heap.c_str());
}

}  // namespace

void begin_program(const char* name_in_capitals, void (*cleanup_hook)(const char* message)) {
  // The cleanup hook is handed over before signals are caught.
  set_program_identity(name_in_capitals, cleanup_hook);
  Mcatch_signals();
}

void open_trace_file(const char* trace_file, bool wanted, bool trace_all) {
  if (!wanted) {
    if (Mfile_exists(trace_file)) Mdelete(trace_file, nullptr);
    return;
  }
  // A name exactly as long as the buffer is refused too, since the closing zero needs a place.
  if (std::strlen(trace_file) >= sizeof Mtrace_name) {
    std::printf("\nTrace filename too long %s", trace_file);
    std::exit(1);
  }
  std::snprintf(Mtrace_name, sizeof Mtrace_name, "%s", trace_file);
  Mtrace_file = std::fopen(Mtrace_name, "wb");
  if (Mtrace_file == nullptr) {
    // Emptied so that Mtrace_name does not name a file that was never opened; the message
    // therefore takes the name from trace_file.
    Mtrace_name[0] = '\0';
    Mfatal(kUnableToOpenFile, trace_file, 'w');
  }
  if (trace_all) Mtrace_level = 1;
}

bool enter_window_mode(const char* banner) {
  use_real_terminal();
  if (!Mopen_screen()) return false;
  Mopen_title_and_status(banner);
  // Told only now, when the screen is open to show it.
  tell_start_up_problems();
  return true;
}

void show_text_mode_banner(const char* banner, const char* build_date, const char* build_time) {
  std::printf("\n%s", banner);
  std::printf("\nLast compiled: %s at %s", build_date, build_time);
  // The banner text ends without a line break, so it is flushed to appear before any message.
  std::fflush(stdout);
  tell_start_up_problems();
}

void install_mouse_routine(int trace_category) {
  trace_category_of_clicks = trace_category;
  if (TAVscreen_state != 'W' || mouse_present() <= 0) {
    Mtrace(trace_category, "No mouse driver");
    return;
  }
  // Static because clicks come after this function has returned, when a local array would be gone.
  static char mouse_stack[1000];
  mouse_install(mouse_click, 2, mouse_stack, sizeof mouse_stack, 0);
  mouse_move(640, 0);
  mouse_pointer(0);
}

void stuff_keys_for_click(int row, int column) {
  // The cell is passed on in these two globals, as the routine called below takes no arguments;
  // they must be set first.
  TAVmouse_row = row;
  TAVmouse_column = column;
  TAVstuff_buffer_for_mouse();
}

}  // namespace qx
