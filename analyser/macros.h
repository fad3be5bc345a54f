// The global macro table: a #define with parameters creates a macro or
// updates the one of that name, keeping its callers.
#pragma once

#include <cstdint>
#include <string>

#include "analyser/program_model.h"

namespace qx {

/// Creates or updates the macro of that name for the #define of the current
/// statement; lines is the number of lines the #define spans.
void add_macro(const std::string& name, const std::string& parms, int32_t lines);

/// A new module starts: every macro's module_line becomes -1. Only the
/// macros defined since the last call are touched, unless whole_list asks
/// for a walk over all of macro_list (at the start of an analysis).
void forget_macro_module_lines(bool whole_list);

}  // namespace qx
