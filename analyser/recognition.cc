// Recognition of function definitions and calls at every "(" of the
// squeezed text, reading backwards and forwards from it in the scan window.
#include "analyser/recognition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "analyser/card_reserve.h"
#include "analyser/model_effects.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr int kNameLimit = 80;
constexpr int kTypeLimit = 149;
constexpr int kLookLimit = 1000;
constexpr int kArgumentArea = 1000;
constexpr int kParmsLimit = 200;
constexpr size_t kShortParms = 64;
constexpr int kWrapStart = 17;
constexpr int kWrapColumn = 80;
constexpr int kWrapIndent = 16;
constexpr ByteSet kTypeStops{"*(){}|+-!=;[],"};
constexpr ByteSet kNameCharacters{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"};

// The model side, on the main thread: the function most recently defined
// in the module whose effects are being taken.
FunctionRecord* current = nullptr;

// The reading side, per thread: whether the module has had a definition yet,
// and the direct names the latest one has called (their texts kept in
// called_texts, since the window moves on).
thread_local bool defined_any = false;
thread_local NameSet names_called;
thread_local std::deque<std::string> called_texts;

bool is_white(char c) { return c == ' ' || c == '\n'; }
bool is_name_char(char c) { return kNameCharacters[c]; }

bool is_tight(char c) { return kTightCharacters[c]; }

bool contains_static(const char* type) { return type != nullptr && std::strstr(type, "static") != nullptr; }
bool is_empty_text(const char* text) { return text == nullptr || *text == '\0'; }

void set_text(char** field, std::string_view text) {
  *field = Mfree_copy(*field);
  *field = copy_of_text(text);
}

std::string_view trimmed(std::string_view text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

/// The text as far as a zero byte in it: what a C string of it holds.
std::string_view up_to_zero(std::string_view text) {
  if (text.empty()) return text;
  const void* zero = std::memchr(text.data(), '\0', text.size());
  return zero == nullptr ? text : text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
}

/// Up to n characters of the window from p on, line breaks as blanks.
std::string window_text(const char* p, size_t n) {
  std::string text;
  for (; *p != '\0' && text.size() < n; ++p) text += *p == '\n' ? ' ' : *p;
  return std::string(trimmed(text));
}

const char* text_before_pending(int n) {
  char* start = scan_window();
  return pending_parenthesis - n < start ? start : pending_parenthesis - n;
}

/// The character after the pending "(", shifting the window when needed.
inline char char_after_pending() {
  char* after = next_character(pending_parenthesis);
  return after != nullptr ? *after : '\0';
}

/// The record found for a name, and whether it is a macro.
struct Found {
  FunctionRecord* record = nullptr;
  bool macro = false;
};

/// An earlier macro of this module or of an earlier one, then the first
/// function of this module, then the first non-static function of another
/// module, then the first function not yet defined.
Found look_up(ModuleRecord* module, const NameKey& name, int32_t line) {
  if (const auto* macros = macro_index.all(name))
    for (FunctionRecord* m : *macros)
      if (m->module_line < line) return {m, true};
  const auto* functions = function_index.all(name);
  if (functions == nullptr) return {};
  FunctionRecord* undefined = nullptr;
  bool elsewhere = false;
  for (FunctionRecord* f : *functions) {
    if (f->home == module) return {f, false};
    if (f->home == nullptr) {
      if (undefined == nullptr) undefined = f;
    } else {
      elsewhere = true;
    }
  }
  if (elsewhere)
    for (FunctionRecord* f : *functions)
      if (f->home != nullptr && f->home != module && !contains_static(f->type)) return {f, false};
  return {undefined, false};
}

/// The text in front of the name before the pending "(": storage class, type
/// and pointer stars. It is gathered backwards from the end of the buffer.
std::string_view type_text(char (&buffer)[kTypeLimit]) {
  char* start = scan_window();
  char* p = pending_parenthesis - 1;
  // At most kLookLimit characters are looked at.
  char* lowest = pending_parenthesis - start > kLookLimit ? pending_parenthesis - kLookLimit : start;
  while (p >= lowest && is_white(*p)) --p;
  while (p >= lowest && is_name_char(*p)) --p;
  char* first = buffer + kTypeLimit;
  int size = 0;
  // Runs of blanks become one.
  auto collect = [&first, &size](char c) {
    if (c == ' ' && size > 0 && *first == ' ') return;
    *--first = c;
    ++size;
  };
  while (p >= lowest && size < kTypeLimit && (is_white(*p) || *p == '*')) {
    collect(*p == '*' ? '*' : ' ');
    --p;
  }
  while (p >= lowest && size < kTypeLimit && *p != '\0' && !kTypeStops[*p]) {
    collect(is_white(*p) ? ' ' : *p);
    --p;
  }
  return trimmed(std::string_view(first, static_cast<size_t>(size)));
}

/// True for the words that can stand before "(*" in a declaration of a
/// pointer to a function: "int (*compare)(...)".
bool is_declaration_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "int",      "char",   "void",   "short",    "long",     "unsigned", "signed", "float",  "double", "const",
      "volatile", "static", "extern", "register", "auto",     "struct",   "union",  "enum",   "typedef"};
  for (std::string_view w : kWords)
    if (word == w) return true;
  return false;
}

