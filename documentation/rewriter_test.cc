// Tests of the in-place rewriter on documentation files the writer wrote:
// comments into a card's room with their labels, the table and module card
// lines of moved records, read in pieces, and the damaged files it refuses,
// each keeping the file's length and every card at its position.
#include "documentation/rewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "documentation/loader.h"
#include "documentation/testdata/documented_program.h"
#include "foundation/messages.h"

namespace qx {
namespace {

using testing_support::document_modules;
using testing_support::expect_cards_at_their_positions;
using testing_support::forget_documented_program;
using testing_support::line_starting;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The order matters to the tests: nodoc, SQUARE and third all stand after first, so an edit that
// lengthens first moves each of them. Only first and third have a comment above them; nodoc
// supplies the card without one. The body of third names first, nodoc and SQUARE, which is where
// the count of 3 in its expected lines comes from.
constexpr const char kModuleA[] =
    "/* First function, which adds one to its number. */\n"
    "int first(int x)\n"
    "{\n"
    "  return x + 1;\n"
    "}\n"
    "\n"
    "int nodoc(int y)\n"
    "{\n"
    "  return y * 2;\n"
    "}\n"
    "#define SQUARE(x) ((x) * (x))\n"
    "\n"
    "/* Third, after the others. */\n"
    "int third(void)\n"
    "{\n"
    "  return first(1) + nodoc(2) + SQUARE(3);\n"
    "}\n";
// A second module whose records stay put when a.c is edited. Its one call gives third a caller,
// the 1 expected next to its 3 calls.
constexpr const char kModuleB[] =
    "int other(void)\n"
    "{\n"
    "  return third();\n"
    "}\n";

/// The fields after a line's button.
std::vector<std::string> fields_after_button(const std::string& line) {
  // Splits at blanks what follows the first "*#", so columns can be compared without their
  // padding: "#*nodoc(a.c)*#    7  N  0" gives {"7", "N", "0"}. A line without a button gives an
  // empty vector, which then fails the comparison in the test.
  std::vector<std::string> fields;
  size_t at = line.find("*#");
  if (at == std::string::npos) return fields;
  std::string rest = line.substr(at + 2);
  for (size_t i = 0; i < rest.size();) {
    size_t begin = rest.find_first_not_of(' ', i);
    // Only blanks are left, so the line's padding makes no empty field at the end.
    if (begin == std::string::npos) break;
    size_t end = rest.find(' ', begin);
    // The last field may run to the end of the line with no blank after it.
    if (end == std::string::npos) end = rest.size();
    fields.push_back(rest.substr(begin, end - begin));
    i = end;
  }
  return fields;
}

// Each test starts from a freshly written document of the two modules and works on the real file
// and the records in memory. The bytes kept in before_ are the measure for everything that must
// not change. The tests change the records by hand, as an edit would, then call the rewriter and
// read the file again.
class RewriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    write_file("a.c", kModuleA);
    write_file("b.c", kModuleB);
    ::testing::internal::CaptureStdout();
    document_modules({"a.c", "b.c"});
    ::testing::internal::GetCapturedStdout();
    before_ = read_file("kelpixg.ht");
    // An empty document would make the later comparisons meaningless; a fatal failure here also
    // keeps the test body from running.
    ASSERT_FALSE(before_.empty());
  }
  // The buffer limit, the records and the screen state are global to the process, so whatever a
  // test changed must be put back before the next one runs.
  void TearDown() override {
    set_rewrite_buffer_limit(0);
    forget_documented_program();
    TAVscreen_state = 'U';
  }

