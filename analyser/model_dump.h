// The analyser's detailed trace of the program model: after each module its
// include files and defined constants, after the analysis every module,
// function and macro with its fields.
#pragma once

#include "analyser/program_model.h"

namespace qx {

/// The module's include files and defined constants, to the trace.
void dump_module_details(const ModuleRecord* module);
/// Every module, function and macro with its fields, to the trace.
void dump_program_model();

}  // namespace qx
