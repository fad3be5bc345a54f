// The evaluator of #if and #elif expressions.
#include "analyser/conditional_expression.h"

#include <cctype>
#include <cstring>

#include "analyser/preprocessor.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

// Reduces an expression to 0 or 1 by cutting its text up in place. value_of takes the inside of a
// leading group, splits the text at "&&" and "||" and calls itself on the operands; an operand
// with neither goes to defined_value or evaluation_of, which leaves names and numbers to
// string_value. The cuts stay in the caller's buffer, so a text can be evaluated only once. Nested
// value_of calls share this counter, one per thread, which bounds their scans.
thread_local int32_t expression_steps = 0;

namespace {

char* trim(char* text) {
  Mtail_trim(text);
  return Mtrim_front(text);
}

char* skip_blanks(char* p) {
  while (*p != '\0' && Mis_white(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool steps_left() { return expression_steps < kExpressionStepLimit; }

void note_step_limit(const char* rest) {
  Mtrace(trace_flags.preprocessor, "emergency exit: expression scan stopped at %.20s", rest);
}

/// "defined NAME" or "defined(NAME)": whether the current module defines it.
int defined_value(char* rest) {
  char* name = skip_blanks(rest);
  if (*name == '(') ++name;
  // A missing ")" is tolerated: "defined(TWO" still looks up TWO.
  if (char* close = std::strchr(name, ')')) *close = '\0';
  return is_defined(trim(name)) ? 1 : 0;
}

}  // namespace

int value_of(char* text) {
  text = trim(text);
  // The count tested here is still the caller's: when its scan stopped at the limit, the operand
  // it was on is taken as true, unread.
  if (++expression_steps >= kExpressionStepLimit) {
    Mtrace(trace_flags.preprocessor, "emergency exit");
    return 1;
  }
  const StatementContext& where = statement_context();
  char* expression = text;
  int depth = 0;
  char* p = text;
  if (*text == '(') {
    expression = text + 1;
    depth = 1;
    for (p = expression; *p != '\0' && steps_left(); ++p) {
      ++expression_steps;
      if (*p == '(') {
        ++depth;
      } else if (*p == ')' && --depth == 0) {
        if (p[1] != '\0') Mtrace(trace_flags.preprocessor, "expression continues %.20s", p + 1);
        *p = '\0';
        break;
      }
    }
  } else {
    for (; *p != '\0' && steps_left(); ++p) {
      ++expression_steps;
      if (*p == '(')
        ++depth;
      else if (*p == ')')
        --depth;
    }
  }
  if (depth != 0 && !steps_left()) note_step_limit(p);
  // The report does not end the evaluation: "(1" goes on as "1". A group whose end lies beyond the
  // step limit is reported here too.
  if (depth != 0)
    analysis_error(where.file.c_str(), "Unbalanced () at %s,line %d", where.file.c_str(), static_cast<int>(where.line));

  enum class Mode { kFirst, kAnd, kOr } mode = Mode::kFirst;
  // Starting over gives each operand its own allowance, so a long chain of short operands is
  // evaluated to its end.
  expression_steps = 0;
  char* operand = expression;
  char* q = expression;
  while (*q != '\0' && steps_left()) {
    ++expression_steps;
    if (q[0] == '&' && q[1] == '&') {
      *q = '\0';
      // The operator before an operand decides which value ends the evaluation: a true one after
      // "||", otherwise a false one. In "1 && 0 && 1" the 1 passes and the 0 returns 0.
      if (mode == Mode::kOr) {
        if (value_of(operand) != 0) return 1;
      } else if (value_of(operand) == 0) {
        return 0;
      }
      mode = Mode::kAnd;
      q = skip_blanks(q + 2);
      operand = q;
    } else if (q[0] == '|' && q[1] == '|') {
      *q = '\0';
      if (value_of(operand) != 0) return 1;
      mode = Mode::kOr;
      q += 2;
      operand = q;
    } else {
      ++q;
    }
  }
  if (*q != '\0') note_step_limit(q);
  // No earlier operand settled the result, so the last one gives it.
  if (mode != Mode::kFirst) return value_of(operand);

  char* primary = trim(expression);
  bool negate = false;
  if (*primary == '!') {
    negate = true;
    primary = skip_blanks(primary + 1);
  }
  int value;
  if (std::strncmp(primary, "defined", 7) == 0 || std::strncmp(primary, "DEFINED", 7) == 0)
    value = defined_value(primary + 7);
  else
    value = evaluation_of(primary);
  return negate ? (value == 0 ? 1 : 0) : value;
}

int evaluation_of(char* text) {
  // The two-character operators come before their first characters: were ">" tried first, "A >= B"
  // would be cut there, leaving "= B" as the right side.
  static const char* const kOperators[] = {"==", "!=", ">=", ">", "<=", "<"};
  for (const char* op : kOperators) {
    char* at = std::strstr(text, op);
    if (at == nullptr) continue;
    char* right = skip_blanks(at + std::strlen(op));
    *at = '\0';
    // Both sides become 0 or 1 before they are compared, so "THREE == 2" compares 1 with 1 and
    // holds.
    int a = string_value(text);
    int b = string_value(right);
    bool result = false;
    switch (op[0]) {
      case '=':
        result = a == b;
        break;
      case '!':
        result = a != b;
        break;
      case '>':
        result = op[1] == '=' ? a >= b : a > b;
        break;
      default:
        result = op[1] == '=' ? a <= b : a < b;
        break;
    }
    return result ? 1 : 0;
  }
  return string_value(text);
}

int string_value(char* text) {
  Mtail_trim(text);
  // An undefined name, or one without a value, keeps this "0". Otherwise the first character
  // decides: "10" gives 1, "0x10" gives 0.
  const char* value = "0";
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    value = text;
  } else if (const DefinedConstant* d = find_define(text)) {
    if (d->has_value) value = Mtrim_front(d->value.c_str());
  }
  return value[0] != '0' ? 1 : 0;
}

}  // namespace qx