  /// The card's lines from its head line up to the calls line.
  std::string card_top(const std::string& bytes, const std::string& card) {
    // The card ends its top part with one of two markers, depending on whether the function calls
    // anything. A marker that is not found gives npos, the largest value, and one found in a later
    // card lies further on, so the smaller position is the card's own. The card must be in the
    // document.
    size_t at = bytes.find("\n#" + card + "#");
    size_t calls = bytes.find("\n CALLS:-", at);
    size_t none = bytes.find("\n Makes no calls", at);
    return bytes.substr(at + 1, std::min(calls, none) - at - 1);
  }
  // Checks the rule of the rewriter: text is replaced only by text of equal length. The size alone
  // would miss two shifts that cancel out, so the positions of the cards are checked as well.
  void expect_same_length_and_places() {
    std::string after = read_file("kelpixg.ht");
    EXPECT_EQ(after.size(), before_.size());
    expect_cards_at_their_positions("kelpixg.ht");
  }
  /// Reads the document back as a rerun does and gives the record's comment.
  std::string comment_on_rerun(const char* name) {
    // The records are dropped first so that the comment can come only from the file, not from
    // memory. Tests call this last, after their final use of a record pointer. A missing record
    // and a record without a comment both give "(none)".
    forget_documented_program();
    ::testing::internal::CaptureStdout();
    load_stuff("kelpixg.ht");
    ::testing::internal::GetCapturedStdout();
    FunctionRecord* f = find_function(name);
    return f != nullptr && f->comments != nullptr ? f->comments : "(none)";
  }
  /// What the rewriter said on standard output.
  template <class Work>
  std::string said(Work work) {
    ::testing::internal::CaptureStdout();
    // Googletest allows one capture of standard output at a time, so the work passed in must not
    // start its own, as comment_on_rerun does.
    work();
    return ::testing::internal::GetCapturedStdout();
  }

  // Being a member, the folder exists before SetUp writes the first file and goes only after
  // TearDown.
  TempDir dir_;
  std::string before_;
};

TEST_F(RewriterTest, ACommentForACardWithoutOneIsInsertedWithItsLabel) {
  FunctionRecord* f = find_function("nodoc");
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(has_comments(f));
  revise_HTfunction_card(f, card_name_of(f).c_str(), "  Twice the number.");
  std::string top = card_top(read_file("kelpixg.ht"), card_name_of(f));
  // The room of this card is 79 characters, the line break included: 19 of text, 34 blanks up to
  // the break, the break itself and 25 blanks. The 16 blanks after the label fill the rest of the
  // marker line.
  EXPECT_NE(top.find("\nComments inserted:                 " + std::string(16, ' ') +
                     "\n  Twice the number." + std::string(34, ' ') + "\n" + std::string(79 - 19 - 34 - 1, ' ')),
            std::string::npos)
      << top;
  EXPECT_TRUE(has_comments(f));
  expect_same_length_and_places();
  EXPECT_EQ(comment_on_rerun("nodoc"), "  Twice the number.");
}

TEST_F(RewriterTest, ACommentLongerThanTheRoomIsCutAtItsEnd) {
  // The 200 characters meet a room of 79, so exactly 79 of them are expected, without a line
  // break, under the label that says only the beginning is there.
  FunctionRecord* f = find_function("nodoc");
  std::string long_comment(200, 'x');
  revise_HTfunction_card(f, card_name_of(f).c_str(), long_comment.c_str());
  std::string top = card_top(read_file("kelpixg.ht"), card_name_of(f));
  EXPECT_NE(top.find("\nComments inserted(beg):            " + std::string(16, ' ') + "\n" + std::string(79, 'x')),
            std::string::npos)
      << top;
  expect_same_length_and_places();
}

TEST_F(RewriterTest, ACommentDeletedAfterAnInsertLeavesABlankRoom) {
  FunctionRecord* f = find_function("nodoc");
  revise_HTfunction_card(f, card_name_of(f).c_str(), "  Twice.");
  // A null comment means deletion. The earlier insert matters: the room must be cleared of real
  // text, not merely left blank.
  revise_HTfunction_card(f, card_name_of(f).c_str(), nullptr);
  std::string top = card_top(read_file("kelpixg.ht"), card_name_of(f));
  // The same 79 characters as for an inserted comment, now with no text: 34 blanks, the line break
  // and 44 blanks.
  EXPECT_NE(top.find("\nComments deleted                   " + std::string(16, ' ') + "\n" + std::string(34, ' ') + "\n" +
                     std::string(44, ' ')),
            std::string::npos)
      << top;
  EXPECT_FALSE(has_comments(f));
  // Revising the card does not touch the table and module card lines; a mark of 0 hands the record
  // to rewriteht, which turns the comment column to N.
  f->mark = 0;
  rewriteht();
  std::string after = read_file("kelpixg.ht");
  EXPECT_NE(line_starting(after, "int #*nodoc").find("  N "), std::string::npos) << line_starting(after, "int #*nodoc");
  expect_same_length_and_places();
  EXPECT_EQ(comment_on_rerun("nodoc"), "(none)");
}

