/*
 * Drives the name jump end to end: the match rules directly, and the jump itself by queued
 * keystrokes whose screens are examined afterwards. A test writes a document, registers its card
 * positions when it is to be the documentation file, queues every key, and then calls tavht, which
 * returns once the queued Esc keys have left the cards. Screens and title rows are recorded per
 * wait, so one index found by text serves for both and for the wait after it. The documentation
 * file name, the position list, the card filter and TMPDIR are process-wide, so the fixture sets
 * them up and the order of its steps matters.
 */
#include "hypertext/card_jump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/testing/termination.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "hypertext/navigation.h"
#include "hypertext/testdata/navigation_fixture.h"

namespace qx {
namespace {

using testing_support::NavigationTest;
using testing_support::read_file;
using testing_support::write_file;

/// The documentation file's own cards, as the program's filter leaves them out.
bool not_a_table(std::string_view name) {
  return name != "DOCUMENTATION" && name != "Functions" && name != "Xrefs" && !name.starts_with("Hierarchy from ");
}

// Points TMPDIR at the test's own directory, so that a list card's scratch document can be looked
// for there without meeting files of other programs.
class JumpTest : public NavigationTest {
 protected:
  void SetUp() override {
    // The base class comes first because dir_ is used on the next line; TearDown undoes the steps
    // in the opposite order.
    NavigationTest::SetUp();
    setenv("TMPDIR", dir_.path().c_str(), 1);
    set_jump_card_filter(not_a_table);
  }
  void TearDown() override {
    // The filter is a global pointer. Setting it also marks the position index as not made, so
    // names chosen under this filter are not served afterwards.
    set_jump_card_filter(nullptr);
    unsetenv("TMPDIR");
    NavigationTest::TearDown();
  }

  /// Writes the document as the documentation file of the run, with its
  /// card positions in file order as the writer leaves them.
  static void write_documentation(const std::string& text) {
    write_file("doc.ht", text);
    documentation_file_name = "doc.ht";
    // Positions of an earlier document must go first, or their names would be matched along with
    // the new ones.
    free_card_positions();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      // A last line without a newline ends at the end of the text; the step to end + 1 then ends
      // the loop.
      if (end == std::string::npos) end = text.size();
      // Lines that are no head give no value and are passed over. The position recorded for a head
      // is that of the newline before it, so a head starting at byte 50 is entered as 49; the
      // first line has no newline before it and is entered as 0.
      if (auto head = split_head_line(std::string_view(text).substr(at, end - at)))
        add_filepos_entry(at == 0 ? 0 : static_cast<int32_t>(at - 1), head->name.c_str());
      at = end + 1;
    }
    // Entries were added one after another to the front, so the list is turned round to run in
    // file order, the order in which matches are reported within a group.
    Mreverse(&ffilepos);
    // The index is reused while the generation stays the same, so the new order has to be
    // announced.
    card_positions_changed();
  }

  // The last two numbers of the head are the background and the foreground, in the order
  // jump_list_text writes them: 1 and 15 here.
  static std::string card(const std::string& name, const std::string& body) {
    return "#" + name + "# HT 2 1 23 80 1 15\n" + body + "\n";
  }

  /// The first wait from the one given at which the screen showed the text.
  size_t wait_showing(const std::string& text, size_t from = 0) const {
    for (size_t i = from; i < screens().size(); ++i)
      if (screens()[i].find(text) != std::string::npos) return i;
    // The number of screens stands for "not shown". A caller must rule it out before using the
    // result as an index.
    return screens().size();
  }

