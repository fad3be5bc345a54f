/*
 * Checks the size limits and the texts made from sizes and cells through plain function calls, so
 * no terminal has to be opened. One table of sizes drives both terminal_layout and
 * terminal_size_fits, which holds the two to the same limits. Notice and title are compared as
 * UTF-8 bytes.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

TEST(TerminalLayoutTest, ScreenMeetsTheTerminalBySize) {
  using Fit = TerminalLayout::Fit;
  struct Case {
    int columns, rows;
    Fit fit;
    int first_row;
  };
  // The sizes stand on both sides of each limit: 25 and 24 rows, 24 and 23 rows, 80 and 79
  // columns.
  const Case cases[] = {
      {80, 25, Fit::whole, 0},        {132, 50, Fit::whole, 0},     {80, 24, Fit::without_title, 1},
      {200, 24, Fit::without_title, 1}, {79, 25, Fit::too_small, 0}, {80, 23, Fit::too_small, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TerminalLayout layout = terminal_layout(c.columns, c.rows);
    EXPECT_EQ(layout.fit, c.fit);
    EXPECT_EQ(layout.first_row, c.first_row);
    std::string message;
    EXPECT_EQ(terminal_size_fits(c.columns, c.rows, &message), c.fit != Fit::too_small);
  }
  std::string message;
  terminal_size_fits(80, 23, &message);
  EXPECT_EQ(message, "The terminal has 80 columns and 23 rows; window mode needs at least 80 columns and 24 rows.");
}

TEST(TerminalLayoutTest, TooSmallNoticeFitsOneRow) {
  EXPECT_EQ(terminal_too_small_notice(70, 20), "Terminal 70x20 is too small: make it at least 80x24 to go on.");
  EXPECT_EQ(terminal_too_small_notice(20, 5), "Terminal 20x5 is too");
}

TEST(TerminalLayoutTest, TitleTextFromTheTitleLine) {
  std::vector<Cell> row(80, make_cell(U' ', 0x1F));
  const std::u32string text = U"  KELPIX  docs \x1b]0;x    é─12-21-2026  ";
  for (size_t i = 0; i < text.size(); ++i) row[i] = make_cell(text[i], 0x1F);
  std::string title = terminal_title_text(row.data(), 80);
  // The escape shows as its glyph, never as a control character.
  EXPECT_EQ(title.find('\x1b'), std::string::npos);
  // With the two leading blanks gone, 13 ASCII bytes run up to the blank after docs; the 14th is
  // the first byte of the arrow U+2190 that replaces 0x1B.
  EXPECT_EQ(title.substr(0, 14), "KELPIX  docs \xE2");
  EXPECT_NE(title.find("x  \xC3\xA9\xE2\x94\x80" "12-21-2026"), std::string::npos) << title;
  EXPECT_EQ(title.back(), '6');
  // Cells with character 0 count as blanks, so a row of them gives an empty title.
  EXPECT_EQ(terminal_title_text(std::vector<Cell>(80, make_cell(0, 0)).data(), 80), "");
}

}  // namespace
}  // namespace qx
