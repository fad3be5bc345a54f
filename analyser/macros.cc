// The macro table: creation and update of macros from #define statements
// with parameters, and the reset of their module lines between modules.
#include "analyser/macros.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/card_reserve.h"
#include "analyser/includes.h"
#include "analyser/model_effects.h"
#include "analyser/preprocessor.h"
#include "analyser/recognition.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

namespace {

// The macros whose module_line was set since the last reset. A macro's
// record lasts as long as the model, and a new model's first module resets
// the whole list, leaving these unread.
std::vector<FunctionRecord*> touched_macros;

/// The field holds a copy of the text: the one it holds, when that is the
/// same (a header's macros are defined again in every module that includes
/// it), or a new one.
void replace_text(char** field, std::string_view prefix, std::string_view text) {
  if (const char* old = *field; old != nullptr) {
    const size_t length = std::strlen(old);
    if (length == prefix.size() + text.size() && std::string_view(old, prefix.size()) == prefix &&
        std::string_view(old + prefix.size(), text.size()) == text)
      return;
  }
  *field = Mfree_copy(*field);
  std::string copy;
  copy.reserve(prefix.size() + text.size());
  copy.append(prefix).append(text);
  *field = Mcopyof(copy.c_str());
}

}  // namespace

namespace {

/// A #define with parameters: text[0] the name, without the blanks written
/// after it, and `hash` its hash; text[1] the parameters, text[2] the file
/// of the statement; n[0] the lines it spans, n[1] its line and n[2] its
/// position in that file, n[3] the module's line counter when it was read.
void apply_macro(const Effect& e) {
  const std::string_view name = e.text[0];
  const std::string_view parms = e.text[1];
  const std::string_view file = e.text[2];
  const auto name_length = static_cast<int>(name.size());
  const auto parms_length = static_cast<int>(parms.size());
  const auto file_length = static_cast<int>(file.size());
  if (name.empty()) {
    Mtrace(trace_flags.preprocessor, "macro without a name (%.*s), ignoring", parms_length, parms.data());
    return;
  }
  NameKey key;
  key.text = name;
  key.hash = e.hash;
  const bool library = e.flag;
  FunctionRecord* macro = macro_index.first(key);
  const bool is_new = macro == nullptr;
  if (macro != nullptr) {
    if (macro->comments != kCommentsIgnored) Mfree_copy(macro->comments);
    macro->comments = nullptr;
    macro->calls = list_free_records(macro->calls);
    Mtrace(trace_flags.preprocessor, "macro %.*s defined again in %.*s,line %d", name_length, name.data(),
           file_length, file.data(), static_cast<int>(e.n[1]));
  } else {
    if (free_heap_before_writing() < kDefineHeapReserve) {
      model_incomplete = true;
      Mtrace(trace_flags.preprocessor, "macro %.*s dropped: short of memory", name_length, name.data());
      return;
    }
    macro = make_record<FunctionRecord>();
    macro->name = copy_of_text(name);
    macro->mark = 0;
    macro_list = Mcons(macro, macro_list);
    macro_index.add_front(macro);
    Mtrace(trace_flags.preprocessor, "macro %.*s(%.*s) in %.*s,line %d", name_length, name.data(), parms_length,
           parms.data(), file_length, file.data(), static_cast<int>(e.n[1]));
  }
  replace_text(&macro->type, "", library ? "Lib Macro" : "Macro");
  replace_text(&macro->parms, "", parms);
  replace_text(&macro->macro_home, "=", file);
  note_macro_card(name.size(), file.size(), is_new);
  macro->home = nullptr;
  macro->atline = e.n[1];
  macro->module_line = e.n[3];
  macro->filepos = e.n[2];
  macro->nline = e.n[0];
  touched_macros.push_back(macro);
}

}  // namespace

void add_macro(const std::string& name_text, const std::string& parms, int32_t lines) {
  const StatementContext& where = statement_context();
  Effect e;
  e.apply = apply_macro;
  e.module = where.module;
  std::string_view name = name_text;
  while (!name.empty() && Mis_white(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  e.text[0] = name;
  e.hash = name_hash(name);
  // The excluded names stay as they are while modules are read: a macro of
  // one is left on the reading side.
  NameKey key;
  key.text = name;
  key.hash = e.hash;
  if (!name.empty() && is_excluded(key)) {
    Mtrace(trace_flags.preprocessor, "macro %.*s is in the excluded list, ignoring", static_cast<int>(name.size()),
           name.data());
    return;
  }
  e.text[1] = parms;
  e.text[2] = where.file;
  // Found out here, on the reading side: the headers of a large tree
  // define tens of thousands of macros, each looking QXCINCLUDE up.
  e.flag = in_c_include_directory(where.file);
  e.n[0] = lines;
  e.n[1] = where.line;
  e.n[2] = where.filepos;
  e.n[3] = module_line_counter();
  take_effect(e);
}

void forget_macro_module_lines(bool whole_list) {
  if (whole_list) {
    for (FunctionRecord* m = macro_list; m != nullptr; m = m->next) m->module_line = -1;
  } else {
    for (FunctionRecord* m : touched_macros) m->module_line = -1;
  }
  touched_macros.clear();
}

}  // namespace qx
