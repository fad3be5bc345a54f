// The module list built from the command line's names, wildcards and file
// lists; the excluded names; the summary of inputs; the head of the first
// documentation card; the header of an earlier documentation file.
#pragma once

#include <cstdio>
#include <string>

#include "analyser/program_model.h"

namespace qx {

/// Set by rerun_header_text when the earlier document names a positive
/// number of macros.
extern bool file_had_macros;

/// Turns settings.argument_list into module_list: duplicate arguments go,
/// "-F" file lists are expanded (nested lists too, each file read once), and
/// every other argument adds the files it matches. An argument matching
/// nothing is reported and taken out of the list.
void build_modules_from_arguments();

/// Adds a module for every regular file the argument (a name or a wildcard
/// pattern) matches, in sorted order; returns the number of files matched.
int add_modules(const char* argument);

/// Appends a ModuleRecord of that name unless one exists; returns the
/// module of that name either way.
ModuleRecord* add_one_module(const char* name);

/// Reads every exclusion file of settings.exclusion_file_list into
/// excluded_list (with -E naming them in the pending message, then showing
/// it), then adds the six names that are always excluded.
void load_exclusion_files();

/// With -E: the summary of inputs, line by line, in the pending message.
void add_summary_of_inputs();

/// Writes the head of the card DOCUMENTATION, the file's first lines, and
/// flushes the shared output buffer to the stream.
void write_documentation_head(FILE* documentation);

/// The first card of an earlier documentation file, up to the line that
/// says which file it is, followed by "Displaying former documentation".
/// Also saves the file's former hierarchy cards (save_former_hierarchy).
/// With `hierarchy_later`, the file is searched for them on a helper thread
/// meanwhile, and save_former_hierarchy_found saves them.
std::string rerun_header_text(const char* documentation_file, bool hierarchy_later = false);
/// Saves the hierarchy cards the search begun by rerun_header_text found,
/// once it is done; nothing when none was begun.
void save_former_hierarchy_found();

/// Reads on in the documentation file (open, read with Mgets) for the first
/// hierarchy card and copies it and everything after it to hierarch.qxp;
/// without one, hierarch.qxp is deleted. Closes the documentation file.
void save_former_hierarchy(FILE* documentation);

}  // namespace qx
