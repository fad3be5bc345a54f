// Tests of the preprocessor interpreter: conditionals in both modes, left-out
// stretches, the define table with its substitution and its indexes, the
// limits of the stacks, and the golden cases of whole analyses.
#include "analyser/preprocessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analyser/conditional_expression.h"
#include "analyser/testdata/prep_case.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

using analysis_testing::PrepCaseTest;

class PreprocessorGolden : public PrepCaseTest {};

TEST_F(PreprocessorGolden, AllCodeCountsConditionalsButEvaluatesNone) { run_case("prep-all-code.d"); }
TEST_F(PreprocessorGolden, EveryBranchStartsFromTheDepthsAtItsIf) { run_case("prep-all-code-branch-depths.d"); }
TEST_F(PreprocessorGolden, FalseBranchesAreLeftOutAndRecorded) { run_case("prep-skip-false-branches.d"); }
TEST_F(PreprocessorGolden, ConditionalsWithoutIfAreReported) { run_case("prep-unexpected-conditionals.d"); }
TEST_F(PreprocessorGolden, DefinesSubstituteOnceAndUpdate) { run_case("prep-define-substitution.d"); }
TEST_F(PreprocessorGolden, SkipRangesOnlyForTheModulesOwnLines) { run_case("prep-skip-ranges-module-only.d"); }
TEST_F(PreprocessorGolden, HeaderOpensAConditionalClosedInTheModule) { run_case("prep-header-opens-conditional.d"); }

class PreprocessorTest : public PrepCaseTest {
 protected:
  /// A module of that text, analysed alone.
  ModuleRecord* analyse_text(const std::string& text, const std::string& name = "m.c") {
    ModuleRecord* m = add_module(name, text);
    analyse();
    return m;
  }

  static std::string nested_ifs(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "#if 1\n";
    text += "int inner(void) { return 0; }\n";
    for (int i = 0; i < depth; ++i) text += "#endif\n";
    return text;
  }
};

TEST_F(PreprocessorTest, IfStackHoldsTenLevels) {
  struct Case {
    int depth;
    bool all_code;
  };
  for (Case c : {Case{10, false}, Case{11, true}, Case{40, true}}) {
    SCOPED_TRACE(c.depth);
    settings.analyse_all_code = c.all_code;
    ModuleRecord* m = analyse_text(nested_ifs(c.depth));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_NE(function_in("inner", m), nullptr);
    EXPECT_EQ(if_stack_index(), -1);
    reset_model();
  }
}

TEST_F(PreprocessorTest, EleventhNestedIfEndsTheRun) {
  settings.analyse_all_code = false;
  add_module("m.c", nested_ifs(11));
  EXPECT_TERMINATES(analyse(), "QX:if stack is too deep file m.c,line 11");
  // Levels opened inside a left-out stretch count as well, and an include
  // file's levels are on the same stack.
  reset_model();
  add_module("n.c", "#if 0\n" + nested_ifs(10) + "#endif\n");
  EXPECT_TERMINATES(analyse(), "QX:if stack is too deep file n.c,line 11");
  reset_model();
  settings.scan_quoted_includes = true;
  testing_support::write_file("deep.h", "#if 1\n#if 1\n#if 1\n");
  add_module("o.c", nested_ifs(8).substr(0, 8 * 6) + "#include \"deep.h\"\n");
  EXPECT_TERMINATES(analyse(), "QX:if stack is too deep file deep.h,line 3");
}

TEST_F(PreprocessorTest, StateStackLimitAndEmptyPop) {
  trace_flags.analyser = 1;
  reset_preprocessor(nullptr);
  for (int i = 0; i < kStateStackSize; ++i) push_state_stack(static_cast<int16_t>(kStateComment));
  EXPECT_EQ(state_stack_depth(), kStateStackSize);
  EXPECT_TERMINATES(push_state_stack(kStateCode), "QX:stack is too deep");
  for (int i = 0; i < kStateStackSize; ++i) EXPECT_EQ(pop_state_stack(), kStateComment);
  EXPECT_EQ(pop_state_stack(), kStateCode);
  EXPECT_NE(trace().find("error:Unexpected pop at ,line 0"), std::string::npos) << trace();
}

