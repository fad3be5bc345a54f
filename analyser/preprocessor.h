// The preprocessor interpreter: every preprocessor statement the scanners
// collect is handed to interpret_prep, which counts the open conditionals,
// keeps the if stack and the skipping flag that make the scanners leave out
// false branches, records the stretches of a module's own lines left out,
// keeps each module's table of defined constants, and passes #include and
// #define with parameters on to the include scanner and the macro table. It
// also owns the state stack on which the scanners save their lexical state
// around comments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
/// A constant's value is cut to this many characters after its substitution.
inline constexpr size_t kDefineValueLimit = 200;
/// Below this much free heap a new constant or macro is dropped.
inline constexpr uint32_t kDefineHeapReserve = 64000;

/// Set while the lines being read belong to a false conditional branch; the
/// scanners then keep no code, comments or strings, but still collect
/// preprocessor statements.
extern thread_local bool skipping;

/// Include nesting number: raised while an include file is scanned.
extern thread_local int32_t include_nesting;

/// Start of a module's analysis: both stacks emptied, skipping off, the
/// statement context set to the module, its define and include tables
/// taken up.
void reset_preprocessor(ModuleRecord* module);

/// Defines the constants of the command line in the module about to be
/// read, as if they stood before its first line.
void define_command_line_constants();

/// End of a module's text: a left-out stretch still open runs to its last
/// line.
void end_preprocessor_module(int32_t module_lines);

/// Interprets one statement (the text after the "#", up to a zero byte).
/// line and filepos are where the statement starts in its file;
/// if_count and first_if_line belong to the caller (one pair per module, one
/// per include file). Returns the scan state the caller goes on with.
int16_t interpret_prep(const char* text, int16_t state, int32_t line, int32_t filepos, const char* file_name,
                       ModuleRecord* module, int32_t* if_count, int32_t* first_if_line);

/// A statement taken apart for interpretation: its text trimmed, its word
/// and operand found and, for a #define, where its name and value lie. All
/// of it comes from the text alone, so a statement read once can be
/// interpreted again and again, in any module, without being taken apart
/// each time.
class PreparedStatement {
 public:
  /// Takes apart the text after the "#". A statement kept to be
  /// interpreted again is numbered, so that each reading thread finds the
  /// constant it names by its number.
  void prepare(std::string_view raw, bool kept = false);
  const std::string& text() const { return text_; }

 private:
  friend int16_t interpret_prepared(const PreparedStatement&, int16_t, int32_t, int32_t, const char*, ModuleRecord*,
                                    int32_t*, int32_t*);
  friend void define_prepared(const PreparedStatement&);
  /// A #define's operand with its continued lines joined, where they were.
  std::string_view define_source() const {
    return joined_ != nullptr ? std::string_view(*joined_) : std::string_view(text_).substr(operand_);
  }

  std::string text_;
  uint8_t word_ = 0;
  uint16_t operand_ = 0;
  // A #define: its name and value in define_source(); its lines; whether
  // its parentheses are unbalanced; whether it names nothing.
  uint16_t define_start_ = 0;
  uint16_t name_end_ = 0;
  uint16_t value_start_ = 0;
  bool unbalanced_ = false;
  bool names_nothing_ = false;
  int32_t define_lines_ = 1;
  /// A kept #define of a constant: its number, 0 for none.
  uint32_t number_ = 0;
  std::unique_ptr<std::string> joined_;
};

/// The kept statements of an analysis are forgotten: their numbers serve
/// again (the start of an analysis, before any reading thread works).
void forget_kept_statements();

/// interpret_prep for a prepared statement.
int16_t interpret_prepared(const PreparedStatement& statement, int16_t state, int32_t line, int32_t filepos,
                           const char* file_name, ModuleRecord* module, int32_t* if_count, int32_t* first_if_line);

void push_state_stack(int16_t state);
/// The saved state; an empty stack is reported and gives code.
int16_t pop_state_stack();
/// Number of states saved; an include file's scan gives back what it left.
int16_t state_stack_depth();
void drop_state_stack_to(int16_t depth);

/// Opens a conditional level; the skipping flag outside it is kept with it.
void push_ifstack(bool outer_skipping);
/// Closes the top level and gives the skipping flag that applies after it.
bool pop_ifstack();
/// Index of the top of the if stack, -1 when it is empty.
int16_t if_stack_index();

/// Defines a constant, or a macro when the name holds "(", in the module of
/// the current statement.
void add_define(const std::string& name, const char* value, int32_t lines);

/// A constant of the module being read, as the reading side keeps it.
struct DefinedConstant {
  /// The define table's own copy of the name.
  std::string_view name;
  std::string value;
  bool has_value = false;
  /// Its number in the module, by which its effects name its record.
  int32_t ordinal = 0;
  uint32_t node = 0;
};

/// The constant of that name in the current module's defines, or none.
const DefinedConstant* find_define(std::string_view name);
/// True when the current module's defines hold the name.
bool is_defined(std::string_view name);

/// The statement being interpreted: its file, its line, its position and
/// the module being analysed.
struct StatementContext {
  std::string file;
  int32_t line = 0;
  int32_t filepos = 0;
  ModuleRecord* module = nullptr;
};
const StatementContext& statement_context();

/// Statements handed over since the run started: on this thread, and on
/// the others in the modules they have read to their end (tests).
int32_t preprocessor_statement_count();

}  // namespace qx
