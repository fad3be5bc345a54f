/*
 * Checks printing from end to end: the text laid out in print.tmp, the choice of printer command
 * and the messages shown on failure. The fixture makes the printer a copy command, so what reached
 * it can be compared with the print file. Keys are queued before the call that needs them, to
 * answer its questions and messages. Most print files are read back through pages_of, which checks
 * and strips the page heads, leaving the tests to compare body lines.
 */
#include "hypertext/printing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::write_file;

// Empty parts are kept, so a separator at the very end gives a last empty part: "a\n" split at the
// line break gives "a" and "". pages_of relies on this to see the closing form feed.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

class PrintingTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const char* path = std::getenv("PATH");
    // An unset PATH is kept as empty text, because a std::string must not be built from null.
    saved_path_ = path != nullptr ? path : "";
    // The printer copies what it is given beside the print file.
    setenv("QXPRINTER", "sh -c 'cp \"$0\" printed.txt'", 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QXPRINTER");
    EngineTest::TearDown();
  }
  /// The lines of each page of the print file, the page head checked.
  static std::vector<std::vector<std::string>> pages_of(const std::string& print) {
    std::vector<std::vector<std::string>> pages;
    std::vector<std::string> parts = split(print, '\f');
    EXPECT_EQ(parts.back(), "");  // the file ends with a form feed
    parts.pop_back();
    for (size_t p = 0; p < parts.size(); ++p) {
      std::vector<std::string> lines = split(parts[p], '\n');
      EXPECT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0], "");
      EXPECT_EQ(lines[1].substr(0, 11), "Printed at ");
      // The date in the head varies from run to run, so only the fixed text on either side of it
      // is compared. Pages are numbered from 1 while p starts at 0.
      std::string tail = std::string(20, ' ') + " Page " + std::to_string(p + 1);
      EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail);
      pages.emplace_back(lines.begin() + 2, lines.end());
    }
    return pages;
  }
  std::string saved_path_;
};

TEST_F(PrintingTest, HeadingsAreRepeatedOnEveryPage) {
  std::string card = "#Report# HT 2 1 23 80 1 15\n:Head one\n:Head two\n";
  for (int k = 1; k <= 60; ++k) card += k == 7 ? "line 7 #*Button*# here\n" : "line " + std::to_string(k) + "\n";
  // BEGIN ends the printed text, so the key definitions stay out of the print.
  card += "BEGIN KEYS\n F5 Do C Cdo\n";
  write_file("doc.ht", card);
  keys().key(0, 60).type("y").esc();
  EXPECT_EQ(tavht("doc.ht", "Report"), 1);
  std::string print = read_file("print.tmp");
  EXPECT_EQ(read_file("printed.txt"), print);
  std::vector<std::vector<std::string>> pages = pages_of(print);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 55u);
  EXPECT_EQ(pages[0][0], " Head one");
  EXPECT_EQ(pages[0][1], " Head two");
  EXPECT_EQ(pages[0][2], "line 1");
  EXPECT_EQ(pages[0][8], "line 7 Button here");
  EXPECT_EQ(pages[0][54], "line 53");
  // The last page ends with the line break before the final form feed.
  EXPECT_EQ(pages[1], (std::vector<std::string>{" Head one", " Head two", "line 54", "line 55", "line 56", "line 57",
                                                "line 58", "line 59", "line 60", ""}));
}

TEST_F(PrintingTest, DataTextsKeepTheirLinesAndDropTheHeadingMark) {
  write_file("data.txt", ":Name  Value\na #*b*#\n:Second heading\nc\n!stop here\nnot printed\n");
  // do_the_printing takes over the open file and closes it, hence the count of 0 afterwards.
  FILE* doc = open_read_file("data.txt");
  do_the_printing(doc, 'd');
  EXPECT_EQ(open_file_count(), 0);
  std::vector<std::vector<std::string>> pages = pages_of(read_file("print.tmp"));
  ASSERT_EQ(pages.size(), 1u);
  // A heading group after body lines on page 1 does not start a page.
  EXPECT_EQ(pages[0], (std::vector<std::string>{"Name  Value", "a #*b*#", "Second heading", "c", ""}));
}

