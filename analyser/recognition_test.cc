// Tests of the recognition of definitions and calls: goldens of the program
// model for small modules, the lookup rules of a use, macros, and over-long
// names.
#include "analyser/recognition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "analyser/testdata/analysis_fixture.h"

namespace qx {
namespace {

using analysis_testing::AnalysisTest;
using analysis_testing::expect_golden;
using analysis_testing::fixture;
using analysis_testing::golden_cases;
using analysis_testing::to_crlf;

// Keeps the text given to each module beside the model built from it, so that a test can hold the
// recorded positions against the very characters that were analysed.
class RecognitionTest : public AnalysisTest {
 protected:
  /// Copies the case's modules (named in its "modules" file, in order) into
  /// the temporary directory and analyses them.
  void analyse_case(const std::string& dir, bool crlf) {
    // The golden test calls this again and again on one fixture object, so the texts of the case
    // before must go first.
    texts.clear();
    std::istringstream list(fixture(dir, "modules"));
    std::string name;
    while (list >> name) {
      std::string text = fixture(dir, name);
      texts[name] = crlf ? to_crlf(text) : text;
      add_module(name, texts[name]);
    }
    analyse();
  }

  // Makes a macro record by hand and enters it in both places where macros are sought:
  // function_called asks macro_index, macro_called goes by macro_list. module_line decides from
  // which line on a use can reach it.
  FunctionRecord* add_macro_record(const char* name, int32_t module_line) {
    FunctionRecord* m = make_record<FunctionRecord>();
    m->name = Mcopyof(name);
    m->type = Mcopyof("Macro");
    m->macro_home = Mcopyof("=defs.h");
    m->module_line = module_line;
    macro_list = Mcons(m, macro_list);
    macro_index.add_front(m);
    return m;
  }

  // By module name, in the form analysed: with CR LF where the case was converted.
  std::map<std::string, std::string> texts;
};

TEST_F(RecognitionTest, ModelMatchesGoldenOnBothLineEnds) {
  const std::vector<std::string> cases = golden_cases("expected.model");
  // Without this an empty list of cases would let the loop pass with nothing checked.
  ASSERT_GE(cases.size(), 7u);
  for (const std::string& dir : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(dir) + (crlf ? " CR LF" : " LF"));
      analyse_case(dir, crlf);
      expect_golden(dir, "expected.model", describe_model());
      // The golden is the same for both line ends, but positions are not, so they are checked
      // against the text as it was given.
      for (const ModuleRecord* m = module_list; m != nullptr; m = m->next) expect_positions_true(m, texts[m->name]);
      EXPECT_EQ(documentation(), "");
      reset_model();
    }
  }
}

// Each record added here outranks the answer before it, so the expectations hold only in this
// order.
TEST_F(RecognitionTest, FunctionCalledFollowsTheOrderOfMatches) {
  ModuleRecord* here = add_module("here.c", "");
  ModuleRecord* there = add_module("there.c", "");
  FunctionRecord* mac = add_macro_record("MAC", 20);
  EXPECT_EQ(function_called(here, "MAC", 30), mac);
  EXPECT_EQ(function_called(here, "MAC", 20), nullptr);
  EXPECT_EQ(function_called(here, "MAC", 10), nullptr);
  EXPECT_EQ(macro_called("MAC"), mac);

  FunctionRecord* undefined = new_function(nullptr, "f", 0);
  EXPECT_EQ(function_called(here, "f", 1), undefined);
  FunctionRecord* hidden = new_function(there, "f", 1);
  // A function counts as static when its type text contains "static", so the type has to be
  // replaced for the record to be passed over.
  hidden->type = Mfree_copy(hidden->type);
  hidden->type = Mcopyof("static int");
  EXPECT_EQ(function_called(here, "f", 1), undefined) << "a static function of another module is not reached";
  FunctionRecord* public_one = new_function(there, "f", 5);
  public_one->type = Mfree_copy(public_one->type);
  public_one->type = Mcopyof("int");
  EXPECT_EQ(function_called(here, "f", 1), public_one);
  FunctionRecord* own = new_function(here, "f", 9);
  EXPECT_EQ(function_called(here, "f", 1), own);
  // Both records of there.c match, and the one made later is expected: the index hands out the
  // newer one first. Its own module's functions are taken whether static or not.
  EXPECT_EQ(function_called(there, "f", 1), public_one) << "the first record of the caller's own module";
  EXPECT_EQ(function_called(here, "g", 1), nullptr);
}

