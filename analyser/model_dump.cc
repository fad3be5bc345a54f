// The analyser's detailed trace of the program model.
#include "analyser/model_dump.h"

#include <string>

#include "analyser/run_settings.h"
#include "foundation/messages.h"

namespace qx {

namespace {

const char* text_or(const char* text, const char* absent) { return text != nullptr ? text : absent; }

/// The names of the records in a list of references, separated by blanks.
std::string names_of(const ListCell<FunctionRecord>* list) {
  std::string names;
  for (const ListCell<FunctionRecord>* c = list; c != nullptr; c = c->next) {
    if (!names.empty()) names += ' ';
    // A cell without a record, or a record without a name, still shows as a question mark, so the
    // number of references stays visible.
    names += c->data != nullptr && c->data->name != nullptr ? c->data->name : "?";
  }
  return names;
}

void dump_function(const char* kind, const FunctionRecord* f) {
  // A macro has no home module: apply_macro sets home to null and stores the file in macro_home
  // behind an equals sign, as in =one.h. With neither, None is printed.
  const char* home = f->home != nullptr ? f->home->name : text_or(f->macro_home, "None");
  // The casts to long match the %ld conversions. A comment counts as present while its text is
  // held or once had_comment is set.
  Mtrace(trace_flags.analyser,
         "%s %s type \"%s\" parms \"%s\" home %s atline %ld module_line %ld filepos %ld nline %ld mark %d comment %s",
         kind, text_or(f->name, "?"), text_or(f->type, ""), text_or(f->parms, ""), home, static_cast<long>(f->atline),
         static_cast<long>(f->module_line), static_cast<long>(f->filepos), static_cast<long>(f->nline), f->mark,
         f->comments != nullptr || f->had_comment ? "yes" : "no");
  // The temporary string lives until the call returns, so its c_str() stays valid while the line
  // is written.
  Mtrace(trace_flags.analyser, "    calls: %s", names_of(f->calls).c_str());
  Mtrace(trace_flags.analyser, "    called by: %s", names_of(f->called_by).c_str());
}

}  // namespace

// The module must not be null; only its texts are guarded.
void dump_module_details(const ModuleRecord* module) {
  Mtrace(trace_flags.analyser, "module %s: %ld lines", text_or(module->name, "?"), static_cast<long>(module->lines));
  for (const IncludeRecord* i = module->includes; i != nullptr; i = i->next)
    Mtrace(trace_flags.analyser, "    include %s status %d", text_or(i->name, "?"), i->status);
  // A constant without a value prints (none), one with an empty value prints nothing after the
  // equals sign.
  for (const DefineRecord* d = module->defines; d != nullptr; d = d->next)
    Mtrace(trace_flags.analyser, "    define %s = %s", text_or(d->name, "?"), text_or(d->value, "(none)"));
}

void dump_program_model() {
  Mtrace(trace_flags.analyser, "Modules:");
  for (const ModuleRecord* m = module_list; m != nullptr; m = m->next) {
    Mtrace(trace_flags.analyser, "module %s lines %ld functions %s", text_or(m->name, "?"), static_cast<long>(m->lines),
           names_of(m->functions).c_str());
    for (const SkipRange* s = m->skips; s != nullptr; s = s->next)
      Mtrace(trace_flags.analyser, "    skipped lines %ld to %ld", static_cast<long>(s->first_line),
             static_cast<long>(s->last_line));
  }
  Mtrace(trace_flags.analyser, "Functions:");
  for (const FunctionRecord* f = function_list; f != nullptr; f = f->next) dump_function("function", f);
  Mtrace(trace_flags.analyser, "Macros:");
  for (const FunctionRecord* f = macro_list; f != nullptr; f = f->next) dump_function("macro", f);
  if (last_analysed_module != nullptr)
    Mtrace(trace_flags.analyser, "analysis stopped after %s", text_or(last_analysed_module->name, "?"));
}

}  // namespace qx
