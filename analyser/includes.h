// Include files: every #include is recorded in the module's include list
// and, when the command line asks for it, the file is scanned for its own
// preprocessor statements, so that its constants, macros, conditionals and
// nested includes count for the module. Include files are never analysed
// for functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analyser/program_model.h"

namespace qx {

/// An include file is read in blocks of this many characters, the first of
/// which carries the last character of the block before.
inline constexpr int kIncludeBlock = 4000;

/// The compiler's include directory (QXCINCLUDE) ending in "/"; empty when
/// the variable is not set.
std::string c_include_directory();
/// Whether the file lies in that directory (false when it is not set).
bool in_c_include_directory(std::string_view file);

/// Start of a module: its include list is taken up (and the warning about a
/// missing QXCINCLUDE may be given again when a new analysis starts).
void reset_include_table(ModuleRecord* module);
/// Forgets which include files are there and what they were read to (the
/// start of an analysis).
void forget_include_files();

/// Whether a file scanned again hands over the statements of an earlier
/// reading instead of reading it (the default; tests compare both ways).
void keep_include_readings(bool keep);
/// Statements handed over from earlier readings since the program started.
int32_t include_statements_handed_again();
/// Scans that went on by reading the file again, where the skipping flag
/// was not the one of the earlier reading.
int32_t include_readings_caught_up();
/// Scans that read their file, rather than hand over a kept reading, since
/// the program started.
int32_t include_files_read();
/// Lets go of the files the calling thread claimed to read for the others,
/// when its reading ends before its scans do (a fatal error).
void release_include_claims();

/// Records the include whose operand (the text after "include") stands in
/// the including file, and scans the file when that is wanted. A quoted name
/// is looked for in the current directory, then beside the including file;
/// one between angle brackets in the compiler's include directory.
void get_include(const char* including_file, const char* operand, bool while_skipping, int16_t state);

/// Records the include in the current module's list; true when the file is
/// to be scanned now (it exists, nothing is being left out, scanning of its
/// kind is wanted and it was not scanned for this module yet).
bool log_include_file(const char* name, bool while_skipping, bool well_formed, bool scan_wanted);

/// Scans an include file for its preprocessor statements. Called while
/// another include file is being scanned, the file is taken up as soon as
/// the statement naming it has been interpreted, and the including file goes
/// on after it, so that nesting costs no stack.
void scan_include_file(const char* name, int16_t state);

}  // namespace qx