TEST_F(RecognitionTest, MacroUseIsRecordedOnTheMacroOnce) {
  FunctionRecord* max = add_macro_record("MAX", 0);
  ModuleRecord* m = add_module("input.c", "int f(int a)\n{\n    return MAX(a, 1) + MAX(a, 2);\n}\n");
  analyse();
  FunctionRecord* f = function_in("f", m);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->calls, nullptr);
  EXPECT_EQ(f->calls->data, max);
  EXPECT_EQ(f->calls->next, nullptr);
  ASSERT_NE(max->called_by, nullptr);
  EXPECT_EQ(max->called_by->data, f);
  EXPECT_EQ(max->calls, nullptr);
  // It was made with 0, so the analysis has changed it; -1 is below the line of any use, which
  // keeps the macro within reach of modules read later.
  EXPECT_EQ(max->module_line, -1);
  // The lookup ends at the macro, so no undefined function of that name is made.
  EXPECT_EQ(function_index.all("MAX"), nullptr);
}

TEST_F(RecognitionTest, OverLongNamesAreCutTo80Characters) {
  std::string long_name(90, 'n');
  std::string callee(85, 'c');
  ModuleRecord* m = add_module("input.c", "int " + long_name + "(void)\n{\n    " + callee + "(1);\n}\n");
  analyse();
  ASSERT_NE(m->functions, nullptr);
  EXPECT_EQ(std::string(m->functions->data->name), std::string(80, 'n'));
  // The search for the type steps back over the whole name of 90 characters, not just the 80 kept,
  // so no "n" left over gets into the type.
  EXPECT_STREQ(m->functions->data->type, "int");
  EXPECT_EQ(names(m->functions->data->calls), std::string(80, 'c'));
  std::string t = trace();
  EXPECT_NE(t.find("SERIOUS:Function name too long " + std::string(50, 'n')), std::string::npos);
  EXPECT_NE(t.find("SERIOUS:Function name too long " + std::string(50, 'c')), std::string::npos);
}

// A "(" that ends the window, or stands just before its end or after it:
// reading past it shifts the window, and the name in front of it must be
// read where the shift has moved it.
TEST_F(RecognitionTest, NamesAtTheWindowsEndSurviveTheShift) {
  struct Case {
    const char* what;
    const char* head;       // before the filler lines
    const char* construct;  // holds the "(" at index at
    // In "(*hook)(1)" this is the second "(", the one that calls; in "handler_t(*get)(int)" it is
    // the first, where reading on must find the "(" after ")" to tell a declarator from a call of
    // handler_t.
    size_t at;
    const char* function;
    const char* calls;
  };
  const Case cases[] = {
      {"call", "void f(void){\n", "callee(1);\n", 6, "f", "callee"},
      {"pointer expression", "void f(void){\n", "(*hook)(1);\n", 7, "f", "*hook"},
      {"dereferenced argument", "void f(void){\n", "release(*slot);\n", 7, "f", "release"},
      {"declarator", "void f(void){\n", "handler_t(*get)(int);\n", 9, "f", "*get"},
      {"definition", "int a;\n", "int g(int x)\n{\nhelper(x);\n}\n", 5, "g", "helper"},
  };
  for (const Case& c : cases) {
    // Counted back from index kScanWindow - 1 of the squeezed text; -6 puts the "(" six characters
    // beyond it.
    for (int before_end : {0, 1, 3, -6}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(before_end) + " before the window's end");
      // ";" + head + fillers "xy=1;" + a pad line + construct: no blank
      // stands beside a tight character, so the text squeezes to itself.
      size_t target = static_cast<size_t>(kScanWindow - 1 - before_end);
      // The characters that fillers and pad line must make up; the 1 is the leading ";", which is
      // in the squeezed text but not in the input.
      size_t rest = target - 1 - std::strlen(c.head) - c.at;
      // A filler is 6 characters with its line break. Taking 3 off first leaves a pad of 3 to 8,
      // enough for one "y", ";" and the break: a rest of 100 gives 16 fillers and a pad of 4.
      size_t fillers = (rest - 3) / 6;
      size_t pad = rest - 6 * fillers;
      std::string text = c.head;
      for (size_t i = 0; i < fillers; ++i) text += "xy=1;\n";
      text += std::string(pad - 2, 'y') + ";\n";
      text += c.construct;
      // 20000 more characters, so that reading on from the "(" meets text and not the end of the
      // input.
      for (int i = 0; i < 2000; ++i) text += "abcdefgh;\n";
      // A head ending in "{" and a line break has opened a body that the construct does not close;
      // the definition case closes its own.
      if (c.head[std::strlen(c.head) - 2] == '{') text += "}\n";
      std::string written;
      scan_echo.written = &written;
      ModuleRecord* m = add_module("input.c", text);
      analyse();
      // The echo points at a local string, so it is reset before the ASSERTs, which may leave the
      // test early.
      scan_echo = ScanEcho{};
      ASSERT_EQ(written[target], '(') << "the fixture must put the \"(\" there";
      FunctionRecord* f = function_in(c.function, m);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(names(f->calls), c.calls);
      EXPECT_EQ(documentation(), "");
      reset_model();
    }
  }
}

}  // namespace
}  // namespace qx