  // Needs TMPDIR set to an existing directory, since the iterator is given its value unchecked.
  // The prefix is the one write_scratch_document puts in its mkstemp pattern.
  static bool scratch_left() {
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TMPDIR")))
      if (entry.path().filename().string().starts_with("qxjump-")) return true;
    return false;
  }
};

TEST(JumpKey, TheNamePartOfAQualifiedNameElseTheWholeName) {
  struct Case {
    const char* card;
    const char* key;
  };
  // The first blank or "(" ends the candidate name, and "(" must be the next character that is no
  // blank. "a b (c.c)" stays whole because "b" comes after the blank, "a (b) c" because it does
  // not end in ")", "lib/odd(1)" because its candidate holds "/", and " (x.c)" because its
  // candidate is empty.
  const Case cases[] = {
      {"main    (main.c    )", "main"},
      {"BUFSIZ(/usr/include/stdio.h)", "BUFSIZ"},  // the longest name: no blank
      {"*handler (y.c)", "*handler"},
      {"printf", "printf"},                          // an undefined function
      {"drivers/net/e1000.c", "drivers/net/e1000.c"},  // a module
      {"lib/odd(1)", "lib/odd(1)"},
      {"HT Help", "HT Help"},
      {"a b (c.c)", "a b (c.c)"},
      {"a (b) c", "a (b) c"},
      {" (x.c)", " (x.c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(jump_key_of(c.card), c.key);
  }
}

TEST_F(JumpTest, MatchesOfThePositionListComeExactThenLeadingThenInsideInFileOrder) {
  write_documentation(card("DOCUMENTATION", " #*Functions*#") + card("Functions", "") +
                      card("mm/kmalloc.c", "") + card("kmalloc_node (mm/slab.c)", "") +
                      card("kmalloc      (mm/slab.c)", "") + card("__kmalloc    (mm/slab.c)", "") +
                      card("kmalloc      (mm/slub.c)", "") + card("kmalloc      (mm/slab.c)", "again") +
                      card("kfree        (mm/slab.c)", "") + card("Hierarchy from kmalloc", "") + "#Xrefs# place finder\n");
  // Two cards have the key "kmalloc" exactly and kmalloc_node begins with it, which makes 3
  // leading; mm/kmalloc.c and __kmalloc hold it further on, which makes 5. The slab.c card written
  // a second time is counted once, and the hierarchy card would be a sixth without the filter.
  JumpMatches m = find_jump_matches("doc.ht", "kmalloc");
  EXPECT_EQ(m.cards, (std::vector<std::string>{"kmalloc      (mm/slab.c)", "kmalloc      (mm/slub.c)",
                                               "kmalloc_node (mm/slab.c)", "mm/kmalloc.c",
                                               "__kmalloc    (mm/slab.c)"}));
  EXPECT_EQ(m.total, 5);
  EXPECT_EQ(m.leading, 3);

  // Cut at the most asked for; the counts stay whole.
  m = find_jump_matches("doc.ht", "kmalloc", 2);
  EXPECT_EQ(m.cards.size(), 2u);
  EXPECT_EQ(m.total, 5);
  EXPECT_EQ(m.leading, 3);

  // The filter keeps out the tables, hierarchies and the end mark; texts are
  // compared exactly.
  for (const char* text : {"Functions", "Xrefs", "Hierarchy", "KMALLOC", "k#", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(find_jump_matches("doc.ht", text).total, 0);
  }

  // A card added to the list later is found; one released is not.
  add_filepos_entry(5000, "kmalloc_array (mm/util.c)");
  EXPECT_EQ(find_jump_matches("doc.ht", "kmalloc_a").cards,
            (std::vector<std::string>{"kmalloc_array (mm/util.c)"}));
  // The index holds views into the names of the position list, so releasing the list must also
  // change the generation; otherwise this search would read freed names.
  free_card_positions();
  EXPECT_EQ(find_jump_matches("doc.ht", "kmalloc").total, 0);
}

TEST_F(JumpTest, MatchesOfAnotherDocumentAreItsDisplayCardsReadAgainWhenItChanges) {
  // Of these six heads three count: the DOIT and FILE cards are not display cards, and the name
  // with a trailing blank could not be looked up. "Help contents" stands twice and is listed once.
  write_file("other.ht", card("Help contents", "") + "#Help me# DOIT\nMESSAGE hi\n" +
                             "#Help there# FILE qxkit.hlp\n#Help trailing # HT 2 1 23 80 1 15\n" +
                             card("HT Help", "") + card("Help contents", "second"));
  // The documentation file's list does not serve it.
  write_documentation(card("Help in doc", ""));
  EXPECT_EQ(find_jump_matches("other.ht", "Help").cards,
            (std::vector<std::string>{"Help contents", "HT Help"}));
  // The new text is shorter, so the change shows in the file's size and does not depend on how
  // finely the file system keeps time.
  write_file("other.ht", card("Help contents", "") + card("Help index, longer", ""));
  EXPECT_EQ(find_jump_matches("other.ht", "Help").cards,
            (std::vector<std::string>{"Help contents", "Help index, longer"}));
  EXPECT_EQ(find_jump_matches("missing.ht", "Help").total, 0);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(JumpTest, OneMatchOpensItsCardAndNoneSaysSo) {
  write_documentation(card("Top", "top card #*Leaf    (a.c)*#") + card("Leaf    (a.c)", "the leaf") +
                      card("Other   (a.c)", "the other"));
  // The second Enter after "zzz" dismisses the message. The final two Esc leave the leaf and then
  // Top, which lets tavht return.
  keys()
      .type("j").type("zzz").enter()  // nothing: a message, the card stays
      .enter()
      .type("j").enter()              // an empty name does nothing
      .type("j").type("Lea").enter()  // one card begins with it
      .esc()
      .esc();
  EXPECT_EQ(tavht("doc.ht", "Top"), 1);
  EXPECT_NE(wait_showing("No card is named like \"zzz\""), screens().size());
  size_t leaf = wait_showing("the leaf");
  ASSERT_LT(leaf, screens().size());
  EXPECT_EQ(seen_[leaf].top.substr(0, 13), "Leaf    (a.c)");
  EXPECT_EQ(seen_[leaf + 1].top.substr(0, 3), "Top");
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(ht_nesting_depth, 0);
  EXPECT_FALSE(scratch_left());
}

TEST_F(JumpTest, SeveralMatchesGiveAListWhoseButtonsOpenTheDocumentsCards) {
  write_documentation("#Top# HT 2 1 23 80 3 14\ntop card\n" + card("xalpha  (src/c.c)", "card xalpha") +
                      card("alpha.c", "module alpha.c") + card("alphabet(b.c    )", "card alphabet") +
                      card("alpha   (a.c    )", "card alpha a") + card("alpha   (d.c    )", "card alpha d") +
                      card("beta    (a.c    )", "card beta"));
  std::vector<int> text_colours;  // of the first row's text, at each wait
  // One entry is added per wait, so the index of a screen also finds its colours.
  before_wait_ = [&](size_t) { text_colours.push_back(keys().attr(1, 2)); };
  keys()
      .type("j").type("alpha").enter()
      .down().down().down().enter()  // the fourth listed: alphabet
      .esc()                         // back on the list
      .esc()
      .esc();
  EXPECT_EQ(tavht("doc.ht", "Top"), 1);
  size_t list = wait_showing("cards are named like");
  ASSERT_LT(list, screens().size());
  EXPECT_EQ(seen_[list].top.substr(0, 13), "Jump to alpha");
  EXPECT_EQ(seen_[list].active, "alpha   (a.c    )");
  // Exact names, then names beginning with the text, then names holding it;
  // the files of qualified names in a column before them.
  std::vector<std::string> rows;
  for (int r = 2; r <= 11; ++r) rows.push_back(std::string(trim_back_white(screen_row(list, r))));
  // The widest file, "src/c.c", has 7 characters, so the column takes 8 with its blank: "a.c" is
  // followed by 5 blanks, and alpha.c, which has no file, by 8 after the indent of 3.
  EXPECT_EQ(rows, (std::vector<std::string>{" 5 cards are named like \"alpha\"", "",
                                            " Beginning with \"alpha\" (4):", "   a.c     alpha   (a.c    )",
                                            "   d.c     alpha   (d.c    )", "           alpha.c",
                                            "   b.c     alphabet(b.c    )", "", " Holding \"alpha\" (1):",
                                            "   src/c.c xalpha  (src/c.c)"}));
  size_t alphabet = wait_showing("card alphabet");
  ASSERT_LT(alphabet, screens().size());
  EXPECT_EQ(seen_[alphabet].top.substr(0, 17), "alphabet(b.c    )");
  // Esc comes back to the list with the button followed current.
  EXPECT_EQ(seen_[alphabet + 1].top.substr(0, 13), "Jump to alpha");
  EXPECT_EQ(seen_[alphabet + 1].active, "alphabet(b.c    )");
  EXPECT_EQ(seen_[alphabet + 2].top.substr(0, 3), "Top");
  // The list takes the colours of the card it was asked from.
  EXPECT_EQ(text_colours.at(list), 14 + 16 * 3);
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_FALSE(scratch_left());
}

TEST_F(JumpTest, ARunEndedWhileAListIsShownLeavesNoScratchDocument) {
  write_documentation(card("Top", "top card") + card("alpha (a.c)", "BEGIN KEYS\n F5 End C Cend") +
                      card("alpha (b.c)", ""));
  static const CFunctionEntry functions[] = {{"Cend", [](const char*) {
                                               // Checked from inside the listed card: the list's
                                               // document has to exist as long as the list can be
                                               // returned to.
                                               ASSERT_TRUE(scratch_left());
                                               Mfatal("ended from a listed card");
                                             }}};
  TAVset_Cfunctions(functions, 1);
  keys().type("j").type("alpha").enter().enter().key(0, 63);
  EXPECT_TERMINATES(tavht("doc.ht", "Top"), "Termination:ended from a listed card");
  // A fatal end never returns to jump_to_card, so remove_scratch_document is not reached; the file
  // goes when ScratchDocuments is destroyed at exit.
  EXPECT_FALSE(scratch_left());
}

TEST_F(JumpTest, AListThatCannotBeWrittenSaysWhyAndTheCardStays) {
  write_documentation(card("Top", "top card") + card("alpha (a.c)", "") + card("alpha (b.c)", ""));
  // mkstemp does not create folders, so it fails here and its errno text becomes the reason in the
  // message.
  setenv("TMPDIR", (dir_.path() + "/missing").c_str(), 1);
  keys().type("j").type("alpha").enter().enter().esc();
  EXPECT_EQ(tavht("doc.ht", "Top"), 1);
  size_t said = wait_showing("Cannot write the list of cards named like \"alpha\": No such file or directory");
  ASSERT_LT(said, screens().size());
  EXPECT_EQ(seen_[said + 1].top.substr(0, 3), "Top");
  EXPECT_EQ(ht_thread_list, nullptr);
  setenv("TMPDIR", dir_.path().c_str(), 1);
}

TEST_F(JumpTest, TheListShowsAtMostThreeHundredWithTheCount) {
  std::string doc = card("Top", "top card");
  for (int i = 0; i < 305; ++i) {
    char name[16];
    // Three digits keep the names the same length, n000 to n304. "Top" holds no "n", so exactly
    // 305 cards match.
    std::snprintf(name, sizeof name, "n%03d (a.c)", i);
    doc += card(name, "");
  }
  write_documentation(doc);
  // The extended key takes the list to its bottom, which gives the wait at list + 1.
  keys().type("j").type("n").enter().key(0, 118).esc().esc();
  EXPECT_EQ(tavht("doc.ht", "Top"), 1);
  size_t list = wait_showing("cards are named like");
  ASSERT_LT(list, screens().size());
  EXPECT_EQ(std::string(trim_back_white(screen_row(list, 2))), " 305 cards are named like \"n\"");
  EXPECT_EQ(std::string(trim_back_white(screen_row(list, 3))), " The first 300 are listed; a longer name lists fewer.");
  EXPECT_EQ(std::string(trim_back_white(screen_row(list, 5))), " Beginning with \"n\" (305):");
  // The bottom of the list: the 300th card is the last.
  EXPECT_EQ(std::string(trim_back_white(screen_row(list + 1, 23))), "   a.c n299 (a.c)");
}

TEST_F(JumpTest, AnEditOnACardReachedByAJumpShowsItAgainAsTheEditorAsks) {
  static const CFunctionEntry functions[] = {{"Cedit", [](const char*) {
                                                std::string doc = read_file("doc.ht");
                                                // Both texts are 8 characters long, so the card
                                                // positions recorded for the document stay right
                                                // after the edit.
                                                doc.replace(doc.find("old text"), 8, "new text");
                                                write_file("doc.ht", doc);
                                                // Reads from slot 3 down: leave the card, leave its
                                                // parent, follow into the parent, follow into the
                                                // card. With one match, leaving the card brings the
                                                // index to 2, and replay_asks_again takes the rest,
                                                // ending at -1. From the list, leaving both the card
                                                // and the list brings it to 1; the list is shown
                                                // again with the index at 0, and the last slot
                                                // follows its button.
                                                replay_slots[3] = replay_slots[2] = 1;
                                                replay_slots[1] = replay_slots[0] = 2;
                                                replay_index = 3;
                                              }}};
  struct Case {
    const char* what;
    const char* name;      // typed
    const char* back_on;   // the card Esc from the edited card comes back to
  };
  const Case cases[] = {{"the one match", "Leaf", "Top"}, {"from the list", "Le", "Jump to Le"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, because the edit of the case before has replaced "old text".
    write_documentation(card("Top", "top card") + card("Leaf (a.c)", "old text\nBEGIN KEYS\n F5 Edit C Cedit") +
                        card("Left (a.c)", "left"));
    TAVset_Cfunctions(functions, 1);
    // Screens pile up over both cases; without this start the second search would find the "new
    // text" of the first.
    const size_t first = screens().size();  // the waits of this case
    keys().type("j").type(c.name).enter();
    // "Le" also matches Left, so a list comes up: one more Enter follows its first button, and one
    // more Esc is needed later to leave it.
    if (std::string(c.name) == "Le") keys().enter();
    keys().key(0, 63).esc();
    if (std::string(c.name) == "Le") keys().esc();
    keys().esc();
    EXPECT_EQ(tavht("doc.ht", "Top"), 1);
    size_t edited = wait_showing("new text", first);
    ASSERT_LT(edited, screens().size());
    // No key was read between the edit and the card shown again.
    EXPECT_NE(screens()[edited - 1].find("old text"), std::string::npos);
    EXPECT_EQ(seen_[edited].top.substr(0, 10), "Leaf (a.c)");
    EXPECT_EQ(seen_[edited + 1].top.substr(0, std::strlen(c.back_on)), c.back_on);
    EXPECT_EQ(replay_index, -1);
    EXPECT_EQ(reenter_name, nullptr);
    EXPECT_EQ(ht_thread_list, nullptr);
    EXPECT_EQ(ht_nesting_depth, 0);
  }
}

TEST_F(JumpTest, AWholeFileJumpsAmongTheDocumentationsCards) {
  write_documentation(card("main (main.c)", "the main card"));
  write_file("main.c", "#include <stdio.h>\nint main(void) { return 0; }\n");
  keys().type("j").type("main").enter().esc().esc();
  // The card shown has whole_file set, so the jump searches doc.ht instead of looking for head
  // lines in main.c.
  EXPECT_EQ(tavht("main.c", "WHOLEFILE"), 1);
  size_t shown = wait_showing("the main card");
  ASSERT_LT(shown, screens().size());
  EXPECT_EQ(seen_[shown].top.substr(0, 13), "main (main.c)");
}

}  // namespace
}  // namespace qx
