// What every terminal backend shares: the check of the terminal's size and
// how the screen is laid out on it.
#include "platform/terminal.h"

#include <cstdio>

#include "platform/text_encoding.h"

namespace qx {

bool terminal_size_fits(int columns, int rows, std::string* message) {
  if (columns >= kScreenColumns && rows >= kLeastTerminalRows) return true;
  if (message != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The terminal has %d columns and %d rows; window mode needs at least %d columns and %d rows.",
                  columns, rows, kScreenColumns, kLeastTerminalRows);
    *message = text;
  }
  return false;
}

TerminalLayout terminal_layout(int columns, int rows) {
  TerminalLayout layout;
  if (columns < kScreenColumns || rows < kLeastTerminalRows)
    layout.fit = TerminalLayout::Fit::too_small;
  else if (rows < kScreenRows) {
    layout.fit = TerminalLayout::Fit::without_title;
    layout.first_row = 1;
  }
  return layout;
}

std::string terminal_too_small_notice(int columns, int rows) {
  char text[160];
  std::snprintf(text, sizeof text, "Terminal %dx%d is too small: make it at least %dx%d to go on.", columns, rows,
                kScreenColumns, kLeastTerminalRows);
  std::string notice = text;
  // Cutting by bytes equals cutting by columns because the notice is plain ASCII. A width of 0 or
  // less leaves it whole and keeps a negative number out of the cast.
  if (columns > 0 && notice.size() > static_cast<size_t>(columns)) notice.resize(static_cast<size_t>(columns));
  return notice;
}

std::string terminal_title_text(const Cell* row, int columns) {
  std::string out;
  int blanks = 0;
  for (int c = 0; c < columns; ++c) {
    char32_t ch = display_character(row[c].ch);
    // Codes 1 to 31 and 127 are glyphs by now and 0 is a blank, so what this still catches is 0x80
    // to 0x9F, which a terminal could obey as controls inside its title.
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = U' ';
    if (ch == U' ') {
      ++blanks;
      continue;
    }
    // Blanks are written only once a visible character follows, which drops those at the end; the
    // test of out drops those at the start. Four blanks between words come out as two.
    if (!out.empty()) out.append(static_cast<size_t>(blanks < 2 ? blanks : 2), ' ');
    blanks = 0;
    append_utf8(ch, &out);
  }
  return out;
}

}  // namespace qx