TEST_F(RewriterTest, TheAnalysisCommentsLineGetsItsLabelOnALineOfItsOwn) {
  FunctionRecord* f = find_function("first");
  ASSERT_TRUE(has_comments(f));
  // A comment that does not fit the room the card had.
  revise_HTfunction_card(f, card_name_of(f).c_str(), "  First function, which adds one to its number, and more.");
  std::string top = card_top(read_file("kelpixg.ht"), card_name_of(f));
  // The room of the 48 characters of the old comment gives 25 to the label's line.
  EXPECT_NE(top.find("\nComments (beg. only)               \n  First function, which"), std::string::npos) << top;
  expect_same_length_and_places();
  // A later comment that fits: the label goes, the room stays where it is.
  revise_HTfunction_card(f, card_name_of(f).c_str(), "  Short.");
  // The label's 35 characters are now " Comments:" and 25 blanks, so the line break after it, and
  // the room below, stay where the longer comment put them.
  top = card_top(read_file("kelpixg.ht"), card_name_of(f));
  EXPECT_NE(top.find("\n Comments:                         \n  Short."), std::string::npos) << top;
  expect_same_length_and_places();
  EXPECT_EQ(comment_on_rerun("first"), "  Short.");
}

TEST_F(RewriterTest, MovedRecordsGetTheirNewNumbersInTablesAndModuleCards) {
  // As after an edit that made "first" two lines and 30 bytes longer.
  FunctionRecord* first = find_function("first");
  FunctionRecord* nodoc = find_function("nodoc");
  FunctionRecord* third = find_function("third");
  FunctionRecord* other = find_function("other");
  FunctionRecord* square = find_macro("SQUARE");
  ASSERT_TRUE(first && nodoc && third && other && square);
  // A mark of 1 takes a record out of the rewrite; after this loop only the records set back to 0
  // are due.
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* r = list; r != nullptr; r = r->next) r->mark = 1;
  // The edited function keeps its start and its file position; only its length in lines grows.
  first->nline += 2;
  first->mark = 0;
  // The rest of a.c moves down as a block, so line and byte position shift by the same amounts for
  // all three.
  for (FunctionRecord* r : {nodoc, third, square}) {
    r->atline += 2;
    r->filepos += 30;
    r->mark = 0;
  }
  const std::string other_table = line_starting(before_, " int #*other");
  // Small pieces, so that buttons fall across the ends of pieces.
  set_rewrite_buffer_limit(97);
  rewriteht();
  std::string after = read_file("kelpixg.ht");
  // The search begins at the card's head because the same function has lines in more than one
  // card. The start of the line differs too: table rows of functions have a leading blank, their
  // module card lines have none.
  auto table = [&](const char* start) {
    return fields_after_button(line_starting(after, start, after.find("\n#Functions#")));
  };
  auto module_line = [&](const char* start) {
    return fields_after_button(line_starting(after, start, after.find("\n#a.c#")));
  };
  using Fields = std::vector<std::string>;
  auto s = [](int32_t n) { return std::to_string(n); };
  // The columns are start line, comment flag, calls made, callers, length in lines and file
  // position.
  EXPECT_EQ(table(" int #*nodoc"), (Fields{s(nodoc->atline), "N", "0", "1", s(nodoc->nline), s(nodoc->filepos)}));
  EXPECT_EQ(table(" int #*first"), (Fields{s(first->atline), "Y", "0", "1", s(first->nline), s(first->filepos)}));
  EXPECT_EQ(table(" int #*third"), (Fields{s(third->atline), "Y", "3", "1", s(third->nline), s(third->filepos)}));
  // Module card lines carry only the first four columns, so a changed length or file position does
  // not show here.
  EXPECT_EQ(module_line("int #*third"), (Fields{s(third->atline), "Y", "3", "1"}));
  EXPECT_EQ(module_line("int #*nodoc"), (Fields{s(nodoc->atline), "N", "0", "1"}));
  size_t macro_row = after.find("#*SQUARE", after.find("\n#Macros#"));
  // Macro rows have no comment flag and no count of calls made: start line, users, length in lines
  // and file position remain.
  EXPECT_EQ(fields_after_button(after.substr(macro_row, after.find('\n', macro_row) - macro_row)),
            (Fields{s(square->atline), "1", s(square->nline), s(square->filepos)}));
  EXPECT_EQ(module_line(" #*SQUARE"), (Fields{s(square->atline), "1"}));
  // Guards against a test that proves nothing: the row must differ from the one in the document
  // before the rewrite.
  EXPECT_NE(fields_after_button(line_starting(before_, " int #*nodoc", before_.find("\n#Functions#"))),
            table(" int #*nodoc"));
  EXPECT_EQ(line_starting(after, " int #*other"), other_table);
  EXPECT_EQ(nodoc->mark, 1);
  EXPECT_EQ(third->mark, 1);
  EXPECT_EQ(square->mark, 1);
  EXPECT_EQ(first->mark, 1);
  expect_same_length_and_places();
}

