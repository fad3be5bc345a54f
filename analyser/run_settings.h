// KELPIX's run settings, fixed once the command line has been interpreted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/lists.h"

namespace qx {

/// A constant given with -D, defined for every module before its first line.
struct CommandDefine {
  std::string typed;  // the text after "-D", as typed
  std::string name;
  std::string value;  // "1" after "-Dname", as a compiler gives it; empty after "-Dname="
};

struct RunSettings {
  bool echo_inputs = false;
  bool sort_modules = false;
  bool sort_functions = false;
  bool scan_quoted_includes = false;
  bool scan_c_includes = false;
  bool analyse_all_code = true;
  bool search_documentation = true;
  bool use_default_exclusions = true;
  bool window_mode = true;
  bool trace_wanted = false;
  bool trace_all = false;
  bool rerun = false;
  bool documentation_wanted = false;
  std::string rerun_file = "kelpixg.ht";
  std::string output_file;  // empty until named; the run flow defaults it
  std::string site_folder;  // "-H": the web site is written there; empty for none
  /// Module names, wildcards and -F arguments, as typed, in order.
  ListCell<char>* argument_list = nullptr;
  /// Full paths of exclusion files ("c.exc" first when found).
  ListCell<char>* exclusion_file_list = nullptr;
  /// Every argument as given, each followed by a blank, within 120 characters.
  std::string command_echo;
  /// The -D constants, in command-line order.
  std::vector<CommandDefine> command_defines;
  /// Arguments left out for their length (a name of PATH_MAX or more, a -D
  /// longer than a source line piece), as typed; said when the module list
  /// is built.
  std::vector<std::string> arguments_too_long;
};

extern RunSettings settings;

/// Trace category flags, set from the -Y letters (and all by -Y alone).
struct TraceFlags {
  int16_t analyser = 0;       // D: scanner and recognition
  int16_t preprocessor = 0;   // P
  int16_t rerun = 0;          // R
  int16_t module_list = 0;    // B
  int16_t comments = 0;       // C
  int16_t function_edit = 0;  // F
  int16_t line_editor = 0;    // E
  int16_t writer = 0;         // S
};

extern TraceFlags trace_flags;

}  // namespace qx
