// A small test program for the end-to-end tests: in window mode it shows
// every key as its (character, scan code) pair with the Shift flag, and
// every click as its cell, until Esc is pressed twice in a row.
#include <cstdio>

#include "foundation/messages.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace {

int output = 0;
int row = 0;

void show(const char* text) {
  qx::window_write_text(output, 0, row, 15, 1, "                                        ");
  qx::window_write_text(output, 0, row, 15, 1, text);
  row = (row + 1) % 20;
  qx::window_write_text(output, 0, row, 15, 1, "                                        ");
}

void click(int, int, int x, int y) {
  char text[60];
  std::snprintf(text, sizeof text, "click column %d row %d", x / 8, y / 8);
  show(text);
}

}  // namespace

int main() {
  qx::set_program_identity("KEYECHO", nullptr);
  qx::Mcatch_signals();
  qx::TAVread_colors();
  qx::use_real_terminal();
  if (!qx::Mopen_screen()) qx::TAVcleanup("no window mode");
  qx::Mopen_title_and_status("Key echo: every key and click is shown; Esc twice ends");
  qx::window_create(&output, 40, 20);
  qx::window_clear(output, nullptr, 15, 1, -1);
  qx::window_show(output, 0, 2, 1);
  if (qx::mouse_present() > 0) qx::mouse_install(click, 2, nullptr, 0, 0);
  bool escape = false;
  for (;;) {
    int scan = 0;
    int character = qx::key_read(&scan);
    char text[60];
    std::snprintf(text, sizeof text, "key %d/%d shift %d", character, scan, qx::key_shift_state(1));
    show(text);
    if (character == 27 && escape) break;
    escape = character == 27;
  }
  qx::TAVcleanup(nullptr);
}
