// Tests of the pick window on cards of a documentation file: key sequences
// with the clipboard they leave, the state kept between picks, the
// clipboard's keys, help, mouse clicks on the key bar and a failed write.
#include "editing/pick_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/pc_keys.h"
#include "foundation/testing/file_size_limit.h"
#include "foundation/testing/termination.h"
#include "hypertext/testdata/engine_fixture.h"
#include "screen/message_screen.h"

namespace qx {
namespace {

using testing_support::EngineTest;
using testing_support::read_file;
using testing_support::write_file;

// Plays whole picks from scripted keys and checks what they leave in the buffer, the clipboard
// file and the recorded screens. Cpick_from_card returns only after Esc, so a test queues its keys
// first and ends them with one. The fixture writes the documentation file anew for each test and
// releases the run-wide pick buffer afterwards, so marks and rows do not pass from test to test.
// The expected lines in kMainLines are kept by hand and have to change together with document().
constexpr const char* kMainCard = "main       (main.c )";

/// A function card as the writer writes it, a card of 40 lines, and a
/// hierarchy card with its empty first line and a tab.
std::string document() {
  std::string doc =
      "#DOCUMENTATION# HT 2 1 23 80 3 15\n"
      " Summary\n"
      "#main       (main.c )# HT 2 1 23 80 3 15\n"
      " Function type: int\n"
      " Arguments:     void\n"
      " Has no documentation yet                          \n" +
      std::string(79, ' ') +
      "\n"
      " CALLS:-\n"
      "  #*chomp      (main.c )*#\n"
      "  #*do_line    (main.c )*#\n"
      "\n"
      " Is not called by other functions.\n"
      "BEGIN KEYS\n"
      " F5  EditC C Cedit_function\n"
      " F6  ClipLines C Cpick_from_card\n"
      " F7  Hierarchy C Chierarchy\n"
      "#long# HT 2 1 23 80 3 15\n";
  // Forty lines are more than the 23 rows of the window, so this card can be paged and scrolled.
  for (int i = 1; i <= 40; ++i) doc += "line " + std::to_string(i) + "\n";
  // The Xrefs head has no "HT": it ends the card before it but is no display card itself. The
  // hierarchy card begins with an empty line and one of blanks, which are both passed over, and
  // its last line has no line end, so reading up to the end of the file is covered as well.
  doc +=
      "#Xrefs# place finder\n"
      "#Hierarchy from main# HT 2 1 23 80 3 15\n"
      "\n"
      "   \n"
      "main\t(main.c)   \n"
      "    chomp";
  return doc;
}

// Nine lines, so the last row is 8. The line of 79 blanks is expected as an empty one and leading
// blanks stay; the key block that follows the card is not part of it.
const std::vector<std::string> kMainLines = {
    " Function type: int",  " Arguments:     void",   " Has no documentation yet",
    "",                     " CALLS:-",               "  chomp      (main.c )",
    "  do_line    (main.c )", "",                     " Is not called by other functions.",
};

// Fixture with a chainable key script. The script methods are public because the lambdas of the
// key sequences call them through a PickTest reference, which a derived test class may not do with
// protected members.
class PickTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_file("kelpixg.ht", document());
    documentation_file_name = "kelpixg.ht";
  }
  void TearDown() override {
    // The buffer holds a key bar and may hold a window, so it is released while the engine fixture
    // is still up.
    release_pick_buffer();
    EngineTest::TearDown();
  }

 public:
  // Keys for the script, chained: function key n, a key by its scan code.
  PickTest& f(int n) { return scan(kScanF1 - 1 + n); }
  // Sends the key with character 0, as handle_key demands of function keys. f(6) comes here as
  // kScanF1 + 5.
  PickTest& scan(int code, int times = 1) {
    for (int i = 0; i < times; ++i) keys().key(0, code);
    return *this;
  }
  PickTest& key(int character, int code) {
    keys().key(character, code);
    return *this;
  }

 protected:
  // Needs an earlier pick in the same test, since pick_buffer() is null before the first one. The
  // same holds for texts().
  static std::vector<bool> marks() {
    std::vector<bool> out;
    for (const PickLine& l : pick_buffer()->lines) out.push_back(l.marked);
    return out;
  }
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const PickLine& l : pick_buffer()->lines) out.push_back(l.text);
    return out;
  }
  static bool clipboard_exists() { return std::filesystem::exists(kClipboardFile); }
};

// Calls prepare_buffer_for_card directly, without a window. The row starts at 5 to show that it is
// reset even for a card that is not found, and the two blanks added to each name show that it is
// trimmed.
TEST_F(PickTest, TheCardsLinesWithoutMarksBlankEndsOrKeyBlock) {
  struct Case {
    const char* card;
    std::vector<std::string> lines;
  };
  std::vector<std::string> long_lines;
  for (int i = 1; i <= 40; ++i) long_lines.push_back("line " + std::to_string(i));
  const Case cases[] = {
      {kMainCard, kMainLines},
      {"long", long_lines},
      {"Hierarchy from main", {"main\t(main.c)", "    chomp"}},
      {"missing", {}},
      {"Xrefs", {}},  // not a display card
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    PickBuffer buffer;
    buffer.current_row = 5;
    prepare_buffer_for_card((std::string(c.card) + "  ").c_str(), &buffer);
    std::vector<std::string> got;
    for (const PickLine& l : buffer.lines) got.push_back(l.text);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(buffer.current_row, 0);
  }
}

