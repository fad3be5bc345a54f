// Recognition of function definitions and calls at every "(" of the
// squeezed text, reading backwards and forwards from it in the scan window.
#include "analyser/recognition.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
constexpr const char* kTypeStops = "*(){}|+-!=;[],";

FunctionRecord* current = nullptr;

// The names the current caller already calls, so that each callee stands
// once in its calls; rebuilt from the list when the caller changes.


bool is_white(char c) { return c == ' ' || c == '\n'; }
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_tight(char c) { return kTightCharacters[c]; }

bool contains_static(const char* type) { return type != nullptr && std::strstr(type, "static") != nullptr; }
bool is_empty_text(const char* text) { return text == nullptr || *text == '\0'; }

void set_text(char** field, const std::string& text) {
  *field = Mfree_copy(*field);
  *field = Mcopyof(text.c_str());
}

std::string trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

/// Up to n characters of the window from p on, line breaks as blanks.
std::string window_text(const char* p, size_t n) {
  std::string text;
  for (; *p != '\0' && text.size() < n; ++p) text += *p == '\n' ? ' ' : *p;
  return trimmed(text);
}

const char* text_before_pending(int n) {
  char* start = scan_window();
  return pending_parenthesis - n < start ? start : pending_parenthesis - n;
}

/// The character after the pending "(", shifting the window when needed.
char char_after_pending() {
  char* after = next_character(pending_parenthesis);
  return after != nullptr ? *after : '\0';
}

/// The record found for a name, and whether it is a macro.
struct Found {
  FunctionRecord* record = nullptr;
  bool macro = false;
};

Found look_up(ModuleRecord* module, const std::string& name, int32_t line) {
  if (const auto* macros = macro_index.all(name))
    for (FunctionRecord* m : *macros)
      if (m->module_line < line) return {m, true};
  const auto* functions = function_index.all(name);
  if (functions == nullptr) return {};
  for (FunctionRecord* f : *functions)
    if (f->home == module) return {f, false};
  for (FunctionRecord* f : *functions)
    if (f->home != nullptr && f->home != module && !contains_static(f->type)) return {f, false};
  for (FunctionRecord* f : *functions)
    if (f->home == nullptr) return {f, false};
  return {};
}

/// The text in front of the name before the pending "(": storage class, type
/// and pointer stars.
std::string type_text() {
  char* start = scan_window();
  char* p = pending_parenthesis - 1;
  int looked = 0;
  while (p >= start && looked < kLookLimit && is_white(*p)) --p, ++looked;
  while (p >= start && looked < kLookLimit && is_name_char(*p)) --p, ++looked;
  std::string collected;
  auto collect = [&collected](char c) {
    if (c == ' ' && !collected.empty() && collected.back() == ' ') return;
    collected += c;
  };
  while (p >= start && looked < kLookLimit && static_cast<int>(collected.size()) < kTypeLimit &&
         (is_white(*p) || *p == '*')) {
    collect(*p == '*' ? '*' : ' ');
    --p, ++looked;
  }
  while (p >= start && looked < kLookLimit && static_cast<int>(collected.size()) < kTypeLimit && *p != '\0' &&
         std::strchr(kTypeStops, *p) == nullptr) {
    collect(is_white(*p) ? ' ' : *p);
    --p, ++looked;
  }
  std::reverse(collected.begin(), collected.end());
  return trimmed(collected);
}

/// Removes the line breaks; one that stands between two words becomes a
/// blank, so that the words stay apart.
std::string without_line_breaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    char before = out.empty() ? ' ' : out.back();
    size_t j = i + 1;
    while (j < text.size() && text[j] == '\n') ++j;
    char after = j < text.size() ? text[j] : ' ';
    if (before != ' ' && after != ' ' && !is_tight(before) && !is_tight(after)) out += ' ';
  }
  return out;
}

/// Breaks a long parameter text at commas for display and indents the
/// continuation lines.
std::string wrapped_parameters(std::string text) {
  int column = kWrapStart;
  long previous = -1;
  for (size_t i = 0; i < text.size(); ++i) {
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
  std::string out;
  int copied = 0;
  for (char c : text) {
    if (copied == kParmsLimit) {
      Mtrace(trace_flags.analyser, "parameters cut at %d characters: %s", kParmsLimit, text.c_str());
      break;
    }
    out += c;
    ++copied;
    if (c == '\n') out.append(kWrapIndent, ' ');
  }
  return out;
}

/// A function that is only called carries no type.
FunctionRecord* undefined_function(const char* name) {
  FunctionRecord* f = new_function(nullptr, name, 0);
  f->type = Mfree_copy(f->type);
  return f;
}

void record_call(ModuleRecord* module, int32_t line) {
  FunctionRecord* caller = current;
  std::string name = get_function_name();
  // A pointer expression holding a call is known by its text up to the "(",
  // the name its record gets.
  if (size_t cut = name.find('('); cut != std::string::npos) name = trimmed(name.substr(0, cut));
  if (name.empty() || is_excluded(name)) return;
  if (calls_name(caller, name)) return;
  FunctionRecord* callee = function_called(module, name.c_str(), line);
  if (callee == nullptr) callee = undefined_function(name.c_str());
  if (!add_call(caller, callee)) return;
  Mtrace(trace_flags.analyser, "call %s -> %s, line %d", caller->name, callee->name, static_cast<int>(line));
}

}  // namespace

void begin_recognition(ModuleRecord*) {
  current = nullptr;
  pending_parenthesis = nullptr;
}

void reset_recognition_indexes() {
  current = nullptr;

}

FunctionRecord* current_function() { return current; }

