// The preprocessor interpreter's counting and stacks. Statements are counted
// and conditionals are counted as they open and close; they are not yet
// evaluated, defines and includes are not yet recorded, so every statement
// leaves the scan state and the skipping flag as they were.
#include "analyser/preprocessor.h"

#include <cctype>
#include <cstring>
#include <string>

#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

bool skipping = false;
int32_t include_nesting = 0;

namespace {

struct IfLevel {
  int32_t line = 0;
  bool done = false;
  bool outer_skipping = false;
  int32_t include_nesting = 0;
};

IfLevel if_stack[kIfStackSize];
int16_t if_index = -1;
int16_t state_stack[kStateStackSize];
int16_t state_index = -1;

// The statement being interpreted, for reports.
std::string context_file;
int32_t context_line = 0;
ModuleRecord* context_module = nullptr;

int32_t statements_seen = 0;

/// The statement's first word in capitals: its leading letters.
std::string first_word(const char* text) {
  std::string word;
  for (const char* p = text; std::isalpha(static_cast<unsigned char>(*p)); ++p)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return word;
}

}  // namespace

void reset_preprocessor(ModuleRecord* module) {
  if_index = -1;
  state_index = -1;
  skipping = false;
  include_nesting = 0;
  context_module = module;
  context_file = module != nullptr && module->name != nullptr ? module->name : "";
  context_line = 0;
}

int16_t interpret_prep(char* text, int16_t state, int32_t line, int32_t filepos, const char* file_name,
                       ModuleRecord* module, int32_t* if_count, int32_t* first_if_line) {
  ++statements_seen;
  context_file = file_name != nullptr ? file_name : "";
  context_line = line;
  context_module = module;
  Mtail_trim(text);
  const char* statement = Mtrim_front(text);
  Mtrace(trace_flags.preprocessor, "prep %s,line %d (pos %ld)%s: %s", context_file.c_str(), static_cast<int>(line),
         static_cast<long>(filepos), skipping ? " skipping" : "", statement);

  std::string word = first_word(statement);
  if (word == "IF" || word == "IFDEF" || word == "IFNDEF") {
    if (++*if_count == 1) *first_if_line = line;
  } else if (word == "ENDIF") {
    if (*if_count == 0)
      analysis_error(context_file.c_str(), "Unexpected #endif st %s,line %d", context_file.c_str(),
                     static_cast<int>(line));
    else
      --*if_count;
  }
  return state;
}

void push_state_stack(int16_t state) {
  if (state_index + 1 >= kStateStackSize) Mfatal("QX:stack is too deep");
  state_stack[++state_index] = state;
}

int16_t pop_state_stack() {
  if (state_index < 0) {
    analysis_error(context_file.c_str(), "Unexpected pop at %s,line %d", context_file.c_str(),
                   static_cast<int>(context_line));
    return kStateCode;
  }
  return state_stack[state_index--];
}

void push_ifstack(bool outer_skipping) {
  if (if_index + 1 >= kIfStackSize)
    Mfatal("QX:if stack is too deep file %s,line %d", context_file.c_str(), static_cast<int>(context_line));
  IfLevel& level = if_stack[++if_index];
  level.line = context_line;
  level.done = false;
  level.outer_skipping = outer_skipping;
  level.include_nesting = include_nesting;
}

bool pop_ifstack() {
  if (if_index < 0) {
    analysis_error(context_file.c_str(), "Unexpected ENDIF (no stack)at %s,line %d", context_file.c_str(),
                   static_cast<int>(context_line));
    return false;
  }
  bool outer = if_stack[if_index--].outer_skipping;
  return if_index < 0 ? false : outer;
}

int16_t if_stack_index() { return if_index; }

int32_t preprocessor_statement_count() { return statements_seen; }

}  // namespace qx