TEST_F(PickTest, KeySequences) {
  struct Case {
    const char* what;
    const char* card;
    std::function<void(PickTest&)> keys;
    const char* clipboard;  // nullptr: no clipboard file
    int32_t row;
    int32_t top_line;
  };
  const Case cases[] = {
      {"marked lines go in card order, a button line without its marks", kMainCard,
       [](PickTest& t) {
         // Row 5 is marked first and F6 steps to 6; five rows up is row 1, which is marked next
         // and leaves the row at 2. The clipboard still has row 1 before row 5.
         t.scan(kScanDown, 5);
         t.f(6);
         t.scan(kScanUp, 5);
         t.f(6).f(7);
       },
       " Arguments:     void\n  chomp      (main.c )\n", 2, 0},
      {"F7 clears the marks: again it appends nothing", kMainCard, [](PickTest& t) { t.f(6).f(7).f(7); },
       " Function type: int\n", 1, 0},
      {"F6 on the last line stays there", kMainCard,
       [](PickTest& t) {
         // F6 marks row 8 and cannot step further, and Down does nothing there, so F7 writes just
         // this line.
         t.scan(kScanCtrlRight).f(6).scan(kScanDown).f(7);
       },
       " Is not called by other functions.\n", 8, 0},
      {"Home and Ctrl+PgUp go to the first line, Up stops there", kMainCard,
       [](PickTest& t) { t.scan(kScanDown, 3).scan(kScanHome).scan(kScanDown).scan(kScanCtrlPgUp).scan(kScanUp); },
       nullptr, 0, 0},
      {"PgDn on 40 lines: row 23 on the window's last row", "long", [](PickTest& t) { t.scan(kScanPgDn); },
       nullptr, 23, 1},
      {"PgDn again: the last line; PgUp back one window", "long",
       [](PickTest& t) { t.scan(kScanPgDn, 2).scan(kScanPgUp); }, nullptr, 16, 16},
      {"PgUp near the top: the first line", "long", [](PickTest& t) { t.scan(kScanDown, 5).scan(kScanPgUp); },
       nullptr, 0, 0},
      {"PgDn on a card shorter than the window does nothing", kMainCard,
       [](PickTest& t) { t.scan(kScanPgDn); }, nullptr, 0, 0},
      {"F6 with a character is no function key", kMainCard,
       [](PickTest& t) {
         // With a character F6 marks nothing, so F7 finds nothing to append and no clipboard file
         // appears.
         t.key('x', kScanF6).f(7);
       },
       nullptr, 0, 0},
      {"a card not there: no lines, and the keys do nothing", "missing",
       [](PickTest& t) { t.scan(kScanDown).f(6).f(7).scan(kScanPgDn); }, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(kClipboardFile);
    // Several cases in a row use the same card, and without the release each would start with the
    // row and marks of the one before.
    release_pick_buffer();
    c.keys(*this);
    keys().esc();
    Cpick_from_card(c.card);
    // No key left over shows that the pick read the script to its end and did not stop at an
    // earlier key.
    EXPECT_EQ(keys().keys_left(), 0u);
    if (c.clipboard == nullptr) {
      EXPECT_FALSE(clipboard_exists());
    } else {
      EXPECT_EQ(read_file(kClipboardFile), c.clipboard);
    }
    ASSERT_NE(pick_buffer(), nullptr);
    EXPECT_EQ(pick_buffer()->current_row, c.row);
    EXPECT_EQ(pick_buffer()->top_line, c.top_line);
    // The screen at the last wait: the current line on its row, the row
    // field on the key bar.
    const int shown_at = 1 + c.row - c.top_line;
    if (!pick_buffer()->lines.empty()) {
      const std::string& line = pick_buffer()->lines[static_cast<size_t>(c.row)].text;
      EXPECT_EQ(screen_row(screens().size() - 1, shown_at).substr(0, line.size()), line);
    }
    // The field is seven characters wide, four for the label and three for the number; row 23
    // gives "Row: 24".
    char field[16];
    std::snprintf(field, sizeof field, "Row:%3d", c.row + 1);
    EXPECT_EQ(screen_row(screens().size() - 1, 24).substr(63, 7), field);
    EXPECT_EQ(pick_buffer()->window, 0);
  }
}

// Covers both sides of the comparison of card names: the same card resumes, while another card
// replaces the lines, so that returning to the first one starts afresh.
TEST_F(PickTest, PickingAgainFindsTheCardAsLeft) {
  keys().key(0, kScanDown).key(0, kScanF6).esc();
  Cpick_from_card(kMainCard);
  const std::vector<bool> left = marks();
  // Down goes to row 1, F6 marks it and steps to row 2, which is the row expected after the second
  // pick.
  ASSERT_EQ(left, (std::vector<bool>{false, true, false, false, false, false, false, false, false}));

  keys().esc();
  Cpick_from_card(kMainCard);
  EXPECT_EQ(marks(), left);
  EXPECT_EQ(pick_buffer()->current_row, 2);
  // The last recorded screen was taken while the pick waited for its Esc, so it shows the pick
  // title; the banner returns only after that.
  EXPECT_EQ(screens().back().substr(0, 80).find("PICK FROM main       (main.c )"), 0u);

  keys().esc();
  Cpick_from_card("long");
  EXPECT_EQ(pick_buffer()->current_row, 0);
  EXPECT_EQ(pick_buffer()->lines.size(), 40u);
  EXPECT_EQ(pick_buffer()->title, "PICK FROM long");

  keys().esc();
  // The pick from the other card has overwritten the buffer, so the mark set at the start is gone.
  Cpick_from_card(kMainCard);
  EXPECT_EQ(texts(), kMainLines);
  EXPECT_EQ(marks(), std::vector<bool>(kMainLines.size(), false));
  EXPECT_EQ(pick_buffer()->current_row, 0);
  EXPECT_NE(row(0).find("Scripted test"), std::string::npos) << "the banner is back";
}

TEST_F(PickTest, ShowAndDeleteTheClipboard) {
  write_file(kClipboardFile, "first\n  second  \n");
  // F2, a key for its page; F3; F2 and a key again.
  f(2).key(kCharEnter, kScanEnter).f(3).f(2).key(kCharEnter, kScanEnter).key(kCharEsc, kScanEsc);
  Cpick_from_card(kMainCard);
  EXPECT_FALSE(clipboard_exists());
  bool contents = false;
  bool none = false;
  // Each page is on the screen only while it waits for its key, so all the recorded screens are
  // searched and not just the last.
  for (const std::string& s : screens()) {
    if (s.find("Contents of clipboard") != std::string::npos) {
      contents = true;
      EXPECT_NE(s.find("\n  second"), std::string::npos);
    }
    if (s.find("No clipboard") != std::string::npos) none = true;
  }
  EXPECT_TRUE(contents);
  EXPECT_TRUE(none);
}

TEST_F(PickTest, HelpFromItsFile) {
  // Enter answers the message about the missing file and Esc ends the pick.
  f(1).key(kCharEnter, kScanEnter).key(kCharEsc, kScanEsc);
  Cpick_from_card(kMainCard);
  EXPECT_TRUE(keys().seen("Cannot find file QXKIT.HLP"));

  write_file("qxkit.hlp", "#Clipboard Help# HT 2 1 23 80 1 15\n Picking help text\n");
  // The first Esc leaves the help card, the second leaves the pick.
  f(1).key(kCharEsc, kScanEsc).key(kCharEsc, kScanEsc);
  Cpick_from_card(kMainCard);
  EXPECT_TRUE(keys().seen("Picking help text"));
  EXPECT_NE(screens().back().find("EscQuit"), std::string::npos) << "the key line is back after help";
}

TEST_F(PickTest, ClicksOnTheKeyBar) {
  const MouseKeyBar before = mouse_key_bar();
  // At the first wait the user clicks F6, at the second Esc; the key the
  // script gives after each click does nothing.
  int waits = 0;
  keys().on_each_wait([&](HeadlessTerminal&) {
    ASSERT_NE(pick_buffer(), nullptr);
    EXPECT_EQ(mouse_key_bar().bar, pick_buffer()->keys);
    const char* name = waits++ == 0 ? "F6" : "Esc";
    // The column is looked up in the bar's own entries, so the click still lands on the key if the
    // bar is laid out differently.
    for (const KeyBarEntry* e = pick_buffer()->keys; e != nullptr; e = e->next)
      if (std::string(e->key_name) == name) TAVmouse_column = e->start_column;
    TAVmouse_row = kKeyBarRow;
    TAVstuff_buffer_for_mouse();
  });
  key('x', 45).key('x', 45);
  Cpick_from_card(kMainCard);
  // One wait for the click on F6 and one for the click on Esc; a third would mean that a click had
  // not taken effect.
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(marks().front(), true);
  EXPECT_EQ(mouse_key_bar().bar, before.bar) << "the caller's bar serves clicks again";
}

/// A clipboard that cannot take the lines ends the run and keeps what it
/// held before.
TEST_F(PickTest, AFailedWriteKeepsTheFormerClipboard) {
  // Larger than what the run says on its way out, which goes to a file of
  // the test's as well.
  const std::string old = std::string(4000, 'o') + "\n";
  write_file(kClipboardFile, old);
  // The three marked lines take 20 + 21 + 26 = 67 bytes with their line ends, but the limit leaves
  // room for 20. The first line alone would fit, so the comparison at the end also shows that no
  // part of the text stays behind.
  keys().key(0, kScanF6).key(0, kScanF6).key(0, kScanF6).key(0, kScanF7).esc();
  EXPECT_TERMINATES(
      {
        testing_support::limit_file_size(old.size() + 20);
        Cpick_from_card(kMainCard);
      },
      "Termination:save_to_clipboard:Disk may be full");
  EXPECT_EQ(read_file(kClipboardFile), old);
}

}  // namespace
}  // namespace qx
