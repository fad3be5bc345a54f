#include "screen/message_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "platform/headless_terminal.h"
#include "screen/colour_table.h"
#include "screen/window.h"

namespace qx {
namespace {

class MessageScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_default_colours();
    reset_message_windows();
    term = &use_headless_terminal();
    ASSERT_TRUE(Mopen_screen());
    Mopen_title_and_status("The title");
  }
  void TearDown() override {
    reset_message_windows();
    TAVscreen_state = 'U';
  }
  std::string row(int r) const { return term->row_text(r); }
  /// Every box shown from now on is kept, its rows as they stood, and
  /// answered with Enter.
  void record_boxes() {
    term->on_wait([this](HeadlessTerminal& t) {
      std::vector<std::string> rows;
      for (int r = 0; r < 25; ++r) rows.push_back(t.row_text(r));
      boxes.push_back(rows);
      t.push_key(13, 28);
    });
  }
  bool box_holds(size_t box, const std::string& text) const {
    for (const std::string& r : boxes.at(box))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  HeadlessTerminal* term = nullptr;
  std::vector<std::vector<std::string>> boxes;
};

int attribute(int role) { return colour_table[role].foreground + 16 * colour_table[role].background; }

TEST_F(MessageScreenTest, TitleAndStatusLinesInTheirColumns) {
  EXPECT_EQ(row(0).substr(0, 9), "The title");
  EXPECT_EQ(term->attr_at(0, 0), attribute(Top_line));
  EXPECT_EQ(term->attr_at(70, 24), attribute(Bottom_line));
  Mdisplay_error("Err");
  Mdisplay_progress("Reading %s", "a.c");
  Mdisplay_extra_progress("extra text");
  Mtick('R');
  EXPECT_EQ(row(0).substr(40, 3), "Err");
  EXPECT_EQ(row(24).substr(0, 9), "Reading a");
  EXPECT_EQ(row(24).substr(30, 10), "extra text");
  EXPECT_EQ(row(24)[75], 'R');
  EXPECT_EQ(term->attr_at(75, 24), attribute(Ticker));
  EXPECT_NE(std::string("|/-\\").find(row(24)[76]), std::string::npos);
  Mshow_memory();
  EXPECT_EQ(term->attr_at(77, 24), attribute(Memory_count));
  EXPECT_EQ(row(24).substr(77, 3).find_first_not_of("0123456789.MGK "), std::string::npos);
}

/// The memory figure follows the counted blocks taken: records and larger
/// blocks alike, whether or not a block changes the figure.
TEST_F(MessageScreenTest, TheMemoryFigureFollowsWhatIsTaken) {
  auto shown = [this] {
    char figure[4];
    memory_figure(free_heap(), figure);
    return row(24).substr(77, 3) == std::string(figure) + std::string(3 - std::strlen(figure), ' ');
  };
  std::vector<ListCell<char>*> records;
  for (int i = 0; i < 5000; ++i) {
    records.push_back(make_record<ListCell<char>>());
    ASSERT_TRUE(shown()) << i;
  }
  void* block = TAValloc(60000);
  EXPECT_TRUE(shown());
  Mfree(block, 60000);
  for (ListCell<char>* r : records) free_record(r);
  Mshow_memory();
  EXPECT_TRUE(shown());
  // Once told that the line was made anew, the next block taken shows the
  // figure, though the kilobytes left are as they were.
  ListCell<char>* one = make_record<ListCell<char>>();
  window_write_text(status_line_window(), 77, 0, 7, 0, "   ");
  show_memory_at_next_allocation();
  ListCell<char>* two = make_record<ListCell<char>>();
  EXPECT_TRUE(shown());
  free_record(two);
  free_record(one);
}

TEST_F(MessageScreenTest, LongMessageSitsAboveThePromptOnTheLastRow) {
  std::string text;
  for (int i = 0; i < 15; ++i) text += "abcdefghi ";  // 150 characters
  std::vector<std::string> seen;
  term->on_wait([&](HeadlessTerminal& t) {
    for (int r = 21; r < 25; ++r) seen.push_back(t.row_text(r));
    t.push_key(13, 28);  // typed once the box is up: type-ahead is discarded
  });
  Muser("%s", text.c_str());
  term->on_wait(nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].find("abcdefghi"), std::string::npos);  // row 21 is not part of the box
  EXPECT_EQ(seen[1].substr(1, 10), "abcdefghi ");
  EXPECT_EQ(seen[1].substr(1, 79).find_last_not_of(' '), 78u);  // 79 characters: up to the first blank after the 71st
  EXPECT_EQ(seen[2].substr(1, 9), "abcdefghi");
  EXPECT_EQ(seen[3].substr(50, 11), "Hit any key");
  // Gone again after the key, the status line back.
  EXPECT_EQ(row(23).find("abcdefghi"), std::string::npos);
  EXPECT_EQ(term->attr_at(0, 24), attribute(Bottom_line));
}

