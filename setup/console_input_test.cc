// Tests of the console's line answers.
#include "setup/console_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace qx {
namespace {

// Feeds the console functions from string streams and checks both the answer and, for the asking
// functions, how often the prompt was printed. Tables of cases cover the number parser and the
// yes/no question, with SCOPED_TRACE naming the input that failed.
TEST(SetupConsoleInput, MenuNumberIsTheLeadingNumber) {
  struct Case {
    const char* line;
    int want;
  };
  const Case cases[] = {
      {"2", 2},          {"2abc", 2},          {"abc", 0},
      {"", 0},           {"  3", 3},           {"\t1 and more", 1},
      {"-1", -1},        {"+4", 4},            {"x2", 0},
      {"99999999999999999999", INT_MAX},     {"-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.want, setup_menu_number(c.line));
  }
}

TEST(SetupConsoleInput, LinesAreReadWholeAndCutToTheirHead) {
  std::istringstream in(std::string(250, '7') + "\n2\r\nlast");
  auto first = setup_read_line(in);
  // Stops here on an empty optional, since the next line dereferences it.
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(kSetupLineLength, '7'), *first);
  EXPECT_EQ("2", setup_read_line(in).value_or("?"));
  EXPECT_EQ("last", setup_read_line(in).value_or("?"));
  EXPECT_FALSE(setup_read_line(in));
}

TEST(SetupConsoleInput, YesNoTakesTheFirstCharacterInEitherCase) {
  struct Case {
    const char* input;
    std::optional<bool> want;
    int questions;
  };
  // The third field counts prompts: "ok\n" needs 2, because the question is printed again before
  // the end of input is noticed.
  const Case cases[] = {
      {"yes\n", true, 1},
      {"n\n", false, 1},
      {" y\nNo\n", false, 2},
      {"\nmaybe\nY", true, 3},
      {"ok\n", std::nullopt, 2},
      {"", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(c.want, setup_ask_yes_no(in, out, "Go on"));
    std::string want_out;
    for (int i = 0; i < c.questions; ++i) want_out += "Go on (Y/N)?";
    EXPECT_EQ(want_out, out.str());
  }
}

TEST(SetupConsoleInput, MenuAsksUntilTheAnswerIsInRange) {
  // 0 and 5 lie outside 1 to 4, "letters" parses as 0, and "3rd" gives 3, hence four prompts.
  std::istringstream in("0\n5\nletters\n3rd\n");
  std::ostringstream out;
  EXPECT_EQ(3, setup_ask_menu(in, out, "?", 1, 4).value_or(-1));
  EXPECT_EQ("????", out.str());

  std::istringstream ended("9\n");
  EXPECT_FALSE(setup_ask_menu(ended, out, "?", 1, 4));
}

}  // namespace
}  // namespace qx
