// The three colour files qxsetup can write for a kind of screen.
#pragma once

#include <string>

namespace qx {

/// Kind of screen, numbered as in the monitor menu.
enum class MonitorKind { kColour = 1, kGreyScale = 2, kMonochrome = 3 };

/// The whole colour file for `kind`: header, heading and twenty role
/// lines, each ending in LF.
std::string colour_preset_text(MonitorKind kind);

/// The line printed once the preset for `kind` has been written.
const char* colour_preset_done_message(MonitorKind kind);

}  // namespace qx
