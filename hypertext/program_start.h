// What KELPIX and QXCOLOR do alike when they start: who the program is and
// its signal handlers, the trace file, window mode with the banner on the
// title line (or the banner in text mode), and the mouse routine that turns
// clicks into the keys the screen expects.
#pragma once

namespace qx {

/// Names the program for its messages and closing line, gives the
/// termination path its cleanup hook and installs the signal handlers.
void begin_program(const char* name_in_capitals, void (*cleanup_hook)(const char* message));

/// With a trace asked for, opens the trace file ("kelpix.trc") for writing,
/// tracing everything when trace_all; a name too long for the trace name
/// ends the program at once. Without one, an old trace file is deleted.
void open_trace_file(const char* trace_file, bool wanted, bool trace_all);

/// Opens the screen of the real terminal with the banner on its title line
/// and the status line; false when the terminal cannot hold the screen (the
/// program then goes on in text mode).
bool enter_window_mode(const char* banner);

/// The banner and build date of a program that runs in text mode.
void show_text_mode_banner(const char* banner, const char* build_date, const char* build_time);

/// In window mode with a mouse, installs the click routine: one click at a
/// time, turned into keys at the front of the emptied keyboard buffer. The
/// start-up's trace lines go to the given trace category.
void install_mouse_routine(int trace_category);

/// Turns a click on a screen cell into the keys the screen expects: what the
/// click routine does once it has the cell.
void stuff_keys_for_click(int row, int column);

}  // namespace qx
