// Tests of the window layer over the headless terminal.
#include "screen/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "platform/headless_terminal.h"

namespace qx {
namespace {

// Each test drives the public functions and then checks the terminal's cells, so it sees what
// stacking and clipping let through rather than what a window's buffer holds.
class WindowTest : public ::testing::Test {
 protected:
  // Starting the layer afresh drops the windows of the test before, so ids count from 1 again; the
  // creation test relies on that.
  void SetUp() override {
    term = &use_headless_terminal();
    ASSERT_EQ(screen_open(), 0);
    screen_clear(7, 0);
  }
  // Runs even when an ASSERT ended the test early, so the tight heap budget of the creation test
  // cannot reach the next one.
  void TearDown() override { set_heap_budget(0); }

  char32_t at(int column, int row) const { return term->char_at(column, row); }
  /// A window filled with one character.
  int filled_window(int columns, int rows, int character, int fg = 7, int bg = 0) {
    // ASSERT macros need a void function, so a failed creation is only recorded here; the handle
    // is then 0, an id that names nothing, and the calls after it fail without effect.
    int w = 0;
    EXPECT_GT(window_create(&w, columns, rows), 0);
    window_clear(w, nullptr, fg, bg, character);
    return w;
  }

  // Owned by the layer. Another use_headless_terminal() makes a new terminal, so a test that calls
  // it again must store the new address here.
  HeadlessTerminal* term = nullptr;
};

// A column and row of -1 centre the window: (80 - 40) / 2 = 20, and (25 - 10) / 2 = 7.5 is taken
// down to 7. The last cell is then (20 + 39, 7 + 9) = (59, 16), and the four blanks lie one step
// outside the rectangle.
TEST_F(WindowTest, CentredWindowOfFortyByTenStartsAtColumnTwentyRowSeven) {
  int w = filled_window(40, 10, 'c');
  ASSERT_EQ(window_show(w, -1, -1, 1), 0);
  EXPECT_EQ(at(20, 7), U'c');
  EXPECT_EQ(at(59, 16), U'c');
  EXPECT_EQ(at(19, 7), U' ');
  EXPECT_EQ(at(20, 6), U' ');
  EXPECT_EQ(at(60, 16), U' ');
  EXPECT_EQ(at(59, 17), U' ');
}

TEST_F(WindowTest, HidingTheFrontWindowRedrawsExactlyTheCellsItCovered) {
  // A background with a pattern, as the screen looked before window mode.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) term->set_cell(c, r, make_cell(U'a' + (c + r) % 26, 0x07));
  // Turns the pattern into a window at level 255. Without it the layer would have no copy of those
  // cells to redraw once a window above them goes.
  ASSERT_GT(screen_capture(80, 25), 0);
  int first = filled_window(30, 8, '1', 14, 1);
  ASSERT_EQ(window_show(first, 5, 3, 1), 0);
  int second = filled_window(20, 5, '2', 15, 4);
  ASSERT_EQ(window_show(second, 30, 8, 1), 0);  // overlaps the first's columns 30 to 34

  // The first moved behind: its cells under the second no longer show.
  EXPECT_EQ(at(30, 8), U'2');
  // A write to a covered cell must land in the window's buffer without showing; the X turns up
  // only after the second window is hidden.
  window_write_char(first, 25, 5, 14, 1, 'X');  // buffer (25,5) is screen (30,8)
  EXPECT_EQ(at(30, 8), U'2');
  window_write_char(first, 0, 0, 14, 1, 'Y');
  EXPECT_EQ(at(5, 3), U'Y');

  // A mark outside the second's rectangle must survive its hiding untouched.
  term->set_cell(29, 8, make_cell(U'#', 0x70));
  // Both marks go straight to the terminal, behind the layer's back, one column to either side of
  // the second window's columns 30 to 49. A redraw wider than that rectangle would wipe them out.
  term->set_cell(50, 8, make_cell(U'#', 0x70));
  ASSERT_EQ(window_hide(second), 0);
  EXPECT_EQ(at(29, 8), U'#');
  EXPECT_EQ(at(50, 8), U'#');
  EXPECT_EQ(at(30, 8), U'X');  // from the first window, with its new cell
  // 0x1E is 14 + 16 x 1, the first window's colours.
  EXPECT_EQ(term->attr_at(30, 8), 0x1E);
  EXPECT_EQ(at(34, 10), U'1');
  // The first window ends at column 34, so in columns 35 to 49 of the hidden rectangle only the
  // background is left to show.
  for (int r = 8; r < 13; ++r)
    for (int c = 35; c < 50; ++c) {
      // Packs the cell into one number for a failure message: column 35, row 8 reads 3508.
      SCOPED_TRACE(c * 100 + r);
      EXPECT_EQ(at(c, r), static_cast<char32_t>(U'a' + (c + r) % 26));  // from the background
    }
  // Hiding a hidden window and showing a shown one are both refused; the Y still at (5, 3) proves
  // the refused show did not move the window.
  EXPECT_EQ(window_hide(second), -1);
  EXPECT_EQ(window_show(first, 0, 0, 1), -1);
  EXPECT_EQ(at(5, 3), U'Y');
}

// All three windows cover the same cells. Of two at level 1 the one shown later is in front, while
// level 255 goes behind even though it is shown last. Hiding them from the front backwards
// uncovers f, b, z and then the cleared screen.
TEST_F(WindowTest, LevelsDecideWhichWindowIsInFront) {
  int back = filled_window(10, 3, 'b');
  int front = filled_window(10, 3, 'f');
  int behind = filled_window(10, 3, 'z');
  window_show(back, 0, 0, 1);
  window_show(front, 0, 0, 1);
  EXPECT_EQ(at(0, 0), U'f');
  window_show(behind, 0, 0, 255);  // behind all others
  EXPECT_EQ(at(0, 0), U'f');
  window_hide(front);
  EXPECT_EQ(at(0, 0), U'b');
  window_hide(back);
  EXPECT_EQ(at(0, 0), U'z');
  window_hide(behind);
  EXPECT_EQ(at(0, 0), U' ');  // no window there: the cleared screen
  EXPECT_EQ(term->attr_at(0, 0), 0x07);
}

TEST_F(WindowTest, WindowPartlyBelowTheScreenShowsWhatFits) {
  int box = filled_window(80, 21, 'm');
  // Rows 22 to 42 are asked for and only 22 to 24 exist; a partial fit still counts as success.
  ASSERT_EQ(window_show(box, 0, 22, 1), 0);
  EXPECT_EQ(at(0, 24), U'm');
  EXPECT_EQ(at(0, 21), U' ');
  ASSERT_EQ(window_hide(box), 0);
  EXPECT_EQ(at(0, 24), U' ');
}

TEST_F(WindowTest, WritingTextCentresClipsAndTakesColours) {
  // Twenty columns by five rows put the centred "abcd" at column (20 - 4) / 2 = 8 and row 2. Of
  // "123456" at column 17 only three characters fit, in columns 17 to 19.
  int w = filled_window(20, 5, ' ');
  window_show(w, 0, 0, 1);
  window_write_text(w, -1, -1, 14, 1, "abcd");
  EXPECT_EQ(at(8, 2), U'a');
  EXPECT_EQ(at(11, 2), U'd');
  EXPECT_EQ(term->attr_at(8, 2), 14 + 16 * 1);
  // Past the end of the row nothing is written, not even into the next row.
  window_write_text(w, 17, 0, 7, 0, "123456");
  EXPECT_EQ(at(19, 0), U'3');
  EXPECT_EQ(at(20, 0), U' ');
  EXPECT_EQ(at(0, 1), U' ');
  EXPECT_EQ(window_write_text(w, 0, 5, 7, 0, "x"), -1);
  EXPECT_EQ(window_write_text(w, 0, 0, 7, 0, nullptr), -1);
  // UTF-8 gives one cell per character; other bytes go through code page 437.
  window_write_text(w, 0, 3, 7, 0, "Gr\xc3\xbc\xc3\x9f" "e \xc4");
  // The final byte C4 starts no valid UTF-8 sequence, so it becomes code page 437's horizontal
  // line. The 12 counts bytes, not cells: ü and ß take two each and the line three, which leaves
  // room for one blank after it.
  EXPECT_EQ(term->row_text(3).substr(0, 12), "Grüße ─ ");
  // A single character is centred too: (20 - 1) / 2 gives column 9.
  window_write_char(w, -1, 4, 7, 0, 201);
  EXPECT_EQ(at(9, 4), U'╔');
  EXPECT_EQ(window_printf(w, 0, 1, 7, 0, "%d-%s", 42, "x"), 0);
  EXPECT_EQ(term->row_text(1).substr(0, 4), "42-x");
}

/// What a write would change is told from what it would not: the text, its
/// colours and its place, plain or not, short or past the short texts.
TEST_F(WindowTest, AWindowTellsWhetherItHoldsATextAlready) {
  // Wider than the 80 columns of the screen, so that the text of 100 characters fits in a row; the
  // check concerns the window's own cells, shown or not.
  int w = filled_window(120, 3, ' ');
  window_show(w, 0, 0, 1);
  const std::string long_text(100, 'q');
  struct Case {
    const char* what;
    int column;
    const char* text;
  };
  const Case cases[] = {{"plain", 5, "12M"}, {"centred", -1, "abcd"}, {"not plain", 2, "Gr\xc3\xbc\xc3\x9f" "e \xc4"},
                        {"longer than a short text", 0, long_text.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(window_holds_text(w, c.column, 1, 14, 1, c.text));
    window_write_text(w, c.column, 1, 14, 1, c.text);
    EXPECT_TRUE(window_holds_text(w, c.column, 1, 14, 1, c.text));
    EXPECT_FALSE(window_holds_text(w, c.column, 1, 15, 1, c.text));  // other colours
    EXPECT_FALSE(window_holds_text(w, c.column, 2, 14, 1, c.text));  // another row
    // Takes the text away again, so the next case starts from a row that does not hold it.
    window_clear(w, nullptr, 7, 0, -1);
  }
  window_write_text(w, 5, 1, 14, 1, "12M");
  EXPECT_FALSE(window_holds_text(w, 5, 1, 14, 1, "13M"));
  EXPECT_FALSE(window_holds_text(w, 5, 3, 14, 1, "12M"));  // outside the window
  EXPECT_FALSE(window_holds_text(w, 5, 1, 14, 1, nullptr));
}

TEST_F(WindowTest, ClearTakesAndStoresBackTheColourRecord) {
  int w = 0;
  ASSERT_GT(window_create(&w, 10, 3), 0);
  ColourPair colours{14, 1};
  // Colours of -1 are taken from the record, which the window goes on using by reference; the
  // record must therefore outlive that use.
  window_clear(w, &colours, -1, -1, -1);
  window_show(w, 0, 0, 1);
  EXPECT_EQ(term->attr_at(0, 0), 0x1E);
  // The foreground 15 is given and the background 1 comes from the record: 15 + 16 x 1 = 0x1F. The
  // 15 is also stored back into the caller's record.
  window_clear(w, nullptr, 15, -1, '.');  // the kept record gives the background
  EXPECT_EQ(at(0, 0), U'.');
  EXPECT_EQ(term->attr_at(0, 0), 0x1F);
  EXPECT_EQ(colours.fg, 15);
  EXPECT_EQ(colours.bg, 1);
  ColourPair other{0, 2};
  // Passing another record replaces the kept one, so the next clear stores its 4 here and leaves
  // the first record at 15.
  window_clear(w, &other, -1, -1, -1);
  EXPECT_EQ(term->attr_at(9, 2), 0x20);
  window_clear(w, nullptr, 4, -1, -1);
  EXPECT_EQ(other.fg, 4);
  EXPECT_EQ(colours.fg, 15);  // replaced, no longer kept
}

TEST_F(WindowTest, BordersInBothStylesAndAnyOtherLetter) {
  struct Case {
    int horizontal, vertical;
    std::u32string corners_and_lines;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
  };
  // S and D work in either case, and the two directions may differ. Any other letter, given for
  // either direction, is drawn for the whole border, corners included.
  const Case cases[] = {
      {'S', 'S', U"┌┐└┘─│"}, {'D', 'D', U"╔╗╚╝═║"}, {'d', 's', U"╒╕╘╛═│"},
      {'s', 'D', U"╓╖╙╜─║"}, {'*', 'S', U"******"},  {'S', 'x', U"xxxxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.horizontal)) + static_cast<char>(c.vertical));
    // A fresh layer for each case, so no earlier window is left on the screen; the fixture's
    // pointer has to follow to the new terminal.
    term = &use_headless_terminal();
    ASSERT_EQ(screen_open(), 0);
    int w = 0;
    ASSERT_GT(window_create(&w, 6, 4), 0);
    window_show(w, 0, 0, 1);
    ASSERT_EQ(window_border(w, nullptr, c.horizontal, c.vertical, 15, 1), 0);
    std::u32string got = {at(0, 0), at(5, 0), at(0, 3), at(5, 3), at(2, 0), at(0, 1)};
    EXPECT_EQ(got, c.corners_and_lines);
    // The bottom line and the right side must use the same characters as the top line and the left
    // side.
    EXPECT_EQ(at(2, 3), c.corners_and_lines[4]);
    EXPECT_EQ(at(5, 2), c.corners_and_lines[5]);
    EXPECT_EQ(term->attr_at(0, 0), 0x1F);
  }
}

TEST_F(WindowTest, BorderShrinksTheInnerAreaAndKeepsItsRecord) {
  int w = 0;
  ASSERT_GT(window_create(&w, 10, 5), 0);
  window_show(w, 0, 0, 1);
  BorderRecord border{12, 0, 'D', 'D'};
  // With every argument -1, the styles and colours all come from the record.
  window_border(w, &border, -1, -1, -1, -1);
  EXPECT_EQ(at(0, 0), U'╔');
  EXPECT_EQ(term->attr_at(0, 0), 12);
  // Inside the border, 8 columns by 3 rows remain, at columns 1 to 8 and rows 1 to 3; a clear
  // fills just those.
  window_clear(w, nullptr, 7, 1, 'i');
  EXPECT_EQ(at(0, 0), U'╔');
  EXPECT_EQ(at(1, 1), U'i');
  EXPECT_EQ(at(8, 3), U'i');
  EXPECT_EQ(at(9, 3), U'║');
  window_border(w, nullptr, 'S', -1, -1, 2);  // the record gives the rest and keeps what was used
  EXPECT_EQ(at(0, 0), U'╓');
  EXPECT_EQ(border.horizontal, 'S');
  EXPECT_EQ(border.bg, 2);
  // Positions count from the inner area once there is a border, so (2, 1) lands on screen cell (3,
  // 2).
  window_set_cursor(w, 2, 1);
  EXPECT_EQ(term->cursor_column(), 3);
  EXPECT_EQ(term->cursor_row(), 2);
}

TEST_F(WindowTest, ScrollingWithoutVirtualWindowShiftsTheInnerRows) {
  int w = 0;
  ASSERT_GT(window_create(&w, 5, 4), 0);
  window_show(w, 0, 0, 1);
  for (int r = 0; r < 4; ++r) window_write_char(w, 0, r, 7, 0, '0' + r);
  // A positive count moves the rows up and a negative one down. The rows left empty are blanked in
  // the colours given, here 7 + 16 x 4 = 0x47. A count beyond the window's height, such as the 9
  // below, blanks it all.
  EXPECT_EQ(window_scroll(w, 1, 7, 4), 0);
  EXPECT_EQ(std::u32string({at(0, 0), at(0, 1), at(0, 2), at(0, 3)}), U"123 ");
  EXPECT_EQ(term->attr_at(0, 3), 0x47);
  window_scroll(w, -2, 7, 0);
  EXPECT_EQ(std::u32string({at(0, 0), at(0, 1), at(0, 2), at(0, 3)}), U"  12");
  window_scroll(w, 9, 7, 0);
  EXPECT_EQ(std::u32string({at(0, 0), at(0, 1), at(0, 2), at(0, 3)}), U"    ");
}

class WindowVirtualTest : public WindowTest {
 protected:
  /// A bordered window of 40x25 (38x23 inner) on a virtual window of 100x25
  /// whose cell (c, r) holds the letter of (c + r).
  void SetUp() override {
    // Must come first: it starts the layer afresh, and windows made before it would be gone.
    WindowTest::SetUp();
    ASSERT_GT(window_create(&w, 40, 25), 0);
    window_border(w, nullptr, 'S', 'S', 7, 0);
    ASSERT_GT(vwindow_create(&v, 100, 25), 0);
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 100; ++c) vwindow_write_char(v, c, r, 7, 0, 'a' + (c + r) % 26);
    window_show(w, 0, 0, 1);
  }
  char32_t letter(int c, int r) const { return static_cast<char32_t>(U'a' + (c + r) % 26); }
  int w = 0;
  int v = 0;
};

TEST_F(WindowVirtualTest, ScrollingStopsAtTheLastRowAndTheFirst) {
  ASSERT_EQ(vwindow_attach(w, v, 0, 0), 0);
  EXPECT_EQ(at(1, 1), letter(0, 0));
  // With a virtual window attached, scrolling moves the view and returns its new first row. Asking
  // for 5 stops at 25 - 23 = 2, where the last view row shows virtual row 24.
  EXPECT_EQ(window_scroll(w, 5, 7, 0), 2);  // 25 rows in a view of 23
  EXPECT_EQ(at(1, 1), letter(0, 2));
  EXPECT_EQ(at(1, 23), letter(0, 24));
  EXPECT_EQ(window_scroll(w, -10, 7, 0), 0);
  EXPECT_EQ(at(1, 1), letter(0, 0));
}

TEST_F(WindowVirtualTest, ColumnScrollingStopsAtColumnZeroAndTheLastColumn) {
  ASSERT_EQ(vwindow_attach(w, v, 3, 0), 0);
  EXPECT_EQ(at(1, 1), letter(3, 0));
  EXPECT_EQ(window_scroll_columns(w, -8), 0);
  EXPECT_EQ(at(1, 1), letter(0, 0));
  // Returns the view's first column, held at 100 - 38 = 62; the last inner column then shows
  // virtual column 99 and the border stays in place.
  EXPECT_EQ(window_scroll_columns(w, 500), 62);  // 100 columns in a view of 38
  EXPECT_EQ(at(38, 1), letter(99, 0));
  EXPECT_EQ(at(39, 1), U'│');
  int plain = 0;
  ASSERT_GT(window_create(&plain, 5, 5), 0);
  EXPECT_EQ(window_scroll_columns(plain, 1), -1);
}

TEST_F(WindowVirtualTest, WritesInsideTheViewReachTheScreen) {
  vwindow_attach(w, v, 10, 2);
  EXPECT_EQ(vwindow_write_char(v, 10, 2, 14, 1, '@'), 0);
  EXPECT_EQ(at(1, 1), U'@');
  EXPECT_EQ(term->attr_at(1, 1), 0x1E);
  // A write outside the view but inside the virtual window succeeds and leaves the screen as it
  // was; only a cell beyond the virtual window itself is refused.
  EXPECT_EQ(vwindow_write_char(v, 5, 2, 14, 1, '!'), 0);  // left of the view
  EXPECT_EQ(at(1, 1), U'@');
  EXPECT_EQ(vwindow_write_char(v, 100, 0, 7, 0, 'x'), -1);
  EXPECT_EQ(vwindow_write_char(v, 0, 25, 7, 0, 'x'), -1);
  // The end column and row are not filled: 10 to 12 and 2 to 4 cover columns 10 and 11 in rows 2
  // and 3, so virtual cell (12, 2) keeps its letter.
  vwindow_fill(v, nullptr, 10, 2, 12, 4, 0, 2, '+');
  EXPECT_EQ(std::u32string({at(1, 1), at(2, 1), at(3, 1), at(1, 2), at(2, 2)}), U"++" + std::u32string(1, letter(12, 2)) + U"++");
  // The view starts at (10, 2) and is drawn from screen cell (1, 1), so (11, 3) puts the cursor at
  // (2, 2).
  vwindow_set_cursor(v, 11, 3);
  EXPECT_EQ(term->cursor_column(), 2);
  EXPECT_EQ(term->cursor_row(), 2);
  vwindow_destroy(&v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(window_scroll_columns(w, 1), -1);  // detached
}

TEST_F(WindowVirtualTest, ClearUsesTheRecordedColoursAfterwards) {
  ColourPair colours{15, 3};
  vwindow_attach(w, v, 0, 0);
  vwindow_clear(v, &colours, -1, -1, -1);
  EXPECT_EQ(at(1, 1), U' ');
  EXPECT_EQ(term->attr_at(1, 1), 0x3F);
  // Writes accept -1 as well and use the colours kept from the clear: 15 + 16 x 3 = 0x3F.
  vwindow_write_text(v, 0, 0, -1, -1, "ok");
  EXPECT_EQ(term->attr_at(2, 1), 0x3F);
}

TEST_F(WindowTest, VirtualTextPastTheLastColumnIsRefused) {
  int v = 0;
  ASSERT_GT(vwindow_create(&v, 80, 3), 0);
  vwindow_clear(v, nullptr, 7, 0, '.');
  // The -1 does not mean that nothing was written: the five characters that fit, in columns 75 to
  // 79, are stored, and none runs on into the next row.
  EXPECT_EQ(vwindow_write_text(v, 75, 1, 7, 0, "0123456789"), -1);
  int w = 0;
  ASSERT_GT(window_create(&w, 80, 3), 0);
  window_show(w, 0, 0, 1);
  vwindow_attach(w, v, 0, 0);
  EXPECT_EQ(term->row_text(1).substr(70), ".....01234");
  EXPECT_EQ(term->row_text(2).substr(0, 3), "...");
  // Ends exactly in the last column, 70 + 10 = 80, so it is not refused.
  EXPECT_EQ(vwindow_write_text(v, 70, 1, 7, 0, "0123456789"), 0);
  EXPECT_EQ(vwindow_printf(v, 0, 0, 7, 0, "%05d", 7), 0);
  EXPECT_EQ(term->row_text(0).substr(0, 6), "00007.");
}

// The failure codes are -2 for a bad size or too little room for the cells, -3 when all 254 ids
// are taken, and -1 when even the record does not fit. A handle that held an old value is set to 0
// on failure.
TEST_F(WindowTest, CreationFailsWithTheCodesAndDestroyGivesBack) {
  int bad = 5;
  EXPECT_EQ(window_create(&bad, 0, 5), -2);
  EXPECT_EQ(bad, 0);
  std::vector<int> ids;
  for (int i = 0; i < 254; ++i) {
    int h = 0;
    ASSERT_EQ(window_create(&h, 2, 2), i + 1);
    ids.push_back(h);
  }
  int extra = 7;
  EXPECT_EQ(window_create(&extra, 2, 2), -3);
  EXPECT_EQ(extra, 0);
  window_destroy(&ids[10]);
  EXPECT_EQ(ids[10], 0);
  EXPECT_EQ(window_create(&extra, 2, 2), 11);  // the freed id is taken again

  // Virtual windows larger than 64 KB are fine; a budget too small for the
  // cells is refused with -2, and destroying gives the room back.
  int big = 0;
  EXPECT_GT(vwindow_create(&big, 300, 1000), 0);
  vwindow_destroy(&big);
  // Budget less free heap is what is in use now, so adding 200000 leaves exactly that much. The
  // 30,000 cells of a 300 x 100 virtual window fit in it once but not twice.
  set_heap_budget(heap_budget() - free_heap() + 200000);  // 200000 bytes left
  EXPECT_EQ(vwindow_create(&big, 300, 1000), -2);
  EXPECT_EQ(big, 0);
  EXPECT_GT(vwindow_create(&big, 300, 100), 0);
  EXPECT_EQ(vwindow_create(&extra, 300, 100), -2);
  vwindow_destroy(&big);
  EXPECT_GT(vwindow_create(&extra, 300, 100), 0);
  // Frees an id, so that the window_create at the end fails for want of memory and not of ids. It
  // has to precede the new budget, or the bytes it gives back would add to the 8 left.
  window_destroy(&ids[0]);
  set_heap_budget(heap_budget() - free_heap() + 8);  // not even room for a record
  EXPECT_EQ(vwindow_create(&big, 1, 1), -1);
  EXPECT_EQ(window_create(&big, 1, 1), -1);
}

TEST_F(WindowTest, DestroyHidesTheWindowFirst) {
  int w = filled_window(10, 2, 'd');
  window_show(w, 0, 0, 1);
  EXPECT_EQ(at(0, 0), U'd');
  window_destroy(&w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(at(0, 0), U' ');
  // Destroying set the handle to 0, which names no window, so later use of it is refused, as is id
  // 99, which was never created.
  EXPECT_EQ(window_show(w, 0, 0, 1), -1);
  EXPECT_EQ(window_write_text(99, 0, 0, 7, 0, "x"), -1);
}

TEST_F(WindowTest, ScreenCaptureAndCursorShape) {
  term->set_cell(3, 4, make_cell(U'q', 0x1F));
  int background = screen_capture(80, 25);
  ASSERT_GT(background, 0);
  // Wipes the terminal but not the captured copy, so the q can return only from the background
  // window when the cover is hidden.
  screen_clear(0, 0);
  int cover = filled_window(10, 10, ' ');
  window_show(cover, 0, 0, 1);
  window_hide(cover);
  EXPECT_EQ(at(3, 4), U'q');  // redrawn from the background window
  EXPECT_EQ(term->attr_at(3, 4), 0x1F);
  EXPECT_GT(screen_capture(80, 25), 0);  // made afresh

  EXPECT_EQ(cursor_off(), 0);
  EXPECT_FALSE(term->cursor_visible());
  cursor_restore();
  EXPECT_TRUE(term->cursor_visible());
  EXPECT_EQ(video_mode(-1), 3);
  EXPECT_EQ(video_mode(0x13), -1);
  screen_blink(1);
  EXPECT_TRUE(term->blink());
}

// The cursor's shape is read by screen_open(), which is left out here on purpose.
TEST(TerminalScreen, CursorShapeIsUnknownBeforeTheScreenIsOpened) {
  use_headless_terminal();
  EXPECT_EQ(cursor_off(), -1);
}

TEST(TerminalScreen, TooSmallTerminalIsReportedWithTheSizeNeeded) {
  HeadlessTerminal& term = use_headless_terminal();
  // Must be set before screen_open(), which reads the size. A refused open leaves the terminal
  // closed and can be tried again once the size is enough.
  term.set_terminal_size(70, 20);
  EXPECT_EQ(screen_open(), -1);
  EXPECT_STREQ(screen_open_error(),
               "The terminal has 70 columns and 20 rows; window mode needs at least 80 columns and 24 rows.");
  EXPECT_FALSE(term.is_open());
  term.set_terminal_size(132, 50);
  EXPECT_EQ(screen_open(), 0);
  EXPECT_TRUE(term.is_open());
  // The layer keeps to 80 x 25 however large the terminal is.
  EXPECT_EQ(screen_columns(), 80);
  EXPECT_EQ(screen_rows(), 25);
  screen_leave_full_screen();
  EXPECT_EQ(term.suspends(), 1);
  screen_close();
  EXPECT_FALSE(term.is_open());
}

class KeysTest : public WindowTest {};

TEST_F(KeysTest, PushAtTheFrontIsReadBeforeWaitingKeys) {
  term->push_key('a', 30);
  // Pushing at the end first has to take in keys already typed, or b would overtake the a still
  // waiting in the terminal. The push with 0 then goes ahead of both.
  key_push(1, 'b', 48);  // behind the typed 'a'
  key_push(0, 13, 28);
  int scan = 0;
  EXPECT_EQ(key_read(&scan), 13);
  EXPECT_EQ(scan, 28);
  EXPECT_EQ(key_read(&scan), 'a');
  EXPECT_EQ(key_read(&scan), 'b');
  EXPECT_EQ(scan, 48);
}

TEST_F(KeysTest, WaitingFlushAndAFullBuffer) {
  int character = -1, scan = -1;
  EXPECT_EQ(key_waiting(&character, &scan), 0);
  // The escape sequence of the Up key, which gives character 0 and scan code 72. Waiting only
  // looks, so a second call reports the same key.
  term->type("\x1b[A");
  EXPECT_EQ(key_waiting(&character, &scan), 1);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(scan, 72);
  EXPECT_EQ(key_waiting(&character, &scan), 1);  // still there
  for (int i = 0; i < 30; ++i) key_push(1, 'x', 45);
  term->push_key('y', 21);
  // The pushes fill the 16 places and the rest are dropped; y is still in the terminal's input,
  // which makes 17 discarded.
  EXPECT_EQ(key_flush(), kKeyBufferSize + 1);  // the buffer and the typed key
  EXPECT_EQ(key_waiting(&character, &scan), 0);
  EXPECT_EQ(term->pending_input(), 0u);
}

TEST_F(KeysTest, InsertToggleAndShiftOfTheKeyReadLast) {
  int scan = 0;
  EXPECT_EQ(key_shift_state(0x80), 0);
  // The sequence of the Ins key; the state changes when the key is read.
  term->type("\x1b[2~");
  key_read(&scan);
  EXPECT_EQ(key_shift_state(0x80), 0x80);
  key_set_insert_state(0);
  EXPECT_EQ(key_shift_state(0xFF), 0);
  // Shift with Up, then Up alone. The shifted key reads as the keypad's 8 with the same scan code,
  // and the Shift bit describes only the key read last, so it has to be checked between the two
  // reads.
  term->type("\x1b[1;2A\x1b[A");
  EXPECT_EQ(key_read(&scan), '8');
  EXPECT_EQ(scan, 72);
  EXPECT_EQ(key_shift_state(1), 1);
  EXPECT_EQ(key_shift_state(0x20), 0);  // Num Lock reads as off
  EXPECT_EQ(key_read(&scan), 0);
  EXPECT_EQ(key_shift_state(1), 0);
}

TEST_F(KeysTest, MessageFamilyReadsAndStuffsThroughTheLayer) {
  term->push_key('q', 16);
  int scan = 0;
  EXPECT_EQ(Mgetkey(&scan), 'q');
  EXPECT_EQ(scan, 16);
  term->push_key('z', 44);
  Mstuff_enter();  // flushes the typed key, then Enter at the front
  EXPECT_EQ(key_read(&scan), 13);
  message_console().tone(450);
  message_console().delay(9);
  EXPECT_EQ(term->tones(), std::vector<int>{450});
  EXPECT_EQ(term->ticks_slept(), 9);
}

TEST_F(KeysTest, EndOfInputEndsTheProgramWithAMessage) {
  // The block runs in a child process, and the test library matches only standard error, hence the
  // redirection of standard output.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the closing line goes to standard output
        term->end_input();
        int scan = 0;
        key_read(&scan);
      },
      ::testing::ExitedWithCode(1), "Termination:End of keyboard input");
}

// A mouse handler is a plain function with no argument for a context, so its record has to be
// global, and a test must empty it before use.
std::vector<std::vector<int>> clicks;
void record_click(int mask, int buttons, int x, int y) {
  clicks.push_back({mask, buttons, x, y});
  // Pushes at the front, which lets the key_read() that delivered the click return at once with
  // this key.
  key_push(0, 26, 44);
}

TEST_F(KeysTest, MouseClicksReachTheHandlerWhenKeysAreRead) {
  clicks.clear();
  term->set_mouse_buttons(-2);
  EXPECT_EQ(mouse_present(), -2);
  // Order of the checks: without a mouse the install gives -2, removing when nothing is installed
  // gives 5, and a second install gives 4.
  EXPECT_EQ(mouse_install(record_click, 2, nullptr, 1000, 0), -2);
  term->set_mouse_buttons(2);
  EXPECT_EQ(mouse_present(), 2);
  EXPECT_EQ(mouse_install(record_click, 2, nullptr, 1000, 1), 5);
  EXPECT_EQ(mouse_install(record_click, 2, nullptr, 1000, 0), 0);
  EXPECT_TRUE(term->reports_enabled());
  EXPECT_EQ(mouse_install(record_click, 2, nullptr, 1000, 0), 4);

  // Cell positions become mouse units times 8: (10, 5) arrives as (80, 40). The typed sequence
  // further down counts from 1, so 80;25 is cell (79, 24) and arrives as (632, 192).
  term->push_click(10, 5);
  term->push_click(10, 5, MouseButton::left, MouseAction::release);  // not asked for
  term->push_click(90, 5);                                            // off the screen
  term->type("\x1b[<0;80;25M");
  term->push_key('k', 37);
  int scan = 0;
  // Each of the two accepted clicks yields one key 26 before k is reached; the release and the
  // click off the screen yield none.
  EXPECT_EQ(key_read(&scan), 26);
  EXPECT_EQ(scan, 44);
  EXPECT_EQ(key_read(&scan), 26);
  EXPECT_EQ(key_read(&scan), 'k');
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0], (std::vector<int>{2, 1, 80, 40}));
  EXPECT_EQ(clicks[1], (std::vector<int>{2, 1, 632, 192}));

  mouse_pointer(0);
  EXPECT_TRUE(term->pointer_visible());
  mouse_pointer(1);
  EXPECT_FALSE(term->pointer_visible());
  mouse_move(640, 0);
  EXPECT_EQ(term->pointer_x(), 640);
  // Removal needs no handler, only the last argument set, and it also turns the terminal's mouse
  // reports off.
  EXPECT_EQ(mouse_install(nullptr, 0, nullptr, 0, 1), 0);
  EXPECT_FALSE(term->reports_enabled());
}

TEST_F(KeysTest, SpeakerAndDelays) {
  speaker_tone(450);
  delay_ticks(9);
  speaker_tone(0);
  // A negative delay adds nothing, so the total stays at 9, whereas a tone of 0 is passed on to
  // the terminal.
  delay_ticks(-3);
  EXPECT_EQ(term->tones(), (std::vector<int>{450, 0}));
  EXPECT_EQ(term->ticks_slept(), 9);
}

}  // namespace
}  // namespace qx
