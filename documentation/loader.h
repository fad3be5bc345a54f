// The rerun loader: rebuilds the program model from an earlier documentation
// file, reading it forward once, so that its comments survive a rerun.
#pragma once

namespace qx {

/// Rebuilds modules, functions and macros from the documentation file.
void load_stuff(const char* documentation_file);

}  // namespace qx