TEST(RewriterSameNames, FunctionsOfOneNameInOneModuleGetTheirOwnNumbers) {
  // Each branch of the conditional defines "pick": two records of one
  // qualified name, both after the edited function.
  TempDir dir;
  TAVscreen_state = 'T';
  write_file("c.c",
             "int edited(void)\n{\n  return 0;\n}\n"
             "#ifdef WIDE\nlong pick(void)\n{\n  return 1;\n}\n"
             "#else\nint pick(void)\n{\n  return edited();\n}\n#endif\n");
  ::testing::internal::CaptureStdout();
  document_modules({"c.c"});
  ::testing::internal::GetCapturedStdout();
  std::vector<FunctionRecord*> picks;
  for (FunctionRecord* r = function_list; r != nullptr; r = r->next) {
    r->mark = 1;
    if (std::strcmp(r->name, "pick") == 0) picks.push_back(r);
  }
  ASSERT_EQ(picks.size(), 2u);
  // The order in the function list is not relied on. Sorted by start line, picks[k] is compared
  // with the k-th line found in each card.
  if (picks[0]->atline > picks[1]->atline) std::swap(picks[0], picks[1]);
  for (FunctionRecord* r : picks) {
    r->atline += 3;
    r->filepos += 40;
    r->mark = 0;
  }
  std::string out;
  {
    ::testing::internal::CaptureStdout();
    rewriteht();
    out = ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(out.find("Problem scanning"), std::string::npos) << out;
  std::string after = read_file("kelpixg.ht");
  // The lines with the button, from the card's head to the next card.
  auto lines_of = [&](const char* card) {
    std::vector<std::vector<std::string>> found;
    size_t at = after.find(std::string("\n#") + card + "#");
    size_t end = after.find("\n#", at + 1);
    // When no further button is found, p becomes npos, which is never below end, so the loop stops
    // even if the card is the last one.
    for (size_t p = after.find("#*pick", at); p < end; p = after.find("#*pick", p + 1))
      found.push_back(fields_after_button(after.substr(p, after.find('\n', p) - p)));
    return found;
  };
  auto s = [](int32_t n) { return std::to_string(n); };
  std::vector<std::vector<std::string>> table = lines_of("Functions");
  std::vector<std::vector<std::string>> module = lines_of("c.c");
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(module.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Column 0 is the start line and column 5 the file position. Both records share one name, so
    // only these numbers show whether each line got those of its own record.
    EXPECT_EQ(table[k][0], s(picks[k]->atline));
    EXPECT_EQ(table[k][5], s(picks[k]->filepos));
    EXPECT_EQ(module[k][0], s(picks[k]->atline));
    EXPECT_EQ(picks[k]->mark, 1);
  }
  // This test does not use the fixture, so it has to clear the global records and the screen state
  // itself.
  forget_documented_program();
  TAVscreen_state = 'U';
}

TEST_F(RewriterTest, ANumberThatNoLongerFitsLeavesItsLineAsItWas) {
  FunctionRecord* third = find_function("third");
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* r = list; r != nullptr; r = r->next) r->mark = 1;
  // Six digits are wider than the column. Writing them would lengthen the line and shift every
  // card after it, so the old line is kept and a message names the function.
  third->atline = 123456;
  third->mark = 0;
  std::string out = said([] { rewriteht(); });
  EXPECT_NE(out.find("The new numbers of third no longer fit its line in the documentation file"), std::string::npos)
      << out;
  std::string after = read_file("kelpixg.ht");
  EXPECT_EQ(line_starting(after, "int #*third"), line_starting(before_, "int #*third"));
  expect_same_length_and_places();
}

