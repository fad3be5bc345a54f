/*
 * Checks what a display card puts on the screen and into its record, and how a card that cannot be
 * shown is refused. One group of tests writes a small document, prepares a card from it, reads
 * back screen rows, colour attributes and record fields, and releases the card itself. The other
 * goes through tavht, so that lookup, nesting count, thread entry and release run too; the keys
 * that answer panels and messages are queued before the call. Nesting depth, last colours, the
 * colour table and the heap budget are globals that the display code reads, so some tests set them
 * first and the order of cases can matter.
 */
#include "hypertext/card_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/testing/termination.h"
#include "hypertext/card_lookup.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::write_file;

// A card got from prepare is still open when it comes back, so the test has to release it with
// free_the_card; after tavht there is nothing left to release.
class DisplayTest : public testing_support::EngineTest {
 protected:
  CardRecord* prepare(const char* document, const char* name) { return prepare_card(document, name); }
  static std::string trimmed(const std::string& text) { return std::string(trim_back_white(text)); }
};

TEST_F(DisplayTest, RowsTakeTheirPlacesInAVirtualWindowOneRowTallerThanTheCard) {
  // The head numbers 2 1 23 80 1 15 are row, column, height, width, background and foreground. Row
  // and column count from 1 in the head and from 0 on the screen, so the title lies on screen row
  // 1 and the body starts on row 2.
  write_file("cards.ht",
             "#Small# HT 2 1 23 80 1 15\n"
             "  indented\n"
             ":Heading\n"
             ".#not a head line\n"
             "\n"
             "\n"
             "#Commented# HT 2 1 23 80 1 15\n"
             "first\n"
             "! hidden\n"
             "second\n"
             "#Empty# HT 2 1 23 80 1 15\n"
             "#Keyed# HT 2 1 23 80 1 15\n"
             "row\n"
             "BEGIN KEYS\n"
             " F5  EditC C Cedit_function\n");
  struct Case {
    const char* card;
    // The measured height plus the title row. Small gives 3 + 1, as the two blank lines at its end
    // are not counted; Empty still gives 1 + 1; the BEGIN block of Keyed adds nothing.
    int32_t virtual_rows;
    std::vector<std::string> rows;  // screen rows 2 on, trailing blanks removed
  };
  const Case cases[] = {
      {"Small", 4, {"  indented", " Heading", " #not a head line", ""}},
      // The comment takes no row but counts in the card's height.
      {"Commented", 4, {"first", "second", ""}},
      {"Empty", 2, {""}},
      {"Keyed", 2, {"row", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    CardRecord* card = prepare("cards.ht", c.card);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->virtual_rows, c.virtual_rows);
    EXPECT_EQ(row(1).substr(0, std::string(c.card).size()), c.card);
    // The empty string that ends each list checks that nothing shows below the body, such as a
    // comment or a line of the key block.
    for (size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(trimmed(row(2 + static_cast<int>(k))), c.rows[k]);
    free_the_card(card);
  }
  // The loop has released its cards with their keys, so Keyed is prepared anew to look at the
  // definitions read from its block.
  CardRecord* keyed = prepare("cards.ht", "Keyed");
  ASSERT_NE(keyed, nullptr);
  ASSERT_NE(keyed->keys, nullptr);
  EXPECT_STREQ(keyed->keys->key_name, "F5");
  EXPECT_EQ(keyed->keys->scan_code, 63);
  EXPECT_STREQ(keyed->keys->action, "C Cedit_function");
  free_the_card(keyed);
  // Released cards leave the screen as it was.
  EXPECT_EQ(trimmed(row(2)), "");
}

TEST_F(DisplayTest, ButtonsShowTheirNamesWhereTheirMarksStood) {
  write_file("cards.ht",
             "#Buttons# HT 2 1 23 80 1 15\n"
             "  #*Button*#text#*Second*# tail\n"
             "see #*Open to the end\n");
  CardRecord* card = prepare("cards.ht", "Buttons");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(trimmed(row(2)), "  ButtontextSecond tail");
  EXPECT_EQ(trimmed(row(3)), "see Open to the end");
  // Placed in reverse; the navigation loop turns them round.
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, int32_t>> places;
  for (CardButton* b = card->buttons; b != nullptr; b = b->next) {
    names.emplace_back(b->name);
    places.emplace_back(b->row, b->column);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Open to the end", "Second", "Button"}));
  // Rows count from 1 because the title takes virtual row 0. Columns count without the marks:
  // Button takes cells 2 to 7 and text 8 to 11, so Second starts at 12.
  EXPECT_EQ(places, (std::vector<std::pair<int32_t, int32_t>>{{2, 4}, {1, 12}, {1, 2}}));
  EXPECT_EQ(keys().attr(2, 2), attribute_of(Inactive_buttons));
  EXPECT_EQ(keys().attr(12, 2), attribute_of(Inactive_buttons));
  // Column 8 is the plain text between the two buttons, which keeps the card's own colours:
  // foreground plus 16 times background.
  EXPECT_EQ(keys().attr(8, 2), 15 + 16 * 1);
  // The card is as wide as its longest line, marks included; its virtual
  // window leaves room for the title row's marks.
  EXPECT_EQ(card->size.width, 32);
  EXPECT_EQ(card->virtual_columns, 50);  // nothing nested: no marks
  free_the_card(card);
}

TEST_F(DisplayTest, TheTitleRowCarriesOneMarkPerLevelUpToTwenty) {
  write_file("cards.ht", "#Deep# HT 2 1 23 80 1 15\nbody\n");
  struct Case {
    int16_t depth;
    const char* marks;
  };
  // The blank after each run proves that it stops there: depth 25 is cut to 20 marks, which fill
  // columns 50 to 69.
  const Case cases[] = {{1, "> "}, {3, ">>> "}, {25, ">>>>>>>>>>>>>>>>>>>> "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ht_nesting_depth = c.depth;
    CardRecord* card = prepare("cards.ht", "Deep");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(row(1).substr(50, std::string(c.marks).size()), c.marks);
    EXPECT_EQ(row(1).substr(0, 5), "Deep ");
    EXPECT_EQ(keys().attr(0, 1), attribute_of(Top_line));
    // Only the name changes colour when the card goes inactive; the marks are written in Top_line
    // either way.
    write_title_row(card, false);
    EXPECT_EQ(keys().attr(0, 1), attribute_of(Inactive_buttons));
    EXPECT_EQ(keys().attr(50, 1), attribute_of(Top_line));
    free_the_card(card);
  }
}

TEST_F(DisplayTest, TheWholeFileShowsEveryLineAsItStands) {
  write_file("module.c", "#include <stdio.h>\n!bang\nBEGIN KEYS\n  int #*x*#;\n.dot\n");
  // This card name selects the whole file, so the title is the document's name, and comment, BEGIN
  // and button marks are plain text. A leading dot still becomes a blank.
  CardRecord* card = prepare("module.c", "WHOLEFILE");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(row(1).substr(0, 8), "module.c");
  EXPECT_EQ(trimmed(row(2)), "#include <stdio.h>");
  EXPECT_EQ(trimmed(row(3)), "!bang");
  EXPECT_EQ(trimmed(row(4)), "BEGIN KEYS");
  EXPECT_EQ(trimmed(row(5)), "  int #*x*#;");
  EXPECT_EQ(trimmed(row(6)), " dot");
  EXPECT_EQ(card->buttons, nullptr);
  EXPECT_EQ(card->virtual_rows, 6);
  free_the_card(card);
}

TEST_F(DisplayTest, OwnWorkingFilesKeepTheirColoursAndMinusTwoTakesTheLastOnes) {
  colour_table[External_HT_files] = ColourRole{14, 1};
  write_file("kelpixg.ht", "#Own# HT 2 1 23 80 3 12\ntext\n#Same# HT 2 1 23 80 -2 -2\ntext\n");
  write_file("other.ht", "#Foreign# HT 2 1 23 80 3 12\ntext\n");
  struct Case {
    const char* document;
    const char* card;
    int attribute;
  };
  // The order matters: Same takes the colours that Own left in ht_last_colours, and showing
  // Foreign between them would leave 14 on 1 there instead.
  const Case cases[] = {
      {"kelpixg.ht", "Own", 12 + 16 * 3},
      {"kelpixg.ht", "Same", 12 + 16 * 3},
      {"other.ht", "Foreign", 14 + 16 * 1},  // the External_HT_files role decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    CardRecord* card = prepare(c.document, c.card);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(keys().attr(0, 2), c.attribute);
    free_the_card(card);
  }
}

TEST_F(DisplayTest, AButtonNoBlockCanHoldIsShownAndLeadsNowhere) {
  write_file("cards.ht", "#Long# HT 2 1 23 80 1 15\nfirst\n #*" + std::string(100000, 'b') + "*# #*Short*#\n");
  keys().enter();  // the message
  CardRecord* card = prepare("cards.ht", "Long");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(std::string(Mmessage_buffer),
            "Button too long (100000 characters) on card Long, row 2: " + std::string(40, 'b') + "...");
  EXPECT_EQ(row(3).substr(0, 4), " bbb");
  ASSERT_NE(card->buttons, nullptr);
  // Only the overlong button is left out of the list; the rest of its row is still handled, so
  // Short is recorded.
  EXPECT_STREQ(card->buttons->name, "Short");
  EXPECT_EQ(card->buttons->next, nullptr);
  free_the_card(card);
}

TEST_F(DisplayTest, ACardWhoseWindowCannotBeMadeIsNotShown) {
  write_file("cards.ht", "#Flat# HT 2 1 0 80 1 15\ntext\n");
  keys().enter();  // the message
  EXPECT_EQ(tavht("cards.ht", "Flat"), 0);
  EXPECT_STREQ(Mmessage_buffer, "No window memory for Flat return -2");
  // The failure comes after TAVshow_ht has raised the depth and attached the thread entry, so
  // these checks show that both are undone and the document is closed.
  EXPECT_EQ(ht_nesting_depth, 0);
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(DisplayTest, ACardTooTallForTheMemoryLeftIsShownASegmentAtATime) {
  std::string text = "#Big# HT 2 1 23 80 1 15\n";
  char line[16];
  for (int r = 1; r <= 1010; ++r) {
    std::snprintf(line, sizeof line, "row %04d\n", r);
    text += line;
  }
  write_file("big.ht", text);
  // Room for the card's window and half of its 1011 rows of 51 cells of 4
  // bytes (the title row's width), not for all of them.
  set_heap_budget(heap_budget() - free_heap() + 80 * 23 * 4 + 150000);
  // The 2 and Enter choose the segment in the panel, and Esc then leaves the card.
  keys().type("2").enter().esc();
  EXPECT_EQ(tavht("big.ht", "Big"), 1);
  ASSERT_EQ(screens().size(), 3u);
  const std::string& panel = screens()[0];
  // Half of the 1011 rows, 505 of 204 bytes each, fits at divisor 2. Two is added for spare room,
  // so a segment has 1011 / 4 = 252 rows. The fourth would end at 1008, and as fewer than 10 rows
  // would remain, it runs on to 1010.
  for (const char* shown : {"The card Big", "is too large to view", "Choose from segments below:",
                            "Segment 1 - Rows    1 to  252", "Segment 2 - Rows  253 to  504",
                            "Segment 3 - Rows  505 to  756", "Segment 4 - Rows  757 to 1010", "Your choice?"})
    EXPECT_NE(panel.find(shown), std::string::npos) << shown;
  EXPECT_EQ(panel.find("Segment 5"), std::string::npos);
  // The second segment: its first row under the title row.
  EXPECT_EQ(screen_row(2, 1).substr(0, 3), "Big");
  EXPECT_EQ(screen_row(2, 2).substr(0, 8), "row 0253");
  // The window's 23 rows hold the title and 22 body rows, 253 to 274.
  EXPECT_EQ(screen_row(2, 23).substr(0, 8), "row 0274");
}

TEST_F(DisplayTest, ARefusedSegmentChoiceShowsNothing) {
  std::string text = "#Big# HT 2 1 23 80 1 15\n";
  for (int r = 1; r <= 1010; ++r) text += "row\n";
  write_file("big.ht", text);
  // Below the first segment, above the last of four, and no number at all: each sets the first row
  // to -1.
  const char* answers[] = {"0", "9", ""};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    set_heap_budget(0);
    set_heap_budget(heap_budget() - free_heap() + 80 * 23 * 4 + 150000);
    keys().type(answer).enter().enter();  // the answer, then the message
    EXPECT_EQ(tavht("big.ht", "Big"), 0);
    EXPECT_STREQ(Mmessage_buffer, "Aborting attempt to show Big");
    EXPECT_EQ(ht_nesting_depth, 0);
    EXPECT_EQ(ht_thread_list, nullptr);
    EXPECT_EQ(keys().keys_left(), 0u);
  }
  // No divisor up to 17 leaves a part small enough.
  set_heap_budget(0);
  // Even the smallest part tried, 1011 / 17 = 59 rows of 204 bytes, needs 12036 bytes. Two
  // messages follow, hence two Enters; the buffer holds the second, so the first is looked for
  // among what was seen.
  set_heap_budget(heap_budget() - free_heap() + 80 * 23 * 4 + 5000);
  keys().enter().enter();
  EXPECT_EQ(tavht("big.ht", "Big"), 0);
  EXPECT_STREQ(Mmessage_buffer, "Aborting attempt to show Big");
  EXPECT_TRUE(keys().seen("Insufficient memory to view"));
}

TEST_F(DisplayTest, BrokenCardsEndTheProgramWithTheirFault) {
  write_file("bad.ht",
             "#Five# HT 2 1 23 80 1\n"
             "#Odd# XY 1\n"
             "#NoWords# HT 2 1 23 80 1 15\nBEGIN\n"
             "#Stuff# HT 2 1 23 80 1 15\nBEGIN STUFF\n"
             "#OneWord# HT 2 1 23 80 1 15\nBEGIN KEYS\n F5\n"
             "#NoAction# HT 2 1 23 80 1 15\nBEGIN KEYS\n F5 Label nothing\n"
             "#BadKey# HT 2 1 23 80 1 15\nBEGIN KEYS\n F11 Label C Cfun\n"
             "#Doit# DOIT\n! a comment\n");
  struct Case {
    const char* card;
    const char* message;
  };
  // Odd fails when its kind is decided and Five when its head is read, both before a window
  // exists. The cards with a BEGIN line fail later, while the body is placed in a window already
  // shown.
  const Case cases[] = {
      {"Five", "Termination:Insufficient arguments 6 in HT 2 1 23 80 1"},
      {"Odd", "Termination:Incomplete card Odd, file bad.ht, remainder XY 1"},
      {"NoWords", "Termination:Incomplete BEGIN line BEGIN"},
      {"Stuff", "Termination:unknown BEGIN thing in BEGIN STUFF"},
      {"OneWord", "Termination:Cannot scan key definition F5"},
      {"NoAction", "Termination:Invalid key definition F5 Label nothing"},
      {"BadKey", "Termination:Invalid key F11, display Label, what C Cfun"},
      {"Doit", "Termination:Unknown type in DOIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    EXPECT_TERMINATES(tavht("bad.ht", c.card), c.message);
  }
}

}  // namespace
}  // namespace qx
