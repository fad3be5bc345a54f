// The real backend: the process's own terminal, driven through ncursesw.
#pragma once

#include "platform/terminal.h"

namespace qx {

/// The stand-ins on the terminal of standard input and output (one per
/// process, made on first use; full-screen mode is entered by its screen's
/// open()).
Terminal& real_terminal();

/// Leaves full-screen mode at once: mouse reports off, cursor shown,
/// alternate screen left, the terminal's modes as they were before. Uses
/// only async-signal-safe calls, so a signal handler or a crash path may
/// call it; calling it again, or without full-screen mode, does nothing.
void terminal_restore();

}  // namespace qx
