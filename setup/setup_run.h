// The run of qxsetup: the colour file for the user's screen and, beside the
// build generator, the master batch files and control files.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace qx {

/// Exit status after a completed run.
inline constexpr int kSetupStatusDone = 0;
/// Exit status when the colour file could not be created.
inline constexpr int kSetupStatusNoColourFile = 1;
/// Exit status when the input ended before a question was answered.
inline constexpr int kSetupStatusInputEnded = 2;

/// Runs the whole configuration in `dir`, reading answers from `in` and
/// printing to `out`. Returns the program's exit status.
int run_setup(std::istream& in, std::ostream& out,
              const std::filesystem::path& dir);

}  // namespace qx
