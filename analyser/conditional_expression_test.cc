// Tests of the evaluation of #if expressions: truth values of numbers and
// names, defined, "!", the early exits of "&&" and "||", comparisons of
// truth values, parenthesised groups, unbalanced parentheses and the step
// limit on long expressions.
#include "analyser/conditional_expression.h"

#include <gtest/gtest.h>

#include <string>

#include "analyser/preprocessor.h"
#include "analyser/testdata/prep_case.h"

namespace qx {
namespace {

using analysis_testing::PrepCaseTest;

class ExpressionTest : public PrepCaseTest {
 protected:
  void SetUp() override {
    PrepCaseTest::SetUp();
    trace_flags.analyser = 1;
    trace_flags.preprocessor = 1;
    ModuleRecord* m = add_module("m.c", "");
    reset_preprocessor(m);
    add_define("TWO", "2", 1);
    add_define("THREE", "3", 1);
    add_define("ZERO", "0", 1);
    add_define("EMPTY", nullptr, 1);
    add_define("SPACED", "  7", 1);
    add_define("WORD", "x", 1);
  }

  int evaluate(const std::string& text) {
    std::string copy = text;
    expression_steps = 0;
    return value_of(copy.data());
  }

  size_t unbalanced_reports() {
    std::string t = trace();
    size_t n = 0;
    for (size_t at = t.find("error:Unbalanced () at m.c,line 0"); at != std::string::npos;
         at = t.find("error:Unbalanced () at m.c,line 0", at + 1))
      ++n;
    return n;
  }
};

TEST_F(ExpressionTest, TruthValuesAsWritten) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {
      // Numbers: the first digit decides.
      {"1", 1}, {"10", 1}, {"0", 0}, {"010", 0}, {"0x10", 0}, {"", 0},
      // Names: their value's first character decides.
      {"TWO", 1}, {"ZERO", 0}, {"EMPTY", 0}, {"UNDEFINED", 0}, {"SPACED", 1}, {"WORD", 1},
      // defined, with and without parentheses, and "!".
      {"defined(EMPTY)", 1}, {"defined EMPTY", 1}, {"defined ( TWO )", 1}, {"DEFINED TWO", 1},
      {"defined(NOPE)", 0}, {"!defined(NOPE)", 1}, {"! defined NOPE", 1}, {"!TWO", 0}, {"!ZERO", 1},
      // Comparisons compare the truth values of both sides.
      {"THREE == 2", 1}, {"THREE==2", 1}, {"THREE != 2", 0}, {"TWO>ZERO", 1}, {"ZERO < TWO", 1},
      {"ZERO >= TWO", 0}, {"TWO <= ZERO", 0}, {"ZERO == UNDEFINED", 1}, {"TWO==0", 0},
      // "&&" and "||" from left to right with early exits.
      {"1 && 1", 1}, {"1 && 1 && 0", 0}, {"0 || 0", 0}, {"0 || TWO", 1},
      {"0 && 1 || 1", 0},   // a false first operand of "&&" ends it
      {"0 || 1 && 0", 1},   // a true operand after "||" ends it
      {"0 || 0 && 1", 1},
      {"TWO && !defined(EMPTY) || 1", 1},
      // A leading group is evaluated alone; a group elsewhere is a name.
      {"(0) && 1", 0}, {"(1) && 0", 1}, {"(TWO || 0) && 0", 1}, {"!(TWO)", 1}, {"((1))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(evaluate(c.text), c.want);
  }
  EXPECT_EQ(unbalanced_reports(), 0u);
}

TEST_F(ExpressionTest, UnbalancedParenthesesAreReportedAndEvaluationGoesOn) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{"(1", 1}, {"(TWO && (1)", 1}, {"1)", 1}, {"defined(TWO", 1}, {"!(TWO && 1)", 1}};
  size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(evaluate(c.text), c.want);
    EXPECT_GT(unbalanced_reports(), reports);
    reports = unbalanced_reports();
  }
}

TEST_F(ExpressionTest, LongExpressionsEndWithinTheStepLimit) {
  struct Case {
    std::string text;
    int want;
  };
  std::string ands, nested, words;
  while (ands.size() < 10000) ands += "TWO && ";
  ands += "1";
  nested = std::string(5000, '(') + "1" + std::string(5000, ')');
  while (words.size() < 10000) words += "WORD";
  const Case cases[] = {
      // Every operand is short: the counter starts again in each.
      {ands, 1},
      // The group's end lies beyond the limit: reported as unbalanced, and
      // the text after the "(" is taken as one name.
      {nested, 0},
      // One operand of 10000 characters is a name.
      {words, 0},
      // The scan gives up before the last operand: an evaluation that starts
      // with the counter at its limit is true.
      {"0 || " + std::string(250, 'Q') + " || 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    EXPECT_EQ(evaluate(c.text), c.want);
  }
  EXPECT_NE(trace().find("emergency exit"), std::string::npos);
}

TEST_F(ExpressionTest, InterpreterStartsEachEvaluationWithAFreshCounter) {
  settings.analyse_all_code = false;
  ModuleRecord* m = module_list;
  int32_t count = 0, first_line = 0;
  std::string filler = std::string(250, 'Q');
  // The first evaluation leaves the counter at its limit; the #elif must
  // still be evaluated on its own.
  std::string first = "if 0 || " + filler + " || 0";
  interpret_prep(first.data(), kStateCode, 1, 0, "m.c", m, &count, &first_line);
  EXPECT_FALSE(skipping);
  std::string end = "endif";
  interpret_prep(end.data(), kStateCode, 2, 0, "m.c", m, &count, &first_line);
  std::string second = "if 0";
  interpret_prep(second.data(), kStateCode, 3, 0, "m.c", m, &count, &first_line);
  EXPECT_TRUE(skipping);
  std::string elif = "elif ZERO";
  interpret_prep(elif.data(), kStateCode, 4, 0, "m.c", m, &count, &first_line);
  EXPECT_TRUE(skipping);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace qx
