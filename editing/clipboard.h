// The clipboard file: lines picked from cards (appended in card order) and
// read back into an edit.
#pragma once

namespace qx {

/// One picked line per line, in the order appended; deleted at the start of
/// every analysis run.
inline constexpr const char kClipboardFile[] = "clipboar";

}  // namespace qx