TEST_F(MessageScreenTest, PendingListOfThirtyLinesInTwoPages) {
  for (int i = 1; i <= 30; ++i) Madd_pending("line %02d", i);
  std::vector<std::vector<std::string>> pages;
  term->on_wait([&](HeadlessTerminal& t) {
    std::vector<std::string> page;
    for (int r = 0; r < 25; ++r) page.push_back(t.row_text(r));
    pages.push_back(page);
    t.push_key(13, 28);
  });
  EXPECT_EQ(show_pending(), 1);
  term->on_wait(nullptr);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0].substr(0, 7), "line 01");
  EXPECT_EQ(pages[0][23].substr(0, 7), "line 24");
  EXPECT_EQ(pages[0][24].substr(50, 11), "Hit any key");
  EXPECT_EQ(pages[1][0].substr(0, 7), "line 25");
  EXPECT_EQ(pages[1][5].substr(0, 7), "line 30");
  EXPECT_EQ(pages[1][6].substr(50, 11), "Hit any key");
  EXPECT_EQ(Mpending, nullptr);
}

TEST_F(MessageScreenTest, SourceMessagesAfterTheFirstAreShownTogetherOnce) {
  record_boxes();
  begin_collecting_messages();
  Muser("err;\n}\nmodule_init(a)\n probably last function %d FALSE", 15);
  for (int i = 0; i < 30; ++i) Muser("f%d probably last function 15 FALSE", i);
  Mserious("QX:Define too long %s", "X");
  Muser("Modules after %s - comments ignored(short of memory)", "m.c");  // keeps its box
  EXPECT_EQ(boxes.size(), 2u);
  end_collecting_messages();
  Muser("After the run");  // boxes again
  term->on_wait(nullptr);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_TRUE(box_holds(0, "module_init(a)"));
  EXPECT_TRUE(box_holds(0, "Further messages about the sources are collected"));
  EXPECT_TRUE(box_holds(1, "Modules after m.c - comments ignored(short of memory)"));
  EXPECT_TRUE(box_holds(2, "31 more messages about the sources:"));
  EXPECT_TRUE(box_holds(2, " f0 probably last function 15 FALSE"));
  EXPECT_TRUE(box_holds(2, " f16 probably last function 15 FALSE"));
  EXPECT_FALSE(box_holds(2, " f17 probably"));
  EXPECT_TRUE(box_holds(2, "... and 14 more"));
  EXPECT_TRUE(box_holds(2, "Run with -T to keep all of them in the trace file."));
  EXPECT_TRUE(box_holds(3, "After the run"));

  // Nothing said: nothing shown at the end.
  begin_collecting_messages();
  end_collecting_messages();
  EXPECT_EQ(boxes.size(), 4u);
}

TEST_F(MessageScreenTest, CollectedMessagesComeQuietlyAndTheirBoxEndsWithWhatIsLeftOut) {
  record_boxes();
  begin_collecting_messages();
  Mserious("QX:first of the sources %s", "");
  const size_t tones = term->tones().size();
  // Rows of the box's whole width: fewer than the box's rows fit the message
  // buffer.
  for (int i = 0; i < 40; ++i) Mserious("Long message %02d %s", i, std::string(80, 'x').c_str());
  EXPECT_EQ(term->tones().size(), tones) << "a collected message sounded its tone";
  end_collecting_messages();
  term->on_wait(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  for (const char* text :
       {"40 more messages about the sources:", " Long message 00 xxx", "Run with -T to keep all of them in the trace file."})
    EXPECT_TRUE(box_holds(1, text)) << text;
  int listed = 0;
  for (const std::string& r : boxes[1]) listed += r.find("Long message") != std::string::npos;
  EXPECT_TRUE(box_holds(1, "... and " + std::to_string(40 - listed) + " more")) << listed;
}

TEST_F(MessageScreenTest, StatusLineReachesTheTerminalSeldomButNothingIsLost) {
  using Clock = std::chrono::steady_clock;
  // After a quiet while, a progress text goes to the terminal at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  int before = term->presents();
  Mdisplay_progress("Reading first.c");
  EXPECT_GT(term->presents(), before);

  // A burst of ticks and texts: the cells follow every one, the terminal
  // at most every few tens of milliseconds.
  before = term->presents();
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 20000; ++i) {
    Mtick(' ');
    if (i % 10 == 0) Mdisplay_progress("Reading %05d.c", i);
    // Each analysis error is named in the title line as it is found.
    if (i % 7 == 0) Mdisplay_error(("Error " + std::to_string(i)).c_str());
    Mshow_memory();
  }
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_LE(term->presents() - before, spent / 30 + 2);
  EXPECT_EQ(row(24).substr(0, 13), "Reading 19990");
  EXPECT_EQ(row(0).substr(40, 10), "Error 1999");
  char shown = row(24)[76];
  Mtick(' ');
  EXPECT_EQ(std::string("|/-\\|").rfind(row(24)[76]), std::string("|/-\\|").find(shown) + 1);

  // What was held back reaches the terminal before the program waits for a key.
  int presented = -1;
  term->on_wait([&](HeadlessTerminal& t) {
    presented = t.presents();
    t.push_key(13, 28);
  });
  before = term->presents();
  int scan = 0;
  key_read(&scan);
  term->on_wait(nullptr);
  EXPECT_GT(presented, before);
}

}  // namespace
}  // namespace qx
