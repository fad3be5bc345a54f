// The comment pass: after the analysis, each module is read again and every
// function gets the comment that documents it.
#pragma once

#include <cstdio>
#include <string>

#include "analyser/program_model.h"

namespace qx {

/// Runs over every module up to the last analysed one.
void extract_all_comments();

/// Finds the comments of every function of one module.
void read_for_comments(ModuleRecord* module, bool comments_allowed);

/// Finds the comment of a function whose text a file holds from its first
/// line on (the saved text of an edit), over its first last_line lines: true
/// with the text when it has one.
bool get_function_comments(const char* file_name, FunctionRecord* f, int32_t last_line, std::string* comment);

}  // namespace qx
