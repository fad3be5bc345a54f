// Tests of the macro table: library macros, macros defined again in later
// modules with their callers kept, and the module lines reset between
// modules.
#include "analyser/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "analyser/testdata/prep_case.h"

namespace qx {
namespace {

using analysis_testing::PrepCaseTest;

// Checks what a macro's record keeps and what it loses when modules change or the macro is defined
// again. The golden tests run whole case files; the MacroTest ones either analyse modules built in
// place or feed single statements to interpret_prep, then look the record up with find_macro.
class MacroGolden : public PrepCaseTest {};

TEST_F(MacroGolden, LibraryMacrosFromTheCompilersDirectory) { run_case("prep-lib-macro.d"); }
TEST_F(MacroGolden, DefinedAgainInALaterModuleKeepsItsCallers) { run_case("prep-macro-later-module.d"); }

class MacroTest : public PrepCaseTest {};

TEST_F(MacroTest, ModuleLinesAreForgottenWhenTheNextModuleStarts) {
  // A macro known before the analysis starts is reset by the first module.
  FunctionRecord* old = make_record<FunctionRecord>();
  old->name = Mcopyof("OLD");
  old->macro_home = Mcopyof("=old.h");
  old->module_line = 5;
  // The record goes into both the list and the index: the reset at the start of an analysis walks
  // macro_list, while a define looks the name up in macro_index.
  macro_list = Mcons(old, macro_list);
  macro_index.add_front(old);
  add_module("a.c", "#define EARLY(x) x\nint fa(void) { return OLD(1); }\n");
  add_module("b.c", "\n\n#define LATE(x) x\n");
  add_module("c.c", "int fc(void) { return EARLY(1) + LATE(2); }\n");
  add_module("d.c", "\n#define LAST(x) x\n");
  analyse();
  EXPECT_EQ(find_macro("OLD")->module_line, -1);
  EXPECT_EQ(find_macro("EARLY")->module_line, -1);
  EXPECT_EQ(find_macro("LATE")->module_line, -1);
  EXPECT_EQ(find_macro("LAST")->module_line, 2);
  EXPECT_EQ(names(find_macro("OLD")->called_by), "fa@a.c");
  // Calls are matched by name across modules, so EARLY gains its caller in c.c.
  EXPECT_EQ(names(find_macro("EARLY")->called_by), "fc@c.c");
  EXPECT_EQ(names(find_macro("LATE")->called_by), "fc@c.c");
}

TEST_F(MacroTest, RedefinitionReplacesTextsAndPlace) {
  ModuleRecord* m = add_module("m.c", "");
  reset_preprocessor(m);
  int32_t count = 0, first_line = 0;
  char first[] = "define M(a) a";
  interpret_prep(first, kStateCode, 3, 40, "one.h", m, &count, &first_line);
  FunctionRecord* macro = find_macro("M");
  ASSERT_NE(macro, nullptr);
  FunctionRecord* caller = new_function(m, "caller", 1);
  // The caller is added between the two defines, so that the last check can tell an updated record
  // from a fresh one.
  add_call(caller, macro);
  char again[] = "define M(a, b) \n\nb";
  interpret_prep(again, kStateCode, 7, 90, "two.h", m, &count, &first_line);
  EXPECT_EQ(find_macro("M"), macro);
  EXPECT_EQ(macro->next, nullptr);
  EXPECT_STREQ(macro->parms, "a, b");
  EXPECT_STREQ(macro->macro_home, "=two.h");
  EXPECT_STREQ(macro->type, "Macro");
  EXPECT_EQ(macro->atline, 7);
  EXPECT_EQ(macro->filepos, 90);
  EXPECT_EQ(macro->nline, 2);
  EXPECT_EQ(names(macro->called_by), "caller@m.c");
}

}  // namespace
}  // namespace qx
