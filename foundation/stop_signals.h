// Stop signals (interrupt, terminate, hang-up and every other signal whose
// default is to end the process, faults aside) end the run through the way
// out of the program. One that comes while the program works is noted, and
// the run ends at its next safe point, so that the way out never runs inside
// work it interrupted (a block being taken from the heap, say); a wait for
// input wakes for it and ends the run at once. A fault, a second signal
// before the run could end, or any signal once the way out has begun ends
// the process from the handler itself, with the terminal restored.
#pragma once

#include <chrono>

namespace qx {

/// How often a thread that waits for another (the main thread for a
/// helper's work) looks for a stop signal.
inline constexpr std::chrono::milliseconds kStopSignalCheck{50};

/// Ends the run when a stop signal is pending (main thread, safe points);
/// on a helper thread it does nothing, the signal being left to the main
/// thread, which alone may take the way out.
void act_on_stop_signal();

/// Marks the calling thread as a helper (start_helper_thread does).
void mark_helper_thread();

/// Readable when a stop signal has come: a wait for input polls it beside
/// its input and calls act_on_stop_signal when it wakes (-1 before the
/// handlers are installed).
int stop_signal_wake_fd();

/// Sets the routine that leaves full-screen mode from a signal handler; it
/// must use only async-signal-safe calls.
void set_terminal_restore_on_signal(void (*restore)());

/// Lets a fault on the calling thread reach the handler, which runs on an
/// alternate stack (a helper thread calls it as it starts).
void prepare_thread_for_faults();

/// Marks a wait for input: a stop signal pending when it begins ends the run.
class WaitingForInput {
 public:
  WaitingForInput();
  ~WaitingForInput();
  WaitingForInput(const WaitingForInput&) = delete;
  WaitingForInput& operator=(const WaitingForInput&) = delete;
};

}  // namespace qx
