// Stop signals (interrupt, terminate, hang-up) end the run through the way
// out of the program. One that comes while the program waits for input ends
// it at once; one that comes while it works is noted, and the run ends at
// its next safe point, so that the way out never runs inside work it
// interrupted (a block being taken from the heap, say).
#pragma once

namespace qx {

/// Ends the run when a stop signal is pending (main thread, safe points).
void act_on_stop_signal();

/// While one is alive the program waits for input: a stop signal ends the
/// run at once.
class WaitingForInput {
 public:
  WaitingForInput();
  ~WaitingForInput();
  WaitingForInput(const WaitingForInput&) = delete;
  WaitingForInput& operator=(const WaitingForInput&) = delete;
};

}  // namespace qx