/// The keywords that take a parenthesised operand, or stand before the one
/// of an asm statement: never a function, never a call.
constexpr std::string_view kKeywordsWithOperand[] = {
    "__attribute__",  "__attribute",   "__declspec",    "__asm__",      "__asm",      "asm",      "__typeof__",
    "__typeof",       "typeof",        "_Alignas",      "alignas",      "_Alignof",   "alignof",  "__alignof__",
    "_Static_assert", "static_assert", "__extension__", "__volatile__", "__volatile", "volatile", "goto",
    "inline",         "_Generic",      "_Atomic"};
constexpr size_t kLongestKeyword = [] {
  size_t n = 0;
  for (std::string_view w : kKeywordsWithOperand) n = std::max(n, w.size());
  return n;
}();
static_assert(kLongestKeyword < 32);
/// By first letter, the lengths of the keywords that begin with it (bit n
/// for length n): nearly every name is told apart by these.
constexpr std::array<uint32_t, 256> kKeywordLengths = [] {
  std::array<uint32_t, 256> lengths{};
  for (std::string_view w : kKeywordsWithOperand) lengths[static_cast<unsigned char>(w[0])] |= uint32_t{1} << w.size();
  return lengths;
}();

bool is_keyword_with_operand(std::string_view word) {
  if (word.empty() || word.size() > kLongestKeyword ||
      (kKeywordLengths[static_cast<unsigned char>(word[0])] >> word.size() & 1) == 0)
    return false;
  for (std::string_view w : kKeywordsWithOperand)
    if (word == w) return true;
  return false;
}

/// The word that ends just before p + 1 (p at its last character, or at a
/// blank or line break before it); empty when there is none.
std::string_view word_ending_at(char* p) {
  char* start = scan_window();
  while (p >= start && is_white(*p)) --p;
  char* q = p;
  while (q >= start && is_name_char(*q)) --q;
  return std::string_view(q + 1, static_cast<size_t>(p - q));
}

/// At a "(" followed by "*" that has a name before it: true when the
/// parenthesised text is followed by "(" or "[", as the declarator of
/// "handler_t (*get)(int)" or "u8 (*rows)[4]" is, not the dereferenced first
/// argument of "release(*slot)". Reading on may shift the window.
bool pointer_declarator_follows() {
  int depth = 1;
  char* p = pending_parenthesis;
  for (int looked = 0; looked < kLookLimit; ++looked) {
    p = next_character(p);
    if (p == nullptr || *p == '\0') return false;
    if (depth > 0) {
      if (*p == '(')
        ++depth;
      else if (*p == ')')
        --depth;
      continue;
    }
    if (!is_white(*p)) return *p == '(' || *p == '[';
  }
  return false;
}

/// An indirect name, gathered backwards from its end.
thread_local char indirect_name[kNameLimit + 1];