void decide_at_parenthesis(ModuleRecord* module, int32_t brace_depth, int32_t paren_depth, int32_t line,
                           int32_t statement_end_line) {
  char* start = scan_window();
  bool cast = false;
  if (pending_parenthesis > start && pending_parenthesis[-1] == '=') {
    char after = char_after_pending();
    cast = after != '*';
  }
  if (brace_depth > 0) {
    if (current != nullptr && !cast) record_call(module, line);
    return;
  }
  if (paren_depth != 1 || cast || is_a_prototype()) return;
  if (FunctionRecord* f = new_function_defined(module, line, statement_end_line)) current = f;
}

/// True for the words that can stand before "(*" in a declaration of a
/// pointer to a function: "int (*compare)(...)".
bool is_declaration_word(const std::string& word) {
  static const char* const kWords[] = {"int",  "char",   "void",     "short",  "long",     "unsigned", "signed",
                                       "float", "double", "const",   "volatile", "static", "extern",   "register",
                                       "auto", "struct", "union",    "enum",   "typedef"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

std::string get_function_name() {
  char* start = scan_window();
  char* p = pending_parenthesis - 1;
  while (p >= start && is_white(*p)) --p;
  if (char_after_pending() == '*') {
    // "(*" opens a pointer expression such as "(*p)(x)", unless a name stands
    // right before it: "free(*p)" is a call whose argument is a dereference.
    char* q = p;
    while (q >= start && is_name_char(*q)) --q;
    std::string word(q + 1, p + 1);
    if (word.empty() || is_declaration_word(word) || (word[0] >= '0' && word[0] <= '9')) return "";
  }
  std::string collected;
  bool indirect = p >= start && *p == ')';
  bool too_long = false;
  int looked = 0;
  if (indirect) {
    --p;
    int depth = 1;
    while (p >= start && looked < kLookLimit) {
      char c = *p;
      ++looked;
      if (c == ';') break;
      if (c == ')') {
        ++depth;
      } else if (c == '(' && --depth == 0) {
        break;
      }
      collected += c;
      --p;
      if (static_cast<int>(collected.size()) == kNameLimit) {
        too_long = true;
        break;
      }
    }
  } else {
    while (p >= start && looked < kLookLimit && is_name_char(*p)) {
      collected += *p;
      --p;
      ++looked;
      if (static_cast<int>(collected.size()) == kNameLimit) {
        too_long = true;
        break;
      }
    }
  }
  std::reverse(collected.begin(), collected.end());
  std::replace(collected.begin(), collected.end(), '\n', ' ');
  if (too_long) Mserious("Function name too long %.50s", collected.c_str());
  if (!indirect) return collected;
  std::string text = trimmed(collected);
  return !text.empty() && text[0] == '*' ? text : "";
}

bool is_a_prototype() {
  int depth = 1;
  int count = 0;
  char* p = pending_parenthesis;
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
      if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      continue;
    }
    if (is_white(c)) continue;
    return c == ';' || c == ',' || c == '=';
  }
}

FunctionRecord* function_called(ModuleRecord* module, const char* name, int32_t line) {
  return look_up(module, name, line).record;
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

std::string get_arguments(ModuleRecord* module) {
  std::string copy;
  bool found = false;
  char* p = pending_parenthesis;
  while (static_cast<int>(copy.size()) < kArgumentArea) {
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
    copy += *p;
  }
  if (!found) {
    analysis_error(module->name, "Missing { after %s in %s,line %d", window_text(pending_parenthesis, 50).c_str(),
                   module->name, static_cast<int>(module_line_counter()));
    return "??";
  }
  if (!copy.empty() && copy.back() == '\n') copy.pop_back();
  std::string text;
  if (!copy.empty() && copy.back() == ')') {
    copy.pop_back();
    text = copy;
  } else {
    size_t close = copy.find(')');
    text = close == std::string::npos ? copy : copy.substr(close + 1);
  }
  text = without_line_breaks(text);
  std::replace(text.begin(), text.end(), ';', ',');
  if (text.size() < kShortParms) return text;
  return wrapped_parameters(text);
}

FunctionRecord* new_function_defined(ModuleRecord* module, int32_t line, int32_t statement_end_line) {
  std::string name = get_function_name();
  if (name.empty()) return nullptr;
  Mtick(name[0]);
  Found found = look_up(module, name, line);
  FunctionRecord* f = found.record;
  if (f != nullptr && !found.macro && f->home == nullptr) {
    set_text(&f->type, type_text());
    fix_unattached_calls(f, module);
    f->home = module;
  } else {
    f = new_function(module, name.c_str(), line);
    // A name without "(" brings no type of its own: the type is the text
    // in front of the name.
    if (is_empty_text(f->type) || name.find('(') == std::string::npos) set_text(&f->type, type_text());
  }
  int32_t first_line = statement_end_line + 1;
  f->atline = first_line;
  f->module_line = first_line;
  f->filepos = start_of_line(first_line);
  Mcons_to_sublist(f, &module->functions);
  set_text(&f->parms, get_arguments(module));
  if (f->filepos < 0) {
    // The line was not read yet when the definition was found.
    f->filepos = start_of_line(first_line);
    if (f->filepos < 0) {
      f->filepos = std::max<int32_t>(start_of_line(line), 0);
      Mtrace(trace_flags.analyser, "position of line %d of %s not held, taking line %d", static_cast<int>(first_line),
             module->name, static_cast<int>(line));
    }
  }
  Mtrace(trace_flags.analyser, "defined %s in %s, line %d (%s)", f->name, module->name, static_cast<int>(first_line),
         f->parms);
  return f;
}

}  // namespace qx
