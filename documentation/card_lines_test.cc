/*
 * Checks that comment text survives the way onto a card and back, and that only exact calls
 * headings are recognised. The first test compares the marked form with a written-out expectation
 * and then undoes it through read_back, so an error made alike in both directions still shows.
 */
#include "documentation/card_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

/// The comment as the loader reads it back from the card's lines.
std::string read_back(const std::string& on_card) {
  std::string text;
  size_t at = 0;
  for (;;) {
    size_t end = on_card.find('\n', at);
    // The last line has no break after it; npos as the length then takes the rest of the text.
    text += comment_line_from_card(std::string_view(on_card).substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) return text;
    text += '\n';
    at = end + 1;
  }
}

TEST(CardLinesTest, CommentLinesStandSoThatTheCardKeepsThemAndTheyReadBack) {
  struct Case {
    const char* comment;
    const char* on_card;
  };
  // "BEGINNING" is marked like "BEGIN KEYS" because only the prefix is compared, and a text ending
  // in a line break must keep it without gaining another.
  const Case cases[] = {
      {"  plain text\n more", "  plain text\n more"},
      {"  commented out:\n#ifdef OLD\n   old();\n#endif", "  commented out:\n.#ifdef OLD\n   old();\n.#endif"},
      {"!hidden\nBEGIN KEYS\nBEGINNING", ".!hidden\n.BEGIN KEYS\n.BEGINNING"},
      {".dot\n..two\n.#both\n:colon", "..dot\n...two\n..#both\n:colon"},
      {"  a\n\n#\n", "  a\n\n.#\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::string on_card = comment_on_card(c.comment);
    EXPECT_EQ(on_card, c.on_card);
    EXPECT_EQ(read_back(on_card), c.comment);
  }
  // A line that an earlier writer left with a single "." stays as it is.
  EXPECT_EQ(comment_line_from_card(".plain"), ".plain");
}

// The leading blank is part of the heading, so "CALLS:-" without it is ordinary comment text.
TEST(CardLinesTest, OnlyTheCardsOwnCallsLinesEndTheComments) {
  EXPECT_TRUE(is_calls_line(" CALLS:-"));
  EXPECT_TRUE(is_calls_line(" Makes no calls to other functions."));
  EXPECT_FALSE(is_calls_line("* CONFIG_DYNAMIC_FTRACE_WITH_DIRECT_CALLS "));
  EXPECT_FALSE(is_calls_line(" * Makes no calls when idle."));
  EXPECT_FALSE(is_calls_line("CALLS:-"));
}

}  // namespace
}  // namespace qx
