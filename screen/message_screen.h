// The message family in window mode: message boxes, the title and status
// lines, the busy indicator and memory figure, pending-message pages, and
// entering and leaving window mode.
#pragma once

namespace qx {

/// Enters window mode: the screen opened and cleared, captured as the
/// background, blinking and the cursor off. Returns false (with the reason
/// printed) when the terminal cannot hold the screen; the program then stays
/// in text mode.
bool Mopen_screen();
/// Creates the status line, the spare line and the title line, and shows
/// the title.
void Mopen_title_and_status(const char* title);
/// Shows again the title the lines were opened with (the program's banner),
/// after a screen of its own put another on the title line.
void Mdisplay_banner();

/// Around the batch part of a run (reading the sources, finding comments,
/// writing the documentation): after the first message about the sources,
/// the others are not shown one box at a time but collected, and the end
/// shows them in one box with their count. Messages about the program's own
/// state (memory, files, the disk) keep their boxes. Outside window mode
/// messages are lines and nothing is collected.
void begin_collecting_messages();
void end_collecting_messages();

/// Window ids of the lines and the box (0 when absent), for tests.
int title_line_window();
int status_line_window();
int message_box_window();

/// Forgets the windows of an earlier window mode (tests start afresh).
void reset_message_windows();

}  // namespace qx