/// The name in front of the pending "(" (see get_function_name): a view of
/// the window for a direct name, of indirect_name for a pointer expression
/// (*indirect is then set). What follows the "(" is read first: that may
/// shift the window, and the text in front of the "(" is read where the
/// shift has put it.
std::string_view function_name(bool* indirect = nullptr) {
  if (char_after_pending() == '*') {
    // "(*" opens a pointer expression such as "(*p)(x)" or a declarator,
    // unless a name stands right before it that calls with a dereferenced
    // argument: "free(*p)".
    std::string_view word = word_ending_at(pending_parenthesis - 1);
    if (word.empty() || is_declaration_word(word) || (word[0] >= '0' && word[0] <= '9') ||
        pointer_declarator_follows())
      return {};
  }
  char* start = scan_window();
  char* p = pending_parenthesis - 1;
  while (p >= start && is_white(*p)) --p;
  if (p < start || *p != ')') {
    // At most kNameLimit characters, the nearest ones.
    char* lowest = p - start >= kNameLimit ? p - (kNameLimit - 1) : start;
    char* q = p;
    while (q >= lowest && is_name_char(*q)) --q;
    auto size = static_cast<size_t>(p - q);
    std::string_view name(q + 1, size);
    if (is_keyword_with_operand(name)) return {};
    if (size == static_cast<size_t>(kNameLimit)) Mserious("Function name too long %.50s", q + 1);
    return name;
  }
  if (indirect != nullptr) *indirect = true;
  --p;
  int looked = 0;
  int size = 0;
  int depth = 1;
  char* first = indirect_name + kNameLimit;
  *first = '\0';
  bool too_long = false;
  while (p >= start && looked < kLookLimit) {
    char c = *p;
    ++looked;
    if (c == ';') break;
    if (c == ')') {
      ++depth;
    } else if (c == '(' && --depth == 0) {
      break;
    }
    *--first = c == '\n' ? ' ' : c;
    --p;
    if (++size == kNameLimit) {
      too_long = true;
      break;
    }
  }
  if (too_long) Mserious("Function name too long %.50s", first);
  std::string_view text = trimmed(std::string_view(first, static_cast<size_t>(size)));
  return !text.empty() && text[0] == '*' ? text : std::string_view();
}

/// A function that is only called carries no type.
FunctionRecord* undefined_function(std::string_view name) { return new_function(nullptr, name, 0, false); }

/// A call's effect: text[0] the name as read, hash its hash, n[0] the line,
/// n[1] whether it is a pointer expression.
void apply_call(const Effect& e) {
  FunctionRecord* caller = current;
  std::string_view name = e.text[0];
  bool indirect = e.n[1] != 0;
  int32_t line = e.n[0];
  NameKey key;
  key.text = name;
  key.hash = e.hash;
  // An excluded name made no effect (see record_call).
  if (calls_name(caller, key)) return;
  // The record is looked up and made by the name as a C string, which ends
  // at a zero byte; only a pointer expression can hold one.
  std::string_view c_name = indirect ? up_to_zero(name) : name;
  NameKey c_key = c_name.size() == name.size() ? key : NameKey(c_name);
  FunctionRecord* callee = look_up(e.module, c_key, line).record;
  NameKey callee_key;
  if (callee != nullptr) {
    callee_key.text = std::string_view(callee->name, c_name.size());
    callee_key.hash = c_key.hash;
  } else {
    callee = undefined_function(c_name);
    callee_key.text = callee->name;
    callee_key.hash = callee_key.text == c_name ? c_key.hash : name_hash(callee_key.text);
  }
  if (!add_call(caller, callee, callee_key)) return;
  Mtrace(trace_flags.analyser, "call %s -> %s, line %d", caller->name, callee->name, static_cast<int>(line));
}

void record_call(ModuleRecord* module, int32_t line) {
  bool indirect = false;
  std::string_view name = function_name(&indirect);
  // A pointer expression holding a call is known by its text up to the "(",
  // the name its record gets.
  if (indirect)
    if (size_t cut = name.find('('); cut != std::string_view::npos) name = trimmed(name.substr(0, cut));
  if (name.empty()) return;
  NameKey key(name);
  // A call that cannot change the model says nothing: an excluded name, or
  // a direct name this definition has called already (the caller's calls
  // then hold that very name). A pointer expression always goes on, since
  // its record may get another name than its text.
  if (is_excluded(key)) return;
  if (!indirect) {
    if (names_called.contains(key)) return;
    const std::string& kept = called_texts.emplace_back(name);
    NameKey kept_key;
    kept_key.text = kept;
    kept_key.hash = key.hash;
    names_called.insert(kept_key);
  }
  Effect e;
  e.apply = apply_call;
  e.module = module;
  e.n[0] = line;
  e.n[1] = indirect ? 1 : 0;
  e.hash = key.hash;
  e.text[0] = name;
  take_effect(e);
}

