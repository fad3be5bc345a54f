// The data-table editor on a table of its own: the key loop's moves, the
// field editor, paging through a long table, line completeness, saving with
// the rest of the data file kept, printing, and leaving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "colour_program/data_file.h"
#include "colour_program/data_screen.h"
#include "colour_program/data_table.h"
#include "colour_program/testdata/parts_table.h"
#include "foundation/pc_keys.h"
#include "screen/window.h"

namespace qx {
namespace {

using testing_support::DataTableTest;
using testing_support::Part;
using testing_support::PartsTable;
using testing_support::read_file;
using testing_support::write_file;

using Place = std::pair<int, int>;  // row, screen column of the current field

// Splits at each newline and always gives at least one line. Text ending in a newline yields a
// last empty line: "a\n" becomes "a" and "". A carriage return stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The handler notes the current field at each wait, before the next key is handled. Sixteen keys
// therefore give sixteen places, each showing the result of the key before it, and the first the
// opening field.
TEST_F(DataTableTest, KeysMoveAmongTheEditableFields) {
  write_file("parts.dat", PartsTable::file_of(3));
  PartsTable parts;
  // Clicks: on wait 11 the locked name of row 1, on wait 12 the note of row 1.
  std::map<size_t, Place> clicks = {{11, {4, 3}}, {12, {4, 18}}};
  std::vector<Place> seen;
  keys().on_each_wait([&](HeadlessTerminal&) {
    const DataScreen* s = shown_data_screen();
    seen.emplace_back(s->current->row, s->current->column->col);
    // Looked up after the place was added, so waits count from 1. Wait 11 comes just before the
    // first Ctrl-Z and sets the mouse position that key will use.
    auto click = clicks.find(seen.size());
    if (click != clicks.end()) {
      TAVmouse_row = click->second.first;
      TAVmouse_column = click->second.second;
    }
  });
  // All keys are queued beforehand, because TAVedit_table returns only when Esc has left the
  // table.
  keys()
      .enter()                 // quantity of row 0 to its note
      .enter()                 // to the quantity of row 1
      .down()
      .down()                  // the last row: stays
      .up()
      .key(0, kScanCtrlLeft)   // the note of row 0
      .key(0, kScanCtrlLeft)
      .key(0, kScanCtrlLeft)   // the first field: stays
      .key(0, kScanEnd)
      .enter()                 // the last field: stays
      .key(kCharCtrlZ, kScanCtrlZ)   // a click on a locked field
      .key(kCharCtrlZ, kScanCtrlZ)   // a click on a field
      .key(kCharEnter, kScanKeypadEnter)
      .key(0, kScanHome)
      .key(0, kScanCtrlRight)
      .esc();
  TAVedit_table("Parts");
  const std::vector<Place> expected = {{0, 12}, {0, 16}, {1, 12}, {2, 12}, {2, 12}, {1, 12}, {0, 16}, {0, 12},
                                       {0, 12}, {2, 16}, {2, 16}, {2, 16}, {1, 16}, {1, 16}, {0, 12}, {0, 16}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(parts.before_edit_seen, "Parts");
  // With no outer table, leaving puts the shown screen back to nullptr.
  EXPECT_EQ(shown_data_screen(), nullptr);
  EXPECT_EQ(keys().keys_left(), 0u);
}

TEST_F(DataTableTest, TheScreenShowsHeadingFieldsAndKeyBar) {
  write_file("parts.dat", PartsTable::file_of(2));
  PartsTable parts;
  keys().esc();
  std::string first;
  int edited = -1;
  int other = -1;
  keys().on_each_wait([&](HeadlessTerminal& t) {
    // Only the first wait counts: the screen as it opens, with the quantity of row 0 being edited.
    if (!first.empty()) return;
    first = keys().screen();
    edited = t.attr_at(12, 3);
    other = t.attr_at(12, 4);
  });
  TAVedit_table("Parts");
  std::vector<std::string> rows = lines_of(first);
  EXPECT_EQ(rows[1].substr(0, 54), "          Parts                        1-2-2003, 04:05");
  EXPECT_EQ(rows[2].substr(0, 20), " Name       Qty Note");
  EXPECT_EQ(rows[3].substr(0, 24), " p1           1 n1      ");
  EXPECT_EQ(rows[24].substr(0, 45), "EscDone  F1Help  F2Print  F3MoreHelp  F4Save ");
  // An attribute packs both colours into one number: foreground 7 on background 1 would be 7 + 16
  // * 1 = 23.
  EXPECT_EQ(edited, colour_table[Edit_Field].foreground + 16 * colour_table[Edit_Field].background);
  EXPECT_EQ(other, colour_table[Other_Data_Fields].foreground + 16 * colour_table[Other_Data_Fields].background);
}

// The quantity 15 stands in three places as " 15" with the cursor on the first. Two moves right
// and a 7 give " 17". One move, Ins and a 2 give " 21", pushing the 5 out. Left stays on the
// blank, so a 4 gives "415".
TEST_F(DataTableTest, TheFieldEditorTypesDeletesAndInserts) {
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    int16_t want;
  };
  const PcKey right{0, kScanRight, false};
  const PcKey left{0, kScanLeft, false};
  const PcKey ins{0, kScanIns, false};
  const PcKey del{0, kScanDel, false};
  const PcKey backspace{kCharBackspace, kScanBackspace, false};
  // Scan code 0 marks a key whose real code is filled in from its character when the keys are
  // queued.
  auto digit = [](char c) { return PcKey{c, 0, false}; };
  const Case cases[] = {
      {"a first character clears the field", {digit('7')}, 7},
      {"after a move it overwrites in place", {right, right, digit('7')}, 17},
      {"Ins inserts, the last character is lost", {right, ins, digit('2')}, 21},
      {"Del takes the character at the cursor", {right, right, del}, 1},
      {"Backspace the one before it", {right, right, backspace}, 5},
      {"Left at the first character stays", {left, digit('4')}, 415},
      {"the cursor stops at the last character", {right, right, right, right, digit('9')}, 19},
      {"Tab and unknown keys change nothing", {PcKey{kCharTab, kScanTab, false}, right, digit('3')}, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("parts.dat", PartsTable::file_of(0) + "p1 15 n\n");
    PartsTable parts;
    // The insert state outlasts a table, so without this the case that presses Ins would change
    // how the later ones type.
    key_set_insert_state(0);
    for (const PcKey& k : c.keys) keys().key(k.character, k.scan == 0 ? us_scan_code(k.character) : k.scan);
    // Enter checks the field and moves on, Esc asks whether to save, and n declines.
    keys().enter().esc().type("n");
    TAVedit_table("Parts");
    // The checked value has already reached the record in memory, although the answer was no. Only
    // the file keeps its 15.
    EXPECT_EQ(parts.first->quantity, c.want);
    EXPECT_EQ(parts.abandoned, 1);  // no save asked: the file stays
    EXPECT_EQ(read_file("parts.dat"), PartsTable::file_of(0) + "p1 15 n\n");
  }
}

// The shape is noted at each wait, so a key's effect shows one place later. The waits before Right
// and before Ins see a line; those before the 2 and before Enter see a block.
TEST_F(DataTableTest, TheCursorIsABlockWhileInsertingAndALineWhileTypingOver) {
  write_file("parts.dat", PartsTable::file_of(0) + "p1 15 n\n");
  PartsTable parts;
  key_set_insert_state(0);
  using Shape = TextScreen::CursorShape;
  std::vector<Shape> shapes;
  keys().on_each_wait([&shapes](HeadlessTerminal& t) { shapes.push_back(t.cursor_shape()); });
  keys().key(0, kScanRight).key(0, kScanIns).key('2', us_scan_code('2')).enter().esc().type("n");
  TAVedit_table("Parts");
  // Stops the test here if there were fewer waits, since the next check takes the first four
  // shapes.
  ASSERT_GE(shapes.size(), 4u);
  EXPECT_EQ(std::vector<Shape>(shapes.begin(), shapes.begin() + 4),
            (std::vector<Shape>{Shape::line, Shape::line, Shape::block, Shape::block}));
  // Left with the terminal's own.
  EXPECT_EQ(keys().terminal().cursor_shape(), Shape::standard);
}

TEST_F(DataTableTest, ALongTableAsksWhereToStartAndHoldsThreePages) {
  struct Case {
    const char* answer;
    int first_loaded;
    int loaded;
  };
  // A start of 75 loads from index 74, as the answer counts from 1. An answer of 200 lies past the
  // 150 records and gives the last 11: 150 - 11 = 139. Sixty records are three pages of 20.
  const Case cases[] = {{"200", 139, 11}, {"0", 0, 60}, {"75", 74, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    write_file("parts.dat", PartsTable::file_of(150));
    PartsTable parts;
    int first = -1;
    int loaded = -1;
    keys().on_each_wait([&](HeadlessTerminal&) {
      // The question about where to start also waits for keys, at a time when no data screen
      // exists yet.
      if (shown_data_screen() == nullptr) return;
      first = shown_data_screen()->first_loaded;
      loaded = shown_data_screen()->loaded;
    });
    keys().type(c.answer).enter().esc();
    TAVedit_table("Parts");
    EXPECT_TRUE(keys().seen("File contains 150 records:"));
    EXPECT_EQ(first, c.first_loaded);
    EXPECT_EQ(loaded, c.loaded);
  }
}

// Each page moves 20 records, so four PgDn go from p1 to p81 and four PgUp come back. At p61 the
// 60 records held start at index 20. At p81 they start at 30, because 30 + 60 reaches the end of
// the 90.
TEST_F(DataTableTest, PagingLoadsTheRecordsBelowAndAbove) {
  write_file("parts.dat", PartsTable::file_of(90));
  PartsTable parts;
  struct Seen {
    std::string part;
    int first_loaded;
    int view_row;
    std::string bar;
  };
  std::vector<Seen> seen;
  keys().on_each_wait([&](HeadlessTerminal&) {
    const DataScreen* s = shown_data_screen();
    seen.push_back({static_cast<Part*>(s->current->place)->name, s->first_loaded, s->view_row, keys().row(24)});
  });
  for (int k = 0; k < 4; ++k) keys().key(0, kScanPgDn);
  for (int k = 0; k < 4; ++k) keys().key(0, kScanPgUp);
  keys().esc();
  TAVedit_table("Parts");
  // Eight page keys and Esc make nine waits. The checks below index up to seen[8], so a wrong
  // count must end the test here.
  ASSERT_EQ(seen.size(), 9u);
  const char* parts_seen[] = {"p1", "p21", "p41", "p61", "p81", "p61", "p41", "p21", "p1"};
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].part, parts_seen[i]) << i;
  EXPECT_EQ(seen[3].first_loaded, 20);  // three pages held: the first one went
  EXPECT_EQ(seen[4].first_loaded, 30);
  EXPECT_EQ(seen[8].first_loaded, 0);
  // These seven columns of the key bar hold the page marks, each blank when there is nothing
  // further that way.
  EXPECT_EQ(seen[0].bar.substr(66, 7), "    PgD");
  EXPECT_EQ(seen[4].bar.substr(66, 7), "PgU    ");  // the table's last page
  EXPECT_EQ(seen[3].bar.substr(66, 7), "PgU PgD");
  EXPECT_EQ(seen[8].view_row, 0);
}

// Twenty rows fit in the window, so the view has no reason to move. From the last row PgUp goes to
// the first one and PgDn comes back.
TEST_F(DataTableTest, ATableThatFitsShowsNoPageMarks) {
  write_file("parts.dat", PartsTable::file_of(20));
  PartsTable parts;
  for (int k = 0; k < 19; ++k) keys().down();
  keys().key(0, kScanPgUp).key(0, kScanPgDn).esc();
  TAVedit_table("Parts");
  for (const std::string& screen : keys().screens()) {
    std::string bar = lines_of(screen)[24];
    EXPECT_EQ(bar.find("PgU"), std::string::npos);
    EXPECT_EQ(bar.find("PgD"), std::string::npos);
  }
  EXPECT_EQ(lines_of(keys().screens().back())[22].substr(0, 4), " p20");  // the view never moved
}

// The incomplete line is in the middle of the table, so the save is refused instead of the line
// being dropped. The key list needs an Enter for each page of messages. Nothing was typed, so Esc
// leaves without asking.
TEST_F(DataTableTest, IncompleteLinesAreReportedAndStopASave) {
  const std::string file = PartsTable::file_of(1) + "p2 2 -\np3 3 n3\n";
  write_file("parts.dat", file);
  PartsTable parts;
  // Makes the note a required field. The "-" in the file stands for an empty one, so p2 lacks its
  // note.
  parts.notes_optional = false;
  keys()
      .down()
      .down()                 // leaves the incomplete line: reminder
      .enter()                // the reminder's page
      .key(0, kScanF4)        // the line stops the save
      .enter()
      .esc();
  TAVedit_table("Parts");
  EXPECT_TRUE(keys().seen("The following data line is incomplete"));
  // The quoted line is the shown text of all its fields joined together, including their padding.
  EXPECT_TRUE(keys().seen("p2          2        "));
  EXPECT_TRUE(keys().seen("An entry is required in screen column 16"));
  EXPECT_TRUE(keys().seen("Be sure to return to this line before saving"));
  EXPECT_EQ(read_file("parts.dat"), file);
  EXPECT_EQ(keys().keys_left(), 0u);
}

TEST_F(DataTableTest, AnIncompleteLastLineIsDroppedFromTheScreen) {
  write_file("parts.dat", PartsTable::file_of(2) + "p3 3 -\n");
  PartsTable parts;
  parts.notes_optional = false;
  // F4 finds only the last line incomplete, takes it off the screen and goes on to save. Enter
  // answers the message about the deletion, and Esc leaves without a question.
  keys().key(0, kScanF4).enter().esc();
  TAVedit_table("Parts");
  EXPECT_TRUE(keys().seen("deleting last line"));
  // The record stays the application's and is saved with the others.
  std::string saved = read_file("parts.dat");
  EXPECT_NE(saved.find("p3           3 -\n"), std::string::npos) << saved;
  // The old date is gone, which shows that the section was really written again with a new one.
  EXPECT_EQ(saved.find("1-2-2003"), std::string::npos);
}

// The saved section moves ahead of the others, straight after the text before any table, and the
// second *Parts* section disappears. The comment line, the blank line and the CR LF endings stay,
// while the rows are laid out afresh in columns.
TEST_F(DataTableTest, SavingReplacesTheSectionAndKeepsTheRestByteForByte) {
  const std::string preamble = "notes before any table\n";
  const std::string before = "*Before* 1-1-2000, 00:00\r\n&h\r\nrow a\r\n";
  const std::string section =
      "*Parts* 1-2-2003, 04:05\r\n&Name       Qty Note\r\n&a note\r\np1 1 n1\r\n\r\np2 2 n2\r\n";
  const std::string duplicate = "*Parts* old copy\r\np9 9 n9\r\n";
  const std::string after = "*After* z\r\n last line without its end";
  write_file("parts.dat", preamble + before + section + duplicate + after);
  PartsTable parts;
  // The 5 replaces the whole quantity, being the first character typed. Once F4 has saved, Esc has
  // nothing to ask.
  keys().type("5").key(0, kScanF4).esc();
  TAVedit_table("Parts");
  std::string saved = read_file("parts.dat");
  ASSERT_EQ(saved.substr(0, preamble.size() + 8), preamble + "*Parts* ");
  // The rest of the first line is skipped, since it holds the time of the save and differs on each
  // run.
  size_t head_end = saved.find("\r\n", preamble.size());
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_EQ(saved.substr(head_end),
            "\r\n&Name       Qty Note\r\n&a note\r\np1           5 n1\r\n\r\np2           2 n2\r\n" + before + after);
  EXPECT_EQ(parts.changes_seen, "Parts");
  EXPECT_EQ(parts.abandoned, 0);
  // Nothing of the save is left beside the file.
  int files = 0;
  // Only parts.dat may remain in the directory, so a temporary or backup file left by the save
  // would raise the count.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1);
}

// Works on plain strings, without a screen or files. A section runs from its starred name to the
// next one or the end of the text. For "*A*\na\n*T* d\nrow" the old T section is cut and the new
// one goes in front of *A*. "*TT*" stays, as the whole name between the stars must match.
TEST(DataFileSections, TheNewSectionComesFirstAfterWhatStandsBeforeAnySection) {
  struct Case {
    const char* what;
    const char* old_file;
    const char* want;
  };
  const Case cases[] = {
      {"empty file", "", "NEW\n"},
      {"only the table", "*T* d\nrow\n", "NEW\n"},
      {"table last, no final line end", "*A*\na\n*T* d\nrow", "NEW\n*A*\na\n"},
      {"table first, others in order", "*T* d\nrow\n*B*\nb\n*A*\na", "NEW\n*B*\nb\n*A*\na"},
      {"text without a section, no line end", "loose", "loose\nNEW\n"},
      {"a name that only begins the same", "*TT*\nx\n*T*\ny\n", "NEW\n*TT*\nx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replace_table_section(c.old_file, "T", "NEW\n"), c.want);
  }
}

TEST_F(DataTableTest, ASaveThatFailsSaysSoAndKeepsTheChanges) {
  std::filesystem::create_directory("home");
  // Makes the program look for its data in the subdirectory, which can then be removed without
  // touching the test's own directory.
  setenv("QXKIT", (dir_.path() + "/home").c_str(), 1);
  write_file("home/parts.dat", PartsTable::file_of(1));
  PartsTable parts;
  keys().on_each_wait([](HeadlessTerminal&) {
    // The directory goes while the table is on the screen.
    std::error_code ignored;
    // The handler runs at every wait, so it is called again after the directory has gone. The
    // overload with an error code reports trouble without throwing.
    std::filesystem::remove_all("home", ignored);
  });
  // The save fails on F4, Enter answers its message, and Esc then asks about the change that is
  // still unsaved.
  keys().type("5").key(0, kScanF4).enter().esc().type("n");
  TAVedit_table("Parts");
  EXPECT_TRUE(keys().seen("Could not save " + dir_.path() + "/home/parts.dat:"));
  EXPECT_TRUE(keys().seen("No such file or directory"));
  EXPECT_EQ(parts.abandoned, 1);  // Esc still asked: the change was not saved
}

TEST_F(DataTableTest, PrintingWritesTheTableUnderItsHeadings) {
  write_file("parts.dat", PartsTable::file_of(2));
  // The shell takes the first argument after the command string as $0. The name of the file to be
  // printed arrives there, and the command copies that file instead of printing it.
  setenv("QXPRINTER", "sh -c 'cp \"$0\" printed.txt'", 1);
  PartsTable parts;
  keys().key(0, kScanF2).type("y").esc();
  TAVedit_table("Parts");
  unsetenv("QXPRINTER");
  std::vector<std::string> lines = lines_of(read_file("printed.txt"));
  // The next checks read from the second line on, so a shorter file must stop the test here.
  ASSERT_GE(lines.size(), 7u);
  // Only the beginning is compared, because the time of printing follows it.
  EXPECT_EQ(lines[1].substr(0, 11), "Printed at ");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"", "*Parts*  Last updated 1-2-2003, 04:05", "Name       Qty Note",
                                      "p1           1 n1", "p2           2 n2", "", "\f"}));
}

// No help file exists here, so F1 misses the framework's file and F3 misses both. Each message
// waits for an Enter before the next key counts.
TEST_F(DataTableTest, HelpKeysSayWhatIsMissing) {
  write_file("parts.dat", PartsTable::file_of(1));
  PartsTable parts;
  keys().f1().enter().key(0, kScanF3).enter().esc();
  TAVedit_table("Parts");
  EXPECT_TRUE(keys().seen("Missing qxkit.hlp"));
  EXPECT_TRUE(keys().seen("DATA:missing helpfile parts.hlp"));
}

// The table is named Parts, so a small first letter finds nothing. The Enter answers the message,
// and no Esc is needed because no screen opens.
TEST_F(DataTableTest, TablesAreFoundByTheirExactName) {
  write_file("parts.dat", PartsTable::file_of(1));
  PartsTable parts;
  keys().enter();
  TAVedit_table("parts");
  EXPECT_TRUE(keys().seen("TAVedit_table:Could not edit parts"));
  // Still null because the table's edit function never ran, so no records were read.
  EXPECT_EQ(parts.first, nullptr);
}

}  // namespace
}  // namespace qx