TEST_F(PrintingTest, AWholeFileIsPrintedWholeWithTabsExpanded) {
  // Button marks and a leading "#", "!", "BEGIN" or ":" have a meaning in a card's text, but mode
  // 'f' must pass them through. Only tabs change: they advance to columns 8 and 16, which leaves
  // five blanks after "int".
  std::string module = "int x;\n  #*y*#\n#include <z.h>\n!bang\nBEGIN KEYS\n:label\n\tint\tw;\n";
  for (int i = 0; i < 60; ++i) module += "line " + std::to_string(i) + "\n";
  write_file("module.c", module);
  CardRecord* card = new_card("module.c", "WHOLEFILE");
  keys().type("y");
  print_the_card(card);
  free_the_card(card);
  std::vector<std::vector<std::string>> pages = pages_of(read_file("print.tmp"));
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::string> first(pages[0].begin(), pages[0].begin() + 7);
  EXPECT_EQ(first, (std::vector<std::string>{"int x;", "  #*y*#", "#include <z.h>", "!bang", "BEGIN KEYS", ":label",
                                             "        int     w;"}));
  EXPECT_EQ(pages[0].size(), 55u);  // 55 counted lines a page
  EXPECT_EQ(pages[1].front(), "line 48");
  EXPECT_NE(std::find(pages[1].begin(), pages[1].end(), "line 59"), pages[1].end());
}

TEST_F(PrintingTest, OnlyDisplayCardsArePrintedAndOnlyWhenThePrinterIsOn) {
  write_file("doc.ht", "#Act# DOIT\nMESSAGE hi\n#Shown# HT 2 1 23 80 1 15\ntext\n");
  CardRecord* card = new_card("doc.ht", "Act");
  // The "y" answers the printer question; the other key is for the message that Act brings up, as
  // its text does not begin with "HT".
  keys().type("y").enter();
  print_the_card(card);
  free_the_card(card);
  EXPECT_STREQ(Mmessage_buffer, "error in print_the_card");
  card = new_card("doc.ht", "Shown");
  keys().type("n");
  print_the_card(card);
  free_the_card(card);
  // The first call stops at the card type and the second at the question, both before
  // do_the_printing creates the print file.
  struct stat st {};
  EXPECT_NE(stat("print.tmp", &st), 0);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(PrintingTest, ThePrinterIsTheCommandNamedElseLpElseNone) {
  // Blanks and an apostrophe in the name test both routes: shell_quote for the QXPRINTER command,
  // and lp given the name as an argument of its own.
  write_file("it's a file.tmp", "contents\n");
  send_to_printer("it's a file.tmp");
  EXPECT_EQ(read_file("printed.txt"), "contents\n");

  unsetenv("QXPRINTER");
  mkdir("bin", 0755);
  // PATH will hold only this directory, so the script calls cp by its full path.
  write_file("bin/lp", "#!/bin/sh\n/bin/cp \"$1\" lp-got.txt\n");
  chmod("bin/lp", 0755);
  setenv("PATH", (dir_.path() + "/bin").c_str(), 1);
  send_to_printer("it's a file.tmp");
  EXPECT_EQ(read_file("lp-got.txt"), "contents\n");

  setenv("PATH", (dir_.path() + "/nowhere").c_str(), 1);
  keys().enter();
  send_to_printer("it's a file.tmp");
  EXPECT_STREQ(Mmessage_buffer, "No printer command (set QXPRINTER or install lp), see it's a file.tmp");
}

TEST_F(PrintingTest, ThePrinterCommandsOwnRedirectionHoldsAndAFailureIsReported) {
  write_file("p.tmp", "contents\n");
  setenv("QXPRINTER", "cat >redirected.txt", 1);
  send_to_printer("p.tmp");
  EXPECT_EQ(read_file("redirected.txt"), "contents\n");

  struct Case {
    const char* command;
    const char* want;
  };
  // The first case writes a blank error line, which is skipped in favour of the next one. In the
  // last, "#" hides the appended file name from the shell, which then ends itself with signal 15:
  // 128 + 15 gives 143, and no error text follows.
  const Case cases[] = {
      {"sh -c 'echo \"\" >&2; echo no printer here >&2; exit 3'",
       "The printer command sh -c 'echo \"\" >&2; echo no printer here >&2; exit 3' failed (status 3), see "
       "p.tmp\nno printer here"},
      {"/nonexistent/print", "The printer command /nonexistent/print failed (status 127), see p.tmp\n"},
      {"kill -TERM $$ #", "The printer command kill -TERM $$ # failed (status 143), see p.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    setenv("QXPRINTER", c.command, 1);
    // Emptied so that a message left by the case before cannot pass for this one.
    Mmessage_buffer[0] = '\0';
    keys().enter();
    send_to_printer("p.tmp");
    std::string got = Mmessage_buffer;
    // A wanted text ending in a line break is compared as a beginning only, since the wording
    // after it is the shell's own.
    if (std::string(c.want).back() == '\n')
      EXPECT_EQ(got.substr(0, std::strlen(c.want)), c.want);
    else
      EXPECT_EQ(got, c.want);
    EXPECT_EQ(read_file("p.tmp"), "contents\n");  // the print file stays
  }
}

}  // namespace
}  // namespace qx