/// Gathers the parameter text of the definition at the pending "(":
/// argument_copy holds the text up to the "{", argument_text the text made
/// of it, argument_wrapped that text broken into display lines.
thread_local char argument_copy[kArgumentArea];
thread_local char argument_text[kArgumentArea + 1];
thread_local char argument_wrapped[kParmsLimit * (kWrapIndent + 1) + 1];

/// Breaks a long parameter text at commas for display and indents the
/// continuation lines.
std::string_view wrapped_parameters(char* text, size_t size) {
  int column = kWrapStart;
  long previous = -1;
  for (size_t i = 0; i < size; ++i) {
    ++column;
    if (text[i] != ',') continue;
    if (column < kWrapColumn) {
      previous = static_cast<long>(i);
    } else if (previous >= 0) {
      text[static_cast<size_t>(previous)] = '\n';
      column = kWrapStart + static_cast<int>(static_cast<long>(i) - previous);
      previous = static_cast<long>(i);
    } else {
      // No earlier comma on this line: break at this one.
      text[i] = '\n';
      column = kWrapStart;
    }
  }
  char* out = argument_wrapped;
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<int>(i) == kParmsLimit) {
      text[size] = '\0';
      Mtrace(trace_flags.analyser, "parameters cut at %d characters: %s", kParmsLimit, text);
      break;
    }
    *out++ = text[i];
    if (text[i] == '\n') out = std::fill_n(out, kWrapIndent, ' ');
  }
  return std::string_view(argument_wrapped, static_cast<size_t>(out - argument_wrapped));
}

/// The parameter text (see get_arguments), viewing one of the buffers above.
std::string_view arguments_of(ModuleRecord* module) {
  size_t size = 0;
  bool found = false;
  char* p = pending_parenthesis;
  while (size < static_cast<size_t>(kArgumentArea)) {
    p = next_character(p);
    if (p == nullptr) {
      Mserious("QX:shift failed,get_arguments,line %d", static_cast<int>(module_line_counter()));
      break;
    }
    if (*p == '\0') break;
    if (*p == '{') {
      found = true;
      break;
    }
    argument_copy[size++] = *p;
  }
  if (!found) {
    analysis_error(module->name, "Missing { after %s in %s,line %d", window_text(pending_parenthesis, 50).c_str(),
                   module->name, static_cast<int>(module_line_counter()));
    return "??";
  }
  const char* from = argument_copy;
  const char* to = argument_copy + size;
  if (to > from && to[-1] == '\n') --to;
  if (to > from && to[-1] == ')') {
    --to;
  } else if (const void* close = std::memchr(from, ')', static_cast<size_t>(to - from))) {
    from = static_cast<const char*>(close) + 1;
  }
  // The line breaks go; one that stands between two words becomes a blank,
  // so that the words stay apart.
  char* text = argument_text;
  size_t length = 0;
  for (const char* c = from; c < to; ++c) {
    if (*c != '\n') {
      text[length++] = *c;
      continue;
    }
    char before = length == 0 ? ' ' : text[length - 1];
    const char* next = c + 1;
    while (next < to && *next == '\n') ++next;
    char after = next < to ? *next : ' ';
    if (before != ' ' && after != ' ' && !is_tight(before) && !is_tight(after)) text[length++] = ' ';
  }
  std::replace(text, text + length, ';', ',');
  if (length < kShortParms) return std::string_view(text, length);
  return wrapped_parameters(text, length);
}

}  // namespace

namespace {
void apply_module_begins(const Effect&) { current = nullptr; }

/// The function defined last ends: n[0] the line of its closing brace.
void apply_function_ends(const Effect& e) {
  if (current != nullptr) current->nline = e.n[0] - current->atline + 1;
}
}  // namespace