TEST_F(PreprocessorTest, ConditionalOpenedInAHeaderIsClosedInTheModuleOnBothStacks) {
  // With all code analysed the header's unclosed #if is only counted.
  settings.scan_quoted_includes = true;
  testing_support::write_file("open.h", "#ifdef NOT_DEFINED\n#define OPEN_H\n");
  ModuleRecord* m = analyse_text("#include \"open.h\"\nint kept(void) { return 0; }\n#endif\n");
  EXPECT_EQ(errors(), (std::vector<std::string>{"Unbalanced #IF in open.h (ifcount 1), line 1",
                                                "Unexpected #endif st m.c,line 3"}));
  EXPECT_NE(function_in("kept", m), nullptr);
  EXPECT_EQ(m->skips, nullptr);
}

TEST_F(PreprocessorTest, UnclosedLeftOutStretchRunsToTheModulesEnd) {
  settings.analyse_all_code = false;
  ModuleRecord* m = analyse_text("int a;\n#if 0\nint gone(void) { return 0; }\n\n\n");
  ASSERT_NE(m->skips, nullptr);
  EXPECT_EQ(m->skips->first_line, 2);
  EXPECT_EQ(m->skips->last_line, 5);
  EXPECT_EQ(function_in("gone", m), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"Unclosed #IFxx (1)(0) in m.c,line 2"});
}

TEST_F(PreprocessorTest, LongIfLineIsCutAndEvaluatedWithoutHanging) {
  settings.analyse_all_code = false;
  std::string expression;
  while (expression.size() < 10000) expression += "defined(ONE) && ";
  ModuleRecord* m = analyse_text("#define ONE\n#if " + expression + "ONE\nint f(void) { return 0; }\n#endif\n");
  // Only the first 199 characters of a statement are kept; they end in the
  // middle of an operand, which is not defined.
  EXPECT_EQ(function_in("f", m), nullptr);
  ASSERT_NE(m->skips, nullptr);
  EXPECT_EQ(m->skips->first_line, 2);
  EXPECT_EQ(m->skips->last_line, 4);
}

TEST_F(PreprocessorTest, ShortOfMemoryDropsDefinesAndMacros) {
  ModuleRecord* m = add_module("m.c", "");
  reset_preprocessor(m);
  char first[] = "define KEPT 1";
  int32_t count = 0, first_line = 0;
  interpret_prep(first, kStateCode, 1, 0, "m.c", m, &count, &first_line);
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + kDefineHeapReserve - 1);
  char second[] = "define DROPPED 2";
  char macro[] = "define DROPPED_MACRO(x) x";
  char again[] = "define KEPT 3";
  interpret_prep(second, kStateCode, 2, 14, "m.c", m, &count, &first_line);
  interpret_prep(macro, kStateCode, 3, 31, "m.c", m, &count, &first_line);
  interpret_prep(again, kStateCode, 4, 57, "m.c", m, &count, &first_line);
  set_heap_budget(0);
  EXPECT_TRUE(model_incomplete);
  EXPECT_EQ(find_define("DROPPED"), nullptr);
  EXPECT_EQ(find_macro("DROPPED_MACRO"), nullptr);
  // Changing a constant that exists takes no new record.
  ASSERT_NE(find_define("KEPT"), nullptr);
  EXPECT_EQ(find_define("KEPT")->value, "3");
  ASSERT_NE(m->defines, nullptr);
  EXPECT_STREQ(m->defines->value, "3");
}

// The define table's indexes against a plain walk of the list: random
// definitions, redefinitions and removals, with values that mention other
// constants, give the same list and the same values.
TEST_F(PreprocessorTest, DefineIndexesAgreeWithTheList) {
  struct Model {
    std::string name;
    bool has_value;
    std::string value;
  };
  ModuleRecord* m = add_module("m.c", "");
  reset_preprocessor(m);
  std::vector<Model> model;  // most recent first, as the list
  std::mt19937 random(7);
  const char* const kNames[] = {"A", "AB", "B", "BA", "ABC", "C", "CA", "X_1", "X_12", "Y"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 3000; ++round) {
    std::string name = kNames[pick(10)];
    int32_t count = 0, first_line = 0;
    if (pick(4) == 0) {
      std::string text = "undef " + name;
      interpret_prep(text.data(), kStateCode, round, 0, "m.c", m, &count, &first_line);
      for (auto it = model.begin(); it != model.end(); ++it)
        if (it->name == name) {
          model.erase(it);
          break;
        }
    } else {
      std::string value;
      for (int k = pick(4); k > 0; --k) value += std::string(kNames[pick(10)]) + (pick(2) ? "+" : "");
      std::string text = "define " + name + (value.empty() ? "" : " " + value);
      interpret_prep(text.data(), kStateCode, round, 0, "m.c", m, &count, &first_line);
      bool has_value = !value.empty();
      if (has_value) {
        for (const Model& d : model) {
          size_t at = value.find(d.name);
          if (at == std::string::npos) continue;
          value.replace(at, d.name.size(), d.has_value ? d.value : "");
          break;
        }
        has_value = !value.empty();
      }
      bool found = false;
      for (Model& d : model)
        if (d.name == name) {
          d.has_value = has_value;
          d.value = value;
          found = true;
        }
      if (!found) model.insert(model.begin(), Model{name, has_value, value});
    }
    size_t k = 0;
    for (const DefineRecord* d = m->defines; d != nullptr; d = d->next, ++k) {
      ASSERT_LT(k, model.size()) << "round " << round;
      ASSERT_EQ(d->name, model[k].name) << "round " << round;
      ASSERT_EQ(d->value != nullptr, model[k].has_value) << "round " << round << " " << d->name;
      if (d->value != nullptr) {
        ASSERT_EQ(d->value, model[k].value) << "round " << round;
      }
      // The reading side knows the same constant.
      const DefinedConstant* known = find_define(d->name);
      ASSERT_NE(known, nullptr) << "round " << round << " " << d->name;
      ASSERT_EQ(known->has_value, d->value != nullptr) << "round " << round;
      if (d->value != nullptr) {
        ASSERT_EQ(known->value, d->value) << "round " << round;
      }
    }
    ASSERT_EQ(k, model.size()) << "round " << round;
  }
}

