// QXCOLOR's main program: its start-up, options and run flow, and the
// operations it gives the hypertext engine for "EDIT" and "REPORT" actions.
#pragma once

namespace qx {

/// What the command line asks for.
struct ColourOptions {
  bool help = false;   // "?": the three lines of help, and the end
  bool trace = false;  // "-T": the trace file color.trc
};

/// Each argument upper-cased: "?" first, "-T" at the start; anything else
/// is ignored.
ColourOptions interpret_colour_arguments(int argc, char** argv);

/// Opens the table editor for the named table (blanks around it ignored).
void TAVexecute_data_edit(const char* table_name);
/// QXCOLOR has no reports.
void TAVexecute_report(const char* report_name);

/// Installs the table, the registry and the hooks, and edits the colour
/// table until the user leaves it.
void run_colour_editor();

/// The whole program; ends through TAVcleanup with exit status 1.
[[noreturn]] void qxcolor_main(int argc, char** argv);

}  // namespace qx
