// QXCOLOR's table: reading and writing the colour file's rows, the -1 rule,
// the preview and the chart in the colours the programs will use, and the
// command line.
#include "colour_program/colour_definition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "colour_program/data_file.h"
#include "colour_program/qxcolor.h"
#include "colour_program/testdata/parts_table.h"
#include "foundation/pc_keys.h"
#include "foundation/testing/termination.h"
#include "screen/colour_table.h"

namespace qx {
namespace {

using testing_support::DataTableTest;
using testing_support::read_file;
using testing_support::write_file;

/// The colour file of the defaults, with one role line replaced.
std::string colour_file_with(const std::string& active_button_line) {
  std::string text = default_colour_file_text("9-18-1995, 16:39");
  // Only the text between the label and its line break is replaced, so the given line must come
  // without a line break of its own.
  size_t at = text.find("HYPERTEXT_COLORS_____Active_Button:");
  size_t end = text.find('\n', at);
  return text.substr(0, at) + active_button_line + text.substr(end);
}

// Packs a colour pair as the terminal's cells hold it, foreground in the low four bits: 6 on 13
// gives 6 + 16 * 13 = 214.
int attribute(int foreground, int background) { return foreground + 16 * background; }

// Gives each test default colours and a freshly declared table. The rows are static data of the
// table's module, not of the fixture, so they outlive a test unless TearDown releases them.
class ColourTableTest : public DataTableTest {
 protected:
  void SetUp() override {
    DataTableTest::SetUp();
    load_default_colours();
    // This also sets the preview and chart window ids to 0. With an id left from an earlier test,
    // before_edit would take the window as open and create none on the new screen.
    install_colour_table();
  }
  void TearDown() override {
    // read_colour_row appends to the list it finds, so rows left here would stand before those of
    // the next test.
    release_colour_rows();
    set_data_application(nullptr);
    DataTableTest::TearDown();
  }
  /// Reads qxcolor.dat before the screen is up; what was said comes back.
  std::string read_in_text_mode() {
    char state = TAVscreen_state;
    // In this state user messages go to standard output as "USER:" lines, where the capture can
    // pick them up. The old state is put back before returning.
    TAVscreen_state = 'U';
    ::testing::internal::CaptureStdout();
    rd_table_from_file(0, kColourProgramName);
    std::string said = ::testing::internal::GetCapturedStdout();
    TAVscreen_state = state;
    return said;
  }
  // Copies the linked list into a vector so that tests can index rows by file order. The pointers
  // still belong to the table and dangle after release_colour_rows.
  std::vector<const ColourRow*> rows() const {
    std::vector<const ColourRow*> all;
    for (const ColourRow* r = colour_rows(); r != nullptr; r = static_cast<const ColourRow*>(r->next)) all.push_back(r);
    return all;
  }
};

TEST_F(ColourTableTest, RowsAreReadWithTheirLabelsAndWrittenBack) {
  std::string file = default_colour_file_text("9-18-1995, 16:39");
  write_file("qxcolor.dat", file);
  EXPECT_EQ(read_in_text_mode(), "");
  std::vector<const ColourRow*> all = rows();
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all[0]->label, "HYPERTEXT COLORS     Active Button:");
  EXPECT_EQ(all[17]->foreground, -1);
  std::string saved;
  write_colour_rows(kWriteForSaving, &saved);
  // The 55 characters are the whole first row: a line break, the label padded to 40, a blank, two
  // places for the foreground, nine blanks and two places for the background.
  EXPECT_EQ(saved.substr(0, 55), "\nHYPERTEXT_COLORS_____Active_Button:       4          2");
  std::string printed;
  write_colour_rows(kWriteForPrinting, &printed);
  EXPECT_EQ(printed.substr(0, 55), "\nHYPERTEXT COLORS     Active Button:       4          2");
  // The saved section is the colour file as the other programs write it.
  EXPECT_EQ(table_section_text(table_descriptor(0), "9-18-1995, 16:39", "\n"), file);
}

TEST_F(ColourTableTest, ALabelLongerThanItsColumnIsKeptWhole) {
  // The label has 61 characters. The 40 in the writer's format is a least width, so nothing is cut
  // and the numbers just move to the right.
  const std::string label = "SPECIAL_ITEMS________A_role_of_a_much_longer_name_than_forty:";
  write_file("qxcolor.dat", "*Colour Definition* x\n" + label + " 3 4\n");
  read_in_text_mode();
  std::string saved;
  write_colour_rows(kWriteForSaving, &saved);
  EXPECT_EQ(saved, "\n" + label + "  3          4");
}

TEST_F(ColourTableTest, DamagedRowsSayWhatIsWrong) {
  struct Case {
    const char* line;
    int foreground;
    int background;
    const char* said;
  };
  // The first case goes one past the highest colour; the second uses -1 on a row that is not
  // External HT files. The number 99999999999 fits a 64-bit long, so read_number passes it on
  // unclamped and the message shows all its digits. The last case has both limits of the range and
  // must be silent.
  const Case cases[] = {
      {"HYPERTEXT_COLORS_____Active_Button:  16  2", 4, 2,
       "\nUSER:The foreground 16 of HYPERTEXT_COLORS_____Active_Button: is not a colour (0 to 15, -1 only for "
       "External HT); its default 4 is shown"},
      {"HYPERTEXT_COLORS_____Active_Button:  -1  99999999999", 4, 2,
       "\nUSER:The foreground -1 of HYPERTEXT_COLORS_____Active_Button: is not a colour (0 to 15, -1 only for "
       "External HT); its default 4 is shown"
       "\nUSER:The background 99999999999 of HYPERTEXT_COLORS_____Active_Button: is not a colour (0 to 15, -1 only for "
       "External HT); its default 2 is shown"},
      {"HYPERTEXT_COLORS_____Active_Button:  15  0", 15, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the second case would be appended after the first, and rows()[0] would still be
    // the first case's row.
    release_colour_rows();
    write_file("qxcolor.dat", colour_file_with(c.line));
    EXPECT_EQ(read_in_text_mode(), c.said);
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(rows()[0]->foreground, c.foreground);
    EXPECT_EQ(rows()[0]->background, c.background);
  }
}

TEST_F(ColourTableTest, FilesThatCannotBeReadEndTheProgramOrSaySo) {
  // The count in the message includes the label: label and 4 make two. In the next file x stops
  // the reading at once, so the 2 behind it is never tried and only the label counts.
  write_file("qxcolor.dat", colour_file_with("HYPERTEXT_COLORS_____Active_Button:  4"));
  EXPECT_TERMINATES(rd_table_from_file(0, "qxcolor"), "Termination:format in ColoDefi got 2 not 3");
  write_file("qxcolor.dat", colour_file_with("HYPERTEXT_COLORS_____Active_Button:  x 2"));
  EXPECT_TERMINATES(rd_table_from_file(0, "qxcolor"), "Termination:format in ColoDefi got 1 not 3");
  std::remove("qxcolor.dat");
  EXPECT_TERMINATES(rd_table_from_file(0, "qxcolor"), "Termination:Cannot find file .*/qxcolor.dat");
  // The heading names another table, so no line of this file becomes a colour row.
  write_file("qxcolor.dat", "*Other table* x\nsome row\n");
  keys().enter();
  rd_table_from_file(0, "qxcolor");
  EXPECT_TRUE(keys().seen("Table Colour Definition not found in file " + dir_.path() + "/qxcolor.dat"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(ColourTableTest, MinusOneIsTakenOnlyForExternalHtFiles) {
  std::string file = default_colour_file_text("9-18-1995, 16:39");
  std::string external = colour_file_line("_____________________External_HT_files:", -1, -1);
  // External HT files starts at 15 and 8 instead of -1 and -1, so the -1 values checked at the end
  // must have come from the typed keys.
  file.replace(file.find(external), external.size(), colour_file_line("_____________________External_HT_files:", 15, 8));
  write_file("qxcolor.dat", file);
  keys()
      .type("-1").enter()          // Active Button's foreground: refused
      .enter()                     // the message
      .key(0, kScanCtrlRight)      // its background
      .type("-1").enter()          // refused as well
      .enter();
  // Seventeen steps lead from row 0 to row 17, External HT files. The cursor is still in the
  // background column, so the first -1 typed there is the background and the second the
  // foreground.
  for (int k = 0; k < 17; ++k) keys().down();
  keys().type("-1").key(0, kScanCtrlLeft)    // External HT files: taken
      .type("-1").key(kCharEnter, kScanKeypadEnter)
      .esc().type("y");
  run_colour_editor();
  EXPECT_TRUE(keys().seen("Value of -1 is legal only for External HT"));
  std::vector<const ColourRow*> all = rows();
  EXPECT_EQ(all[0]->foreground, 4);
  EXPECT_EQ(all[0]->background, 2);
  EXPECT_EQ(all[17]->foreground, -1);
  EXPECT_EQ(all[17]->background, -1);
  // A value wrongly taken or refused would put the script out of step with the screen; leftover
  // keys are one sign of that.
  EXPECT_EQ(keys().keys_left(), 0u);
}

TEST_F(ColourTableTest, PreviewAndChartShowTheColoursTheProgramsWillUse) {
  write_file("qxcolor.dat", default_colour_file_text("9-18-1995, 16:39"));
  std::vector<int> preview_active;
  std::vector<int> preview_external;
  keys().on_each_wait([&](HeadlessTerminal& t) {
    // The preview window stands at column 57, row 3, and writes its text one column in, so role
    // number i starts at column 58, row 3 + i. External HT files is number 17.
    preview_active.push_back(t.attr_at(58, 3));
    preview_external.push_back(t.attr_at(58, 3 + 17));
  });
  keys().type("6").enter()          // Active Button: 6 on 2
      .type("13").key(0, kScanF4)   // background 13, saved
      .esc();
  run_colour_editor();
  // A wait before each key: "6", Enter, "1", "3", F4, Esc.
  ASSERT_EQ(preview_active.size(), 6u);
  EXPECT_EQ(preview_active[1], attribute(4, 2));  // typed, not yet taken
  EXPECT_EQ(preview_active[2], attribute(6, 2));
  // By now 13 is typed in full, but the preview is redrawn from the rows, which change only when
  // the field is taken. F4 does that before the next wait.
  EXPECT_EQ(preview_active[4], attribute(6, 2));
  EXPECT_EQ(preview_active[5], attribute(6, 13));
  EXPECT_EQ(preview_external[0], attribute(0, 15));
  const std::vector<std::string>& screens = keys().screens();
  std::string first = screens.front();
  EXPECT_NE(first.find("External HT = AS IS"), std::string::npos);
  // The eight leading blanks are the chart's screen column. Each number starts three columns after
  // the one before, so 15 stands at 8 + 3 * 15 = 53.
  EXPECT_NE(first.find("        0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15"), std::string::npos);
  // The saved file gives KELPIX the colours of the preview.
  TAVread_colors();
  EXPECT_EQ(colour_table[Active_Button].foreground, 6);
  EXPECT_EQ(colour_table[Active_Button].background, 13);
  std::string saved = read_file("qxcolor.dat");
  EXPECT_NE(saved.find("HYPERTEXT_COLORS_____Active_Button:       6         13\n"), std::string::npos);
}

TEST_F(ColourTableTest, TheChartShowsEachNumberInItsOwnColour) {
  write_file("qxcolor.dat", default_colour_file_text("9-18-1995, 16:39"));
  std::vector<int> chart;
  keys().on_each_wait([&](HeadlessTerminal& t) {
    // The chart is drawn before the first key is awaited, so the first wait is enough; later ones
    // would add more than the 16 entries expected.
    if (!chart.empty()) return;
    for (int n = 0; n < 16; ++n) chart.push_back(t.attr_at(8 + 3 * n, 23));
  });
  keys().esc();
  run_colour_editor();
  ASSERT_EQ(chart.size(), 16u);
  EXPECT_EQ(chart[0], attribute(0, 15));
  for (int n = 1; n < 16; ++n) EXPECT_EQ(chart[static_cast<size_t>(n)], attribute(n, 0)) << n;
}

TEST_F(ColourTableTest, MoreHelpShowsTheTablesCard) {
  write_file("qxcolor.dat", default_colour_file_text("9-18-1995, 16:39"));
  // The help comes from the source tree, so rewording that card's heading there breaks this test.
  write_file("qxkit.hlp", read_file(std::string(QX_SOURCE_DIR) + "/data/qxkit.hlp"));
  keys().key(0, kScanF3).esc().esc();
  run_colour_editor();
  EXPECT_TRUE(keys().seen("THE COLOUR DEFINITION TABLE"));
}

TEST_F(ColourTableTest, F5PicksATableFromTheTableList) {
  write_file("qxcolor.dat", default_colour_file_text("9-18-1995, 16:39"));
  write_file("qxcolor.acc", read_file(std::string(QX_SOURCE_DIR) + "/data/qxcolor.acc"));
  // The list's one button is the table already shown: it stays as it is.
  keys().type("9").key(0, kScanF5).enter().esc().type("n");
  run_colour_editor();
  EXPECT_TRUE(keys().seen("TABLES OF QXCOLOR"));
  EXPECT_EQ(rows()[0]->foreground, 9);  // the field was checked before the list
  EXPECT_EQ(keys().keys_left(), 0u);
}

TEST_F(ColourTableTest, EditAndReportActionsOfCards) {
  // One Enter for each of the two messages below, queued ahead because the calls themselves wait
  // for the key.
  keys().enter().enter();
  // The two blanks given as the name reappear between the dashes of the expected message.
  TAVexecute_data_edit("  ");
  TAVexecute_report("Totals");
  EXPECT_TRUE(keys().seen("HT:Cannot edit -  -"));
  EXPECT_TRUE(keys().seen("TAVexecute_report - NO REPORTS DEFINED"));
}

TEST(ColourProgramOptions, ArgumentsAreReadUpperCased) {
  struct Case {
    std::vector<const char*> args;
    bool help;
    bool trace;
  };
  const Case cases[] = {
      {{"qxcolor"}, false, false},
      {{"qxcolor", "-t"}, false, true},
      {{"qxcolor", "-TRACE"}, false, true},
      {{"qxcolor", "other", "x"}, false, false},
      {{"qxcolor", "?"}, true, false},
  };
  for (const Case& c : cases) {
    // The vector has no closing null pointer, so the count is the only limit. Its strings are
    // literals, which interpret_colour_arguments must not write to.
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    ColourOptions options = interpret_colour_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.help, c.help) << c.args.size();
    EXPECT_EQ(options.trace, c.trace) << c.args.size();
  }
}

TEST(ColourProgramOptions, AQuestionMarkPrintsTheHelpAndEnds) {
  char name[] = "qxcolor";
  char question[] = "?";
  char* argv[] = {name, question};
  // qxcolor_main ends the process, so it runs in a child. The death test matches only standard
  // error, hence descriptor 1 is first pointed at descriptor 2 to bring the printed help there.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        qxcolor_main(2, argv);
      },
      ::testing::ExitedWithCode(1),
      "QXCOLOR only option is -T, make a trace file\nIf environment variable QXKIT is set, color file is there\n else "
      "you are modifying colors in current directory");
}

}  // namespace
}  // namespace qx
