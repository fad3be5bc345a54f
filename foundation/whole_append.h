// Appending a text to a file as one piece: either all of it is written and
// committed to disk, or the file is cut back to the length it had, so that a
// reader never meets half of what was appended.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

/// Appends the text to the named file (created when missing) through the
/// file registry and commits it to disk. *start gets the file's length before
/// the text, where the text now begins. Returns false when a write failed:
/// the file then has its former length again.
bool append_whole(const char* name, std::string_view text, int64_t* start);

}  // namespace qx