void begin_recognition(ModuleRecord*) {
  defined_any = false;
  names_called.clear();
  called_texts.clear();
  pending_parenthesis = nullptr;
  Effect e;
  e.apply = apply_module_begins;
  take_effect(e);
}

void reset_recognition_indexes() { current = nullptr; }

void function_ends(int32_t line) {
  if (!defined_any) return;
  Effect e;
  e.apply = apply_function_ends;
  e.n[0] = line;
  take_effect(e);
}


void decide_at_parenthesis(ModuleRecord* module, int32_t brace_depth, int32_t paren_depth, int32_t line,
                           int32_t statement_end_line) {
  char* start = scan_window();
  bool cast = false;
  if (pending_parenthesis > start && pending_parenthesis[-1] == '=') {
    char after = char_after_pending();
    cast = after != '*';
  }
  if (brace_depth > 0) {
    if (defined_any && !cast) record_call(module, line);
    return;
  }
  if (paren_depth != 1 || cast || is_a_prototype()) return;
  new_function_defined(module, line, statement_end_line);
}

std::string get_function_name() { return std::string(function_name()); }

bool is_a_prototype() {
  int depth = 1;
  int count = 0;
  char* p = pending_parenthesis;
  // A keyword met after the parameter list, such as "__attribute__", whose
  // parenthesised operand is passed over before the decision.
  std::string word;
  // Whether every item of the list begins with a number or a quote: then it
  // holds constants, as in "extern __printf(3, 4) void f(...);", and is no
  // parameter list at all, which names or declares its parameters.
  bool first_list = true;
  bool item_begins = true;
  bool any_item = false;
  bool only_constants = true;
  while (true) {
    p = next_character(p);
    if (p == nullptr) {
      Muser("Assuming %.30s (%d) is a function definition", text_before_pending(10), count);
      return false;
    }
    ++count;
    char c = *p;
    if (c == '\0') {
      Muser("%.50s probably last function %d FALSE", text_before_pending(20), count);
      return false;
    }
    if (depth > 0) {
      if (first_list && depth == 1) {
        if (c == ',') {
          item_begins = true;
        } else if (item_begins && c != ')' && !is_white(c)) {
          item_begins = false;
          any_item = true;
          if (!(c >= '0' && c <= '9') && c != '"' && c != '\'') only_constants = false;
        }
      }
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      if (depth == 0 && first_list) {
        first_list = false;
        if (any_item && only_constants) return true;
      }
      continue;
    }
    if (is_name_char(c) && word.size() <= kLongestKeyword) {
      word += c;
      continue;
    }
    if (!word.empty()) {
      if (c == '(' && is_keyword_with_operand(word)) {
        word.clear();
        depth = 1;
        continue;
      }
      if (!is_white(c) || !is_keyword_with_operand(word)) return false;
      continue;
    }
    if (is_white(c)) continue;
    return c == ';' || c == ',' || c == '=';
  }
}

FunctionRecord* function_called(ModuleRecord* module, const char* name, int32_t line) {
  return look_up(module, NameKey(name), line).record;
}

FunctionRecord* macro_called(const char* name) { return find_macro(name); }

void fix_unattached_calls(FunctionRecord* function, ModuleRecord* module) {
  if (!contains_static(function->type)) return;
  ListCell<FunctionRecord>* moved = nullptr;
  ListCell<FunctionRecord>* moved_tail = nullptr;
  ListCell<FunctionRecord>** link = &function->called_by;
  while (*link != nullptr) {
    ListCell<FunctionRecord>* cell = *link;
    if (cell->data->home != module) {
      *link = cell->next;
      cell->next = nullptr;
      if (moved_tail == nullptr)
        moved = cell;
      else
        moved_tail->next = cell;
      moved_tail = cell;
    } else {
      link = &cell->next;
    }
  }
  if (moved == nullptr) return;
  FunctionRecord* stand_in = undefined_function(function->name);
  stand_in->called_by = moved;
  for (ListCell<FunctionRecord>* c = moved; c != nullptr; c = c->next) {
    FunctionRecord* caller = c->data;
    // Only callers that called before the definition are walked, each once.
    ListCell<FunctionRecord>* cell = caller->calls;
    while (cell != nullptr && cell->data != function) cell = cell->next;
    if (cell != nullptr) cell->data = stand_in;
  }
  Mtrace(trace_flags.analyser, "static %s of %s: callers in other modules moved to a new undefined %s",
         function->name, module->name, stand_in->name);
}

