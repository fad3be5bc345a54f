// Truth values of #if and #elif expressions: operands reduced to 0 or 1,
// "&&" and "||" from left to right with early exits, one comparison of two
// truth values, "!" and "defined", and a leading parenthesised group. Names
// are looked up in the current module's defines. Evaluation never fails; a
// runaway one gives up with the value true.
#pragma once

#include <cstdint>

namespace qx {

/// Steps of the evaluation under way; the interpreter sets it to 0 before
/// each #if and #elif. At the limit the evaluation gives up.
extern thread_local int32_t expression_steps;
inline constexpr int32_t kExpressionStepLimit = 200;

/// 1 or 0 for an expression. The text is cut into pieces in place.
int value_of(char* text);
/// 1 or 0 for an operand that may hold one comparison.
int evaluation_of(char* text);
/// 1 or 0 for a number or a name.
int string_value(char* text);

}  // namespace qx
