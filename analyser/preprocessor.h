// The preprocessor interpreter as the scanners see it: every collected
// preprocessor statement is handed to interpret_prep, which keeps the count
// of open conditionals, the if stack, the skipping flag and the state stack
// on which the scanners save their lexical state around comments.
#pragma once

#include <cstdint>

#include "analyser/program_model.h"

namespace qx {

/// Lexical states of the scanners.
enum ScanState : int16_t {
  kStateCode = 1,
  kStateString = 2,
  kStateCharacter = 3,
  kStateComment = 4,
  kStateLineComment = 5,
  kStateStatementComment = 8,
};

inline constexpr int kIfStackSize = 10;
inline constexpr int kStateStackSize = 10;

/// Set while the lines being read belong to a false conditional branch; the
/// scanners then keep no code, comments or strings, but still collect
/// preprocessor statements.
extern bool skipping;

/// Start of a module's analysis: both stacks emptied, skipping off, the
/// statement context set to the module.
void reset_preprocessor(ModuleRecord* module);

/// Interprets one statement (the text after the "#"; it may be changed in
/// place). line and filepos are where the statement starts; if_count and
/// first_if_line belong to the caller (one pair per module, one per include
/// file). Returns the scan state the caller goes on with.
int16_t interpret_prep(char* text, int16_t state, int32_t line, int32_t filepos, const char* file_name,
                       ModuleRecord* module, int32_t* if_count, int32_t* first_if_line);

void push_state_stack(int16_t state);
/// The saved state; an empty stack is reported and gives code.
int16_t pop_state_stack();

/// Opens a conditional level; the skipping flag outside it is kept with it.
void push_ifstack(bool outer_skipping);
/// Closes the top level and gives the skipping flag that applies after it.
bool pop_ifstack();
/// Index of the top of the if stack, -1 when it is empty.
int16_t if_stack_index();

/// Include nesting number: raised while an include file is scanned.
extern int32_t include_nesting;

/// Statements handed over since the run started (trace and tests).
int32_t preprocessor_statement_count();

}  // namespace qx
