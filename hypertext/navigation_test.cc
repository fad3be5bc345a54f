#include "hypertext/navigation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "hypertext/card_format.h"
#include "hypertext/testdata/navigation_fixture.h"

namespace qx {
namespace {

using testing_support::NavigationTest;
using testing_support::Seen;
using testing_support::write_file;

/// A card of 40 rows in a window of 10; rows 2, 5, 12, 25 and 40 hold a
/// button named after the row ("B05" leads to the card "B05").
std::string tall_card() {
  std::string text = "#Tall# HT 2 1 10 80 1 15\n";
  for (int r = 1; r <= 40; ++r) {
    char line[40];
    if (r == 2 || r == 5 || r == 12 || r == 25 || r == 40)
      std::snprintf(line, sizeof line, "r%02d #*B%02d*#\n", r, r);
    else
      std::snprintf(line, sizeof line, "r%02d\n", r);
    text += line;
  }
  return text;
}

using Views = std::vector<std::pair<std::string, std::string>>;

TEST_F(NavigationTest, MovesScrollAndChooseAmongTheVisibleButtons) {
  write_file("nav.ht", tall_card());
  keys()
      .down()             // next: B05
      .down()             // nothing after it in view: stays
      .key(0, 81)         // page down to row 9: B12
      .key(0, 81)         // row 18: B25
      .key(0, 81)         // row 27: no button in view
      .key(0, 81)         // row 31, the last page: B40
      .key(0, 81)         // the last page again: no move, B40 stays
      .key(0, 132)        // top of card: B02
      .key(0, 118)        // bottom of card: the last visible, B40
      .up()               // previous: none in view, B40 stays, no scrolling
      .key('8', 72)       // Shift+Up: one row up, and B40 leaves the view
      .key(0, 73)         // page up to row 21: the last visible, B25
      .esc();
  EXPECT_EQ(tavht("nav.ht", "Tall"), 1);
  EXPECT_EQ(views(), (Views{{"Tall", "B02"},
                            {"Tall", "B05"},
                            {"Tall", "B05"},
                            {"r09", "B12"},
                            {"r18", "B25"},
                            {"r27", ""},
                            {"r31", "B40"},
                            {"r31", "B40"},
                            {"Tall", "B02"},
                            {"r31", "B40"},
                            {"r31", "B40"},
                            {"r30", ""},
                            {"r21", "B25"}}));
  // The page marks follow the view.
  EXPECT_EQ(seen_[0].bar.substr(0, 26), "EscGoBack  F1Help  F2Print");
  EXPECT_EQ(seen_[0].bar.substr(66), "    PgD");
  EXPECT_EQ(seen_[4].bar.substr(66), "PgU PgD");
  EXPECT_EQ(seen_[6].bar.substr(66), "PgU");
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(NavigationTest, SearchMovesTheViewToTheNextRowHoldingTheText) {
  write_file("nav.ht", tall_card());
  keys()
      .type("/").type("B1").enter()  // row 12, its button current
      .type("n")                     // the only one: found again from the top
      .type("/").type("r3").enter()  // row 30, no button on it
      .type("/").type("r0").enter()  // from row 30 on: wraps to row 1
      .type("/").type("zzz").enter()  // not on the card: a message, the view stays
      .enter()
      .esc();
  EXPECT_EQ(tavht("nav.ht", "Tall"), 1);
  // The card's own views, between the prompts; a wrap says so on the bar.
  Views got;
  std::vector<bool> wrapped;
  for (const Seen& s : seen_) {
    bool wrap = s.bar.rfind("Search went on from the top of the card", 0) == 0;
    if (!wrap && s.bar.rfind("EscGoBack  F1Help  F2Print  /Find", 0) != 0) continue;
    got.emplace_back(s.top.substr(0, 4), s.active);
    wrapped.push_back(wrap);
  }
  EXPECT_EQ(got, (Views{{"Tall", "B02"}, {"r11", "B12"}, {"r11", "B12"}, {"r29", ""}, {"Tall", ""}, {"Tall", ""}}));
  EXPECT_EQ(wrapped, (std::vector<bool>{false, false, true, false, true, false}));
  EXPECT_STREQ(Mmessage_buffer, "\"zzz\" is not on this card");
}

TEST_F(NavigationTest, ACardWithoutButtonsOnlyScrolls) {
  write_file("nav.ht",
             "#Short# HT 2 1 10 80 1 15\none\ntwo\nthree\n"
             "#Long# HT 2 1 3 80 1 15\nr01\nr02\nr03\nr04\n");
  keys().key('2', 80).key(0, 118).enter().esc();
  EXPECT_EQ(tavht("nav.ht", "Short"), 1);
  // Line down on a card shorter than its window leaves the view at row 0.
  EXPECT_EQ(views(), (Views{{"Shor", ""}, {"Shor", ""}, {"Shor", ""}, {"Shor", ""}}));

  seen_.clear();
  keys().key('2', 80).down().enter().key('2', 80).key('2', 80).esc();
  EXPECT_EQ(tavht("nav.ht", "Long"), 1);
  EXPECT_EQ(views(), (Views{{"Long", ""}, {"r01", ""}, {"r01", ""}, {"r01", ""}, {"r02", ""}, {"r02", ""}}));
}

TEST_F(NavigationTest, AFirstButtonOutOfViewIsNotCurrentUntilAMoveChoosesOne) {
  std::string text = "#Late# HT 2 1 10 80 1 15\n";
  for (int r = 1; r <= 14; ++r) text += "r" + std::to_string(r) + "\n";
  text += "r15 #*Late one*#\nr16 #*Late two*#\n";
  write_file("nav.ht", text);
  // Enter with nothing current does nothing; the first move that brings the
  // buttons into view chooses the first of them.
  keys().enter().down().key('2', 80).key('2', 80).key('2', 80).key('2', 80).key('2', 80).key('2', 80).esc();
  EXPECT_EQ(tavht("nav.ht", "Late"), 1);
  ASSERT_EQ(seen_.size(), 9u);
  EXPECT_EQ(seen_[0].active, "");
  EXPECT_EQ(seen_[2].active, "");
  EXPECT_EQ(seen_[7].top, "r5");
  EXPECT_EQ(seen_[7].active, "");
  EXPECT_EQ(seen_[8].top, "r6");  // rows 6 to 15
  EXPECT_EQ(seen_[8].active, "Late one");
}

TEST_F(NavigationTest, EnterFollowsTheCurrentButtonAndEscComesBack) {
  write_file("nav.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Next*# #*Nope*#\n"
             "#Next# HT 2 1 23 80 1 15\nthe next card\n");
  std::vector<int32_t> threads;
  before_wait_ = [&](size_t) { threads.push_back(thread_length()); };
  keys().enter().esc().right().enter().enter().esc();
  EXPECT_EQ(tavht("nav.ht", "Top"), 1);
  ASSERT_EQ(seen_.size(), 6u);
  EXPECT_EQ(seen_[1].top, "Next                                              >>");
  EXPECT_EQ(seen_[2].top, "Top                                               >");
  EXPECT_EQ(seen_[2].active, "Next");
  EXPECT_EQ(seen_[3].active, "Nope");
  // A button to a card that is not there: the message, and the card stays.
  EXPECT_NE(screens()[4].find("cannot find card #Nope# on file nav.ht"), std::string::npos);
  EXPECT_EQ(seen_[5].top.substr(0, 3), "Top");
  EXPECT_EQ(threads, (std::vector<int32_t>{1, 2, 1, 1, 1, 1}));
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(ht_nesting_depth, 0);
}

TEST_F(NavigationTest, ClicksOnButtonsFollowThemAndOthersDoNothing) {
  write_file("nav.ht", tall_card() + "#B05# HT 2 1 23 80 1 15\nfive\n");
  struct Click {
    int column;
    int row;
  };
  // Screen row 6 shows card row 5; "B05" takes columns 4 to 6, and the
  // column just after it counts.
  const Click clicks[] = {{20, 6}, {4, 24}, {3, 6}, {0, 15}, {7, 6}};
  before_wait_ = [&](size_t wait) {
    if (wait < 5) {
      TAVmouse_column = clicks[wait].column;
      TAVmouse_row = clicks[wait].row;
    }
  };
  for (int k = 0; k < 5; ++k) keys().key(26, 44);
  keys().esc().esc();
  EXPECT_EQ(tavht("nav.ht", "Tall"), 1);
  ASSERT_EQ(seen_.size(), 7u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(seen_[k].top.substr(0, 4), "Tall") << k;
  EXPECT_EQ(seen_[5].top.substr(0, 3), "B05");
  EXPECT_EQ(seen_[6].active, "B05");
}

TEST_F(NavigationTest, TheReplayQueueGoesBackTwiceAndReopensTheEditedCard) {
  write_file("nav.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Mid*#\n"
             "#Mid# HT 2 1 23 80 1 15\n #*Other*# #*Leaf*#\n"
             "#Leaf# HT 2 1 23 80 1 15\nold text\nBEGIN KEYS\n F5 Edit C Cedit\n"
             "#Other# HT 2 1 23 80 1 15\nother\n");
  static const CFunctionEntry functions[] = {{"Cedit", [](const char*) {
                                                std::string doc = testing_support::read_file("nav.ht");
                                                doc.replace(doc.find("old text"), 8, "new text");
                                                write_file("nav.ht", doc);
                                                replay_slots[3] = replay_slots[2] = 1;
                                                replay_slots[1] = replay_slots[0] = 2;
                                                replay_index = 3;
                                              }}};
  TAVset_Cfunctions(functions, 1);
  keys().enter().right().enter().key(0, 63).esc().esc().esc();
  EXPECT_EQ(tavht("nav.ht", "Top"), 1);
  ASSERT_EQ(seen_.size(), 7u);
  EXPECT_EQ(screens()[3].find("new text"), std::string::npos);
  // No key was read between the edit and the edited card shown again.
  EXPECT_EQ(seen_[4].top.substr(0, 4), "Leaf");
  EXPECT_NE(screens()[4].find("new text"), std::string::npos);
  EXPECT_EQ(seen_[5].active, "Leaf");  // its parent again, through the same button
  EXPECT_EQ(reenter_name, nullptr);
  EXPECT_EQ(replay_index, -1);
  EXPECT_EQ(ht_thread_list, nullptr);
}

TEST_F(NavigationTest, HelpShowsTheHelpCardWhoseOwnBarHasNoHelpKey) {
  write_file("nav.ht", "#Top# HT 2 1 23 80 1 15\ntop card\n");
  write_file("qxkit.hlp",
             "#HT Help# HT 2 1 23 80 1 15\nhow to browse\n"
             "#Pick Help# HT 2 1 23 80 1 15\nhow to pick\n");
  keys().f1().f1().esc().esc();
  EXPECT_EQ(tavht("nav.ht", "Top"), 1);
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[1].top.substr(0, 7), "HT Help");
  EXPECT_EQ(seen_[1].bar, "EscGoBack  F2Print  /Find  jJump");
  EXPECT_EQ(seen_[2].top.substr(0, 7), "HT Help");  // F1 there does nothing
  EXPECT_EQ(seen_[3].bar, "EscGoBack  F1Help  F2Print  /Find  jJump");

  seen_.clear();
  keys().f1().esc().esc();
  char* chosen = TAVpick("nav.ht", "Top");
  EXPECT_EQ(chosen, nullptr);
  EXPECT_EQ(seen_[1].top.substr(0, 9), "Pick Help");

  std::remove("qxkit.hlp");
  keys().f1().enter().esc();
  EXPECT_EQ(tavht("nav.ht", "Top"), 1);
  EXPECT_NE(screens().back().find("Top"), std::string::npos);
  EXPECT_TRUE(keys().seen("Help file qxkit.hlp is missing"));
}

TEST_F(NavigationTest, PickingReturnsTheNameOfTheButtonChosen) {
  write_file("nav.ht", tall_card());
  keys().down().enter();
  char* chosen = TAVpick("nav.ht", "Tall");
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "B05");
  Mfree_copy(chosen);
  // The picked card's entry stays in the thread list.
  EXPECT_EQ(thread_length(), 1);
  free_thread_list();
  keys().esc();
  EXPECT_EQ(TAVpick("nav.ht", "Tall"), nullptr);
  EXPECT_EQ(ht_thread_list, nullptr);
  // Enter with no button current chooses nothing.
  write_file("plain.ht", "#Plain# HT 2 1 23 80 1 15\nno buttons\n");
  keys().enter();
  EXPECT_EQ(TAVpick("plain.ht", "Plain"), nullptr);
  EXPECT_EQ(ht_thread_list, nullptr);
}

TEST_F(NavigationTest, FileCardsLeadToCardsOfOtherDocuments) {
  write_file("a.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Go*# #*Same*# #*Gone*#\n"
             "#Go# FILE other.ht CARD Target card\n"
             "#Same# FILE other.ht\n"
             "#Gone# FILE missing.ht\n");
  write_file("other.ht",
             "#Target card# HT 2 1 23 80 1 15\nthe target\n"
             "#Same# HT 2 1 23 80 1 15\nsame name\n");
  std::vector<int32_t> threads;
  before_wait_ = [&](size_t) { threads.push_back(thread_length()); };
  keys().enter().esc().right().enter().esc().right().enter().enter().esc();
  EXPECT_EQ(tavht("a.ht", "Top"), 1);
  ASSERT_EQ(seen_.size(), 9u);
  EXPECT_EQ(seen_[1].top.substr(0, 11), "Target card");
  // Without "CARD" the card of the file card's own name is shown.
  EXPECT_EQ(seen_[4].top.substr(0, 4), "Same");
  EXPECT_NE(screens()[7].find("Unable to find file missing.ht (not even from environment)"), std::string::npos);
  // The file card's entry stands for the card it leads to.
  EXPECT_EQ(threads, (std::vector<int32_t>{1, 2, 1, 1, 2, 1, 1, 2, 1}));
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(open_file_count(), 0);
}

/// File cards that lead to themselves, or to each other, are followed only
/// so far: a message, and the card below stays on the screen.
TEST_F(NavigationTest, AChainOfFileCardsIsCut) {
  struct Case {
    const char* what;
    const char* card;  // the button on Top
  };
  const Case cases[] = {{"a file card that leads to itself", "Loop"}, {"two that name each other", "Ping"}};
  write_file("a.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Loop*# #*Ping*#\n"
             "#Loop# FILE a.ht\n"
             "#Ping# FILE b.ht CARD Pong\n");
  write_file("b.ht", "#Pong# FILE a.ht CARD Ping\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    if (std::string(c.card) == "Ping") keys().right();
    keys().enter().enter().esc();
    EXPECT_EQ(tavht("a.ht", "Top"), 1);
    bool told = false;
    for (const std::string& screen : screens())
      told = told || screen.find("file cards; not followed") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(ht_thread_list, nullptr);
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(file_card_chain, 0);
  }
}

TEST_F(NavigationTest, AFileCardOfADocumentGivenByFullPathLooksBesideIt) {
  mkdir("sub", 0755);
  write_file("sub/a.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Go*#\n"
             "#Go# FILE other.ht\n");
  write_file("sub/other.ht", "#Go# HT 2 1 23 80 1 15\nbeside it\n");
  keys().enter().esc().esc();
  std::string full = dir_.path() + "/sub/a.ht";
  EXPECT_EQ(tavht(full.c_str(), "Top"), 1);
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[1].top.substr(0, 2), "Go");
  EXPECT_NE(screens()[1].find("beside it"), std::string::npos);
}

TEST_F(NavigationTest, TheViewMovesSidewaysAndClicksFollowIt) {
  std::string wide(90, '.');
  write_file("nav.ht", "#Wide# HT 2 1 23 80 1 15\n" + wide + "#*Far*# end\n#Far# HT 2 1 23 80 1 15\nfar away\n");
  // Moves right by 8 columns, up to the card's edge; the click lands on
  // "Far" where the view shows it.
  before_wait_ = [&](size_t wait) {
    if (wait == 3) {
      TAVmouse_row = 2;
      TAVmouse_column = 69;
    }
  };
  keys().key(0, 116).key(0, 116).key(0, 116).key(26, 44).esc().key(0, 115).esc();
  EXPECT_EQ(tavht("nav.ht", "Wide"), 1);
  ASSERT_EQ(seen_.size(), 7u);
  EXPECT_EQ(screen_row(1, 2).substr(0, 3), "...");
  EXPECT_EQ(screen_row(2, 2).substr(74, 3), "Far");
  // The card is 102 columns wide: the view stops at column 22.
  EXPECT_EQ(screen_row(3, 2).substr(68, 12), "Far end     ");
  EXPECT_EQ(seen_[4].top.substr(0, 3), "Far");
  EXPECT_EQ(screen_row(6, 2).substr(76, 3), "Far");
}

TEST_F(NavigationTest, ACardNotFoundBehindAFileCardLeavesTheThreadAsItWas) {
  write_file("a.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Lost*# #*Next*#\n"
             "#Lost# FILE other.ht CARD Not there\n"
             "#Next# HT 2 1 23 80 1 15\nnext\n");
  write_file("other.ht", "#Something# HT 2 1 23 80 1 15\nelse\n");
  std::vector<int32_t> threads;
  before_wait_ = [&](size_t) { threads.push_back(thread_length()); };
  keys().enter().enter().right().enter().esc().esc();
  EXPECT_EQ(tavht("a.ht", "Top"), 1);
  EXPECT_TRUE(keys().seen("cannot find card #Not there# on file"));
  // The next card found is attached as usual.
  EXPECT_EQ(threads, (std::vector<int32_t>{1, 2, 1, 1, 2, 1}));
  EXPECT_EQ(ht_thread_list, nullptr);
}

}  // namespace
}  // namespace qx