// The names a reading thread has met stay from one module to the next, and
// past a number of them the table starts over: each module still knows only
// its own constants, and a value still takes the constant it mentions.
TEST_F(PreprocessorTest, EachModuleKnowsItsOwnConstantsOnlyAlsoAfterManyNames) {
  int32_t count = 0, first_line = 0;
  auto say = [&](ModuleRecord* m, const std::string& statement) {
    std::string text = statement;
    interpret_prep(text.data(), kStateCode, 1, 0, m->name, m, &count, &first_line);
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string own = "N" + std::to_string(i) + "_";
    ModuleRecord* m = add_module(("m" + std::to_string(i) + ".c").c_str(), "");
    reset_preprocessor(m);
    for (int k = 0; k < 6000; ++k) say(m, "define " + own + std::to_string(k) + " " + std::to_string(k));
    // A name of the first module only, begun by a letter of no other.
    if (i == 0) say(m, "define QUIET 1");
    // A name every module defines, and one of an earlier module's names.
    say(m, "define SHARED " + own + "7");
    ASSERT_NE(m->defines, nullptr);
    EXPECT_STREQ(m->defines->value, "7");
    EXPECT_NE(find_define(own + "5"), nullptr);
    if (i > 0) {
      EXPECT_EQ(find_define("N" + std::to_string(i - 1) + "_5"), nullptr);
      say(m, "define OLD N" + std::to_string(i - 1) + "_5");
      EXPECT_STREQ(m->defines->value, ("N" + std::to_string(i - 1) + "_5").c_str());
      say(m, "define LOUD QUIET");
      EXPECT_STREQ(m->defines->value, "QUIET");
    }
  }
}

// Names that part from one another within the characters of a name met
// before: each of them, defined alone in a later module, is still found in a
// value that holds all of them.
TEST_F(PreprocessorTest, ANameFoundWhereItPartsFromNamesMetBefore) {
  int32_t count = 0, first_line = 0;
  auto say = [&](ModuleRecord* m, const std::string& statement) {
    std::string text = statement;
    interpret_prep(text.data(), kStateCode, 1, 0, m->name, m, &count, &first_line);
  };
  // Longest first, so that each name ends or turns off inside one before it.
  const char* const kNames[] = {"PZ_ABCDE", "PZ_AB", "PZ_ABCDX", "PZ_A", "PZ_ABC", "PZ_ABCDEF", "PZ_B"};
  ModuleRecord* first = add_module("parts0.c", "");
  reset_preprocessor(first);
  for (const char* name : kNames) say(first, std::string("define ") + name + " 1");
  int module = 1;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    ModuleRecord* m = add_module(("parts" + std::to_string(module++) + ".c").c_str(), "");
    reset_preprocessor(m);
    say(m, std::string("define ") + name + " <>");
    const std::string value = "(PZ_ABCDEF+PZ_ABCDX+PZ_B)";
    say(m, "define USES " + value);
    std::string expected = value;
    expected.replace(value.find(name), std::strlen(name), "<>");
    ASSERT_NE(m->defines, nullptr);
    EXPECT_STREQ(m->defines->value, expected.c_str());
  }
}

}  // namespace
}  // namespace qx
