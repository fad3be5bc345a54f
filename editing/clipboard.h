// The clipboard file: lines picked from cards (appended in card order) and
// read back into an edit.
#pragma once

#include <string>
#include <vector>

namespace qx {

/// One picked line per line, in the order appended; deleted at the start of
/// every analysis run.
inline constexpr const char kClipboardFile[] = "clipboar";

/// The clipboard's lines, each whole, trailing white space removed; false
/// when there is no clipboard. What F2 of the picker shows and F8 of the
/// line editor inserts.
bool read_clipboard(std::vector<std::string>* lines);

}  // namespace qx