std::string get_arguments(ModuleRecord* module) { return std::string(arguments_of(module)); }

namespace {

/// A definition's first effect: text[0] its name, text[1] the type text in
/// front of it; n[0] the walk's line, n[1] its first line, n[2] that line's
/// position (-1 when not held), n[3] 1 for a pointer expression, 2 when the
/// name brings a type of its own.
void apply_definition(const Effect& e) {
  ModuleRecord* module = e.module;
  std::string_view name = e.text[0];
  bool indirect = (e.n[3] & 1) != 0;
  bool own_type = (e.n[3] & 2) != 0;
  NameKey key;
  key.text = name;
  key.hash = e.hash;
  Found found = look_up(module, key, e.n[0]);
  FunctionRecord* f = found.record;
  if (f != nullptr && !found.macro && f->home == nullptr) {
    set_text(&f->type, e.text[1]);
    fix_unattached_calls(f, module);
    f->home = module;
    note_function_defined(std::strlen(f->name));
  } else {
    f = new_function(module, indirect ? up_to_zero(name) : name, e.n[0], own_type);
    if (!own_type || is_empty_text(f->type)) set_text(&f->type, e.text[1]);
  }
  f->atline = e.n[1];
  f->module_line = e.n[1];
  f->filepos = e.n[2];
  Mcons_to_sublist(f, &module->functions);
  current = f;
}

/// Its second, once the parameters are read: text[0] the parameter text;
/// n[0] and n[1] the positions of the first line and of the walk's line now,
/// n[2] the first line, n[3] the walk's line.
void apply_parameters(const Effect& e) {
  FunctionRecord* f = current;
  set_text(&f->parms, e.text[0]);
  if (f->filepos < 0) {
    // The line was not read yet when the definition was found.
    f->filepos = e.n[0];
    if (f->filepos < 0) {
      f->filepos = e.n[1];
      Mtrace(trace_flags.analyser, "position of line %d of %s not held, taking line %d", static_cast<int>(e.n[2]),
             e.module->name, static_cast<int>(e.n[3]));
    }
  }
  Mtrace(trace_flags.analyser, "defined %s in %s, line %d (%s)", f->name, e.module->name, static_cast<int>(e.n[2]),
         f->parms);
}

}  // namespace

void warm_up_for_effect(const Effect& e, int stage) {
  // A call and a definition look their name up among the macros and the
  // functions.
  if (e.apply != apply_call && e.apply != apply_definition) return;
  macro_index.warm(e.hash, stage);
  function_index.warm(e.hash, stage);
}

bool new_function_defined(ModuleRecord* module, int32_t line, int32_t statement_end_line) {
  bool indirect = false;
  std::string_view name = function_name(&indirect);
  if (name.empty()) return false;
  Mtick(name[0]);
  defined_any = true;
  names_called.clear();
  called_texts.clear();
  char type_buffer[kTypeLimit];
  int32_t first_line = statement_end_line + 1;
  Effect begins;
  begins.apply = apply_definition;
  begins.module = module;
  begins.text[0] = name;
  begins.hash = name_hash(name);
  begins.text[1] = type_text(type_buffer);
  begins.n[0] = line;
  begins.n[1] = first_line;
  begins.n[2] = start_of_line(first_line);
  // A name without "(" brings no type of its own: the type is the text in
  // front of the name.
  bool own_type = indirect && name.find('(') != std::string_view::npos;
  begins.n[3] = (indirect ? 1 : 0) | (own_type ? 2 : 0);
  take_effect(begins);
  Effect parameters;
  parameters.apply = apply_parameters;
  parameters.module = module;
  parameters.text[0] = arguments_of(module);
  parameters.n[0] = start_of_line(first_line);
  parameters.n[1] = std::max<int32_t>(start_of_line(line), 0);
  parameters.n[2] = first_line;
  parameters.n[3] = line;
  take_effect(parameters);
  return true;
}

}  // namespace qx
