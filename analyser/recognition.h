// Recognition of function definitions and calls: at every "(" of the
// squeezed text it decides between a definition, a prototype or other
// declaration, a cast and a call, and records the result in the program
// model with a few character rules, without parsing C.
#pragma once

#include <cstdint>
#include <string>

#include "analyser/program_model.h"

namespace qx {

/// Start of a module's walk: no function defined yet.
void begin_recognition(ModuleRecord* module);
/// Forgets the call indexes kept beside the model (start and end of an
/// analysis).
void reset_recognition_indexes();

/// The decision at the "(" at pending_parenthesis. paren_depth counts this
/// "("; line is the walk's line, statement_end_line the line of the last
/// statement end.
void decide_at_parenthesis(ModuleRecord* module, int32_t brace_depth, int32_t paren_depth, int32_t line,
                           int32_t statement_end_line);

/// The definition at the pending "(": its record is created or completed
/// (as an effect). False when no name stands in front of it.
bool new_function_defined(ModuleRecord* module, int32_t line, int32_t statement_end_line);

struct Effect;
/// Readies the caches for the lookups of a definition or call effect taken
/// some steps later (see ModuleEffects::take_all).
void warm_up_for_effect(const Effect& e, int stage);

/// The closing brace of the latest definition stands on this line.
void function_ends(int32_t line);

/// The name in front of the pending "(": a direct name, or for a "(" after
/// ")" the parenthesised pointer expression when it begins with "*"; empty
/// when there is none.
std::string get_function_name();

/// True when the pending "(" belongs to a declaration that is not a
/// definition (followed by ";", "," or "=" after its closing parenthesis).
bool is_a_prototype();

/// The record a use of the name on this line refers to: an earlier macro,
/// a function of this module, a non-static function of another module, or a
/// function not yet defined; none when there is no such record.
FunctionRecord* function_called(ModuleRecord* module, const char* name, int32_t line);

/// The macro of that name in macro_list, or none.
FunctionRecord* macro_called(const char* name);

/// A function called before its definition in this module turned out to be
/// static: the callers in other modules are moved to a new undefined
/// function of the same name.
void fix_unattached_calls(FunctionRecord* function, ModuleRecord* module);

/// The parameter text of the definition at the pending "(" ("??" when its
/// opening brace cannot be found).
std::string get_arguments(ModuleRecord* module);

}  // namespace qx
