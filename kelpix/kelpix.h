// KELPIX's start-up, command line and run flow.
#pragma once

namespace qx {

/// The whole program; never returns (every way out goes through TAVcleanup).
[[noreturn]] void kelpix_main(int argc, char** argv);

/// Interprets one command-line argument into the run settings.
void interpret_argument(const char* argument);

/// Prints the usage text to standard output.
void print_usage();

/// The banner line on the title line.
const char* kelpix_banner();

}  // namespace qx
