// QXCOLOR: start-up, the command line, the one table edited, and the end.
#include "colour_program/qxcolor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "colour_program/colour_definition.h"
#include "colour_program/data_table.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/keys_actions.h"
#include "hypertext/program_start.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {

namespace {

constexpr int kMainTrace = 0;
constexpr const char* kTraceFile = "color.trc";
constexpr const char* kBanner = "Screen Color Customisation";
constexpr const char* kHelpLines[] = {
    "\nQXCOLOR only option is -T, make a trace file",
    "\nIf environment variable QXKIT is set, color file is there",
    "\n else you are modifying colors in current directory",
};

/// The one program function cards may call; it does nothing.
void dummy(const char*) {}

void colour_cleanup(const char*) { release_colour_rows(); }

}  // namespace

// The scan stops at the first argument that begins with "?", so "-t ?" sets both flags while "?
// -t" sets help alone. Only the start of an argument is compared, so "-tfile" turns the trace on
// too.
ColourOptions interpret_colour_arguments(int argc, char** argv) {
  ColourOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string upper = argv[i];
    // The cast to unsigned char keeps toupper defined for bytes above 127, which are negative
    // where char is signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!upper.empty() && upper[0] == '?') {
      options.help = true;
      break;
    }
    if (upper.rfind("-T", 0) == 0) options.trace = true;
  }
  return options;
}

void TAVexecute_data_edit(const char* table_name) {
  const char* given = table_name != nullptr ? table_name : "";
  MDUMP("TAVexecute_data_edit %s", given);
  // Trimming works on a copy, so that the message below can show the name as given. A null name
  // counts as empty and a name of blanks only becomes empty; both end in the message, with no
  // editor opened.
  std::string name = given;
  while (!name.empty() && Mis_white(static_cast<unsigned char>(name.back()))) name.pop_back();
  size_t start = 0;
  while (start < name.size() && Mis_white(static_cast<unsigned char>(name[start]))) ++start;
  name.erase(0, start);
  if (name.empty()) {
    Muser("HT:Cannot edit -%s-", given);
    return;
  }
  TAVedit_table(name.c_str());
}

void TAVexecute_report(const char*) { Mserious("TAVexecute_report - NO REPORTS DEFINED"); }

void run_colour_editor() {
  static const CFunctionEntry functions[] = {{"dummy", dummy}};
  TAVset_Cfunctions(functions, 1);
  set_data_edit_hook(TAVexecute_data_edit);
  set_report_hook(TAVexecute_report);
  // The hooks and the table are in place before the edit starts, as control stays in it until the
  // user leaves the table.
  install_colour_table();
  TAVexecute_data_edit(kColourTableName);
}

void qxcolor_main(int argc, char** argv) {
  begin_program("QXCOLOR", colour_cleanup);
  ColourOptions options = interpret_colour_arguments(argc, argv);
  // Help ends the program before the trace file is opened or window mode is entered, so its lines
  // go to plain standard output.
  if (options.help) {
    for (const char* line : kHelpLines) std::fputs(line, stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  open_trace_file(kTraceFile, options.trace, true);
  TAVread_colors();
  if (!enter_window_mode(kBanner)) TAVcleanup("QXCOLOR edits the colours on a full screen only");
  say_when_default_colours_are_used();
  Mmemory_report();
  install_mouse_routine(kMainTrace);
  run_colour_editor();
  // The function is declared [[noreturn]] and so relies on this call to end the program.
  TAVcleanup(nullptr);
}

}  // namespace qx