TEST_F(RewriterTest, RefusesWhatItCannotRewrite) {
  FunctionRecord* third = find_function("third");
  // The Functions card as the last card: the positions after it are gone.
  std::string out = said([third] {
    // The offsets of all cards behind Functions are set to 0, so no following card marks where it
    // ends. The card's own offset stays, as it is not greater than itself.
    CardPosition* functions = nullptr;
    for (CardPosition* e = ffilepos; e != nullptr; e = e->next)
      if (std::string(e->name) == "Functions") functions = e;
    for (CardPosition* e = ffilepos; e != nullptr; e = e->next)
      if (e->offset > functions->offset) e->offset = 0;
    // Without a record that is due, the refusal would not be put to the test.
    third->mark = 0;
    rewriteht();
  });
  EXPECT_NE(out.find("HT not updated(b)"), std::string::npos) << out;
  EXPECT_EQ(read_file("kelpixg.ht"), before_);
}

TEST_F(RewriterTest, ADamagedCardIsRefusedAndLeftAsItWas) {
  FunctionRecord* f = find_function("nodoc");
  const std::string card = card_name_of(f);
  struct Case {
    const char* what;
    const char* remove;  // a line taken out of the card (replaced by blanks of its length)
    const char* message;
  } cases[] = {
      {"no comment marker", " Has no documentation yet", "QX:Missing comment marker in HT"},
      {"no calls marker", " Makes no calls to other functions.", "QX:Missing calls marker in HT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a new copy of the original, so only one marker is missing at a time.
    std::string damaged = before_;
    // The search starts at the head of this card because other cards hold the same lines; first,
    // for one, makes no calls either.
    size_t at = damaged.find("\n" + std::string(c.remove), damaged.find("\n#" + card + "#"));
    ASSERT_NE(at, std::string::npos);
    // Dashes of equal length remove the marker but leave every card at its position, so the
    // message can come only from the missing marker.
    damaged.replace(at + 1, std::strlen(c.remove), std::string(std::strlen(c.remove), '-'));
    write_file("kelpixg.ht", damaged);
    std::string out = said([&] { revise_HTfunction_card(f, card.c_str(), "  New."); });
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(read_file("kelpixg.ht"), damaged);
  }
  // The record is valid here and only the card name is unknown, which shows that the card is
  // looked up by the name passed in.
  std::string out = said([&] { revise_HTfunction_card(f, "nosuch (a.c)", "  New."); });
  EXPECT_NE(out.find("Failed to find nosuch (a.c) in HTfile"), std::string::npos) << out;
}

TEST_F(RewriterTest, UnreadableNumbersEndTheWalk) {
  FunctionRecord* third = find_function("third");
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* r = list; r != nullptr; r = r->next) r->mark = 1;
  third->mark = 0;
  std::string damaged = before_;
  size_t at = damaged.find("int #*third");
  size_t numbers = damaged.find("*#", at) + 2;
  // Five characters replace five, so nothing moves; the x makes the first number unreadable. The
  // message expected below quotes the button and this text.
  damaged.replace(numbers, 5, "   x1");
  write_file("kelpixg.ht", damaged);
  std::string out = said([] { rewriteht(); });
  EXPECT_NE(out.find("Problem scanning(funA)-10 third(a.c)*#   x1"), std::string::npos) << out;
  EXPECT_EQ(read_file("kelpixg.ht"), damaged);
}

TEST(ReducedComment, FillsTheRoomOrCutsAtItsEnd) {
  // A line of padding breaks after 34 blanks. Room 40 holds 2 of text, 34 blanks, the break and 3
  // more blanks; room 36 is full just before the break. Text longer than the room is cut and
  // reported as reduced, while an empty text gives blanks and is not.
  struct Case {
    const char* text;
    int32_t room;
    const char* want;
    bool reduced;
  } cases[] = {
      {"ab", 40, "ab                                  \n   ", false},
      {"ab", 36, "ab                                  ", false},
      {"abcdef", 4, "abcd", true},
      {"", 3, "   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ReducedComment r = reduced_comment(c.text, c.room);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.reduced, c.reduced);
    // The property the in-place rewrite depends on: whatever the text, the result is exactly as
    // long as the room.
    EXPECT_EQ(static_cast<int32_t>(r.text.size()), c.room);
  }
}

}  // namespace
}  // namespace qx
