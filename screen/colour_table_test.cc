/*
 * Checks that reading a colour file leaves the right numbers in the global colour table, and that
 * the role definitions and the layout of written lines agree with it. The fixture gives a test its
 * own directories; read_colours_from writes a file there, runs TAVread_colors and returns what was
 * printed, while the outcome is read from colour_table and colour_file_missing_flag. Expected
 * values start from the defaults array, spelled out here so that a changed built-in colour fails a
 * test. The table and the environment variable belong to the whole process, so TearDown puts both
 * right again.
 */
#include "screen/colour_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Two steps up from this source file: past screen/ to the directory that also holds data/.
std::string source_dir() { return std::filesystem::path(__FILE__).parent_path().parent_path().string(); }

/// A private current directory and an empty home, so that only the files a
/// test writes are found.
class ColourTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QXKIT");
    had_home_ = old != nullptr;
    // Copied before setenv below, which may invalidate the pointer getenv returned. had_home_
    // keeps an unset variable apart from an empty one, so that TearDown can unset it again.
    if (had_home_) old_home_ = old;
    std::filesystem::create_directory(dir_.path() + "/home");
    setenv("QXKIT", (dir_.path() + "/home").c_str(), 1);
    // The program directory is searched too and cannot be redirected here, so a file there would
    // spoil the missing-file test and hide the one in the home directory.
    ASSERT_FALSE(Mfile_exists((program_directory() + "qxcolor.dat").c_str()))
        << "a colour file beside the test program would be found";
  }
  void TearDown() override {
    if (had_home_)
      setenv("QXKIT", old_home_.c_str(), 1);
    else
      unsetenv("QXKIT");
    // Leaves no test's colours behind in the global table for whatever runs next in the same
    // process.
    load_default_colours();
  }
  /// Reads a colour file holding these bytes; returns what was printed.
  std::string read_colours_from(const std::string& bytes) {
    // The relative name puts the file in the current directory, the first place searched, so it
    // wins over one in the home directory.
    write_file("qxcolor.dat", bytes);
    ::testing::internal::CaptureStdout();
    TAVread_colors();
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  bool had_home_ = false;
  std::string old_home_;
};

struct Colours {
  int fore;
  int back;
};

// Indexed by role number, not by file order: entry 6 is Field_in_edit (15 on 0) and entry 7 is
// Data_Fields (15 on 1).
Colours defaults[kColourRoleCount] = {{4, 2},  {0, 7},  {15, 0}, {14, 9}, {15, 1}, {14, 1},  {15, 0},
                                      {15, 1}, {15, 8}, {15, 5}, {15, 4}, {0, 2},  {0, 2},   {15, 0},
                                      {5, 0},  {4, 15}, {15, 3}, {-1, -1}, {15, 1}, {14, 1}};

TEST_F(ColourTableTest, MissingFileGivesDefaultsAndSaysSo) {
  // Differs from the default 5 on 0, so the test fails if the defaults are not loaded again when
  // no file is found.
  colour_table[Ticker] = ColourRole{9, 9};
  ::testing::internal::CaptureStdout();
  TAVread_colors();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(colour_file_missing_flag);
  EXPECT_NE(printed.find("Cannot find qxcolor.dat, using default colors"), std::string::npos) << printed;
  for (int k = 0; k < kColourRoleCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(colour_table[k].foreground, defaults[k].fore);
    EXPECT_EQ(colour_table[k].background, defaults[k].back);
  }
}

TEST_F(ColourTableTest, RolesStandInFileOrderWithDataFieldsBeforeFieldInEdit) {
  const char* labels[] = {"Active_Button:",     "Inactive_buttons:",  "Edit_Field:",        "Other_Data_Fields:",
                          "Headings:",          "Text_Fields:",       "Data_Fields:",       "Field_in_edit:",
                          "OK_messages:",       "USER_messages:",     "SERIOUS_messages:",  "Top_line:",
                          "Bottom_line:",       "Function_keys:",     "Ticker:",            "Memory_count:",
                          "Generated_reports:", "External_HT_files:", "Pick_Documentation:", "Edit_C_function:"};
  // File positions 6 and 7 hold roles 7 and 6; elsewhere position and role number are the same.
  const int roles[] = {0, 1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (int i = 0; i < kColourRoleCount; ++i) {
    SCOPED_TRACE(i);
    const ColourRoleDefinition& def = colour_file_roles[i];
    EXPECT_EQ(def.role, roles[i]);
    std::string label = def.label;
    // Column 22 counted from one is offset 21. The assertion stops the test before substr, which
    // throws when the offset lies beyond the end.
    ASSERT_GT(label.size(), 21u);
    EXPECT_EQ(label.substr(21), labels[i]);
    // Compares only as many characters as the key has, so a key may be a shortened form of the
    // label's text.
    EXPECT_EQ(label.compare(21, std::string(def.key).size(), def.key), 0) << def.key;
    // Compares addresses: the lookup must return the table's own entry, not an equal one
    // elsewhere.
    EXPECT_EQ(&colour_role_definition(def.role), &def);
  }
}

TEST_F(ColourTableTest, EveryRoleIsFoundByItsKey) {
  // Each role gets colours of its own, so a line taken by the wrong role shows.
  std::string file = "*Colour Definition* 1-2-2026, 10:00\n&" + std::string(38, ' ') + "Fore Col. Back Col\n";
  for (const ColourRoleDefinition& def : colour_file_roles)
    file += colour_file_line(def.label, def.role % 16, 15 - def.role % 16) + "\n";
  read_colours_from(file);
  EXPECT_FALSE(colour_file_missing_flag);
  for (int k = 0; k < kColourRoleCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(colour_table[k].foreground, k % 16);
    EXPECT_EQ(colour_table[k].background, 15 - k % 16);
  }
}

TEST_F(ColourTableTest, LinesChangeOnlyTheRolesTheyName) {
  struct Change {
    int role;
    int fore;
    int back;
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Change> changes;
  };
  // Each case lists only the roles that must differ from the defaults; an empty list means the
  // whole table stays at them. A foreground that cannot be used drops the line, so "70000 1" does
  // not set the background either, whereas "9 y" still sets the foreground and leaves the
  // background at its default 0.
  const Case cases[] = {
      {"only the SERIOUS line", "_____________________SERIOUS_messages:   14          4\n",
       {{SERIOUS_messages, 14, 4}}},
      {"one number sets the foreground only", "_____________________SERIOUS_messages:   12\n",
       {{SERIOUS_messages, 12, 4}}},
      {"key one column early", "____________________SERIOUS_messages:   14          4\n", {}},
      {"key one column late", "______________________SERIOUS_messages:   14          4\n", {}},
      {"comment line with a key at column 22", "&____________________SERIOUS_messages:   14  4\n", {}},
      {"table header with a key at column 22", "*____________________SERIOUS_messages:   14  4\n", {}},
      {"Edit_C line does not touch Edit_Field", "_____________________Edit_C_function:     1  2\n",
       {{Edit_C_function, 1, 2}}},
      {"Edit_F line does not touch Edit_C_function", "_____________________Edit_Field:          3  5\n",
       {{Edit_Field, 3, 5}}},
      {"group prefix is not compared", "XXXXXXXXXXXXXXXXXXXXXTicker: 7 8\n", {{Ticker, 7, 8}}},
      {"last line of a role wins", "_____________________Ticker: 1 2\n_____________________Ticker: 3 6\n",
       {{Ticker, 3, 6}}},
      {"no blank after the key", "_____________________Ticker:1_2\n", {}},
      {"no number", "_____________________Ticker: x 2\n", {}},
      {"second number unreadable", "_____________________Ticker: 9 y\n", {{Ticker, 9, 0}}},
      {"number beyond 16 bits", "_____________________Ticker: 70000 1\n", {}},
      {"minus one is taken as it is", "_____________________External_HT_files: 3 -1\n",
       {{External_HT_files, 3, -1}}},
      {"line ends CR LF", "_____________________Top_line: 1 14\r\n", {{Top_line, 1, 14}}},
      {"short line", "____\n", {}},
      {"lines of a following table are not colour lines",
       "*Colour Definition* 9-18-1995, 16:39\n_____________________Ticker: 1 1\n*Other table*\n"
       "_____________________Ticker: 2 2\n",
       {{Ticker, 1, 1}}},
      {"a line far longer than a screen row", "_____________________Ticker: 6 9" + std::string(400, ' ') + "\n",
       {{Ticker, 6, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed = read_colours_from(c.file);
    // Lines that are skipped or only partly read are passed over silently, unlike numbers outside
    // the palette, which are reported.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(colour_file_missing_flag);
    for (int k = 0; k < kColourRoleCount; ++k) {
      // Starting from the defaults also proves that a read resets the table: a colour left over
      // from the previous case would show here.
      Colours want = defaults[k];
      // Later entries for the same role would override earlier ones, as lines do in the file.
      for (const Change& ch : c.changes)
        if (ch.role == k) want = Colours{ch.fore, ch.back};
      EXPECT_EQ(colour_table[k].foreground, want.fore) << "role " << k;
      EXPECT_EQ(colour_table[k].background, want.back) << "role " << k;
    }
  }
}

/// A number outside the palette gives the role's default colour for it and
/// a message naming the line; the rest of the file is still read.
TEST_F(ColourTableTest, ColoursOutOfRangeKeepTheDefaultAndNameTheLine) {
  std::string printed = read_colours_from(
      "*Colour Definition* 9-18-1995, 16:39\n"
      "_____________________Ticker: 99 99\n"
      "_____________________Top_line: 3 16\n"
      "_____________________SERIOUS_messages: -1 2\n"
      "_____________________External_HT_files: -1 -1\n");
  EXPECT_NE(printed.find("Colour 99 in line 2 of "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Colour 16 in line 3 of "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Colour -1 in line 4 of "), std::string::npos) << printed;
  // The default of External_HT_files is -1 as well, so the table cannot tell acceptance from
  // rejection; the absent message does.
  EXPECT_EQ(printed.find("line 5"), std::string::npos) << printed;
  EXPECT_EQ(colour_table[Ticker].foreground, defaults[Ticker].fore);
  EXPECT_EQ(colour_table[Ticker].background, defaults[Ticker].back);
  EXPECT_EQ(colour_table[Top_line].foreground, 3);
  // Each number is judged by itself: 3 is taken although 16 beside it is refused.
  EXPECT_EQ(colour_table[Top_line].background, defaults[Top_line].back);
  EXPECT_EQ(colour_table[SERIOUS_messages].foreground, defaults[SERIOUS_messages].fore);
  EXPECT_EQ(colour_table[SERIOUS_messages].background, 2);
  EXPECT_EQ(colour_table[External_HT_files].foreground, -1);
}

TEST_F(ColourTableTest, FileInTheHomeDirectoryIsFound) {
  write_file(dir_.path() + "/home/qxcolor.dat", "_____________________Ticker: 2 3\n");
  TAVread_colors();
  EXPECT_FALSE(colour_file_missing_flag);
  EXPECT_EQ(colour_table[Ticker].foreground, 2);
  EXPECT_EQ(colour_table[Ticker].background, 3);
  // The home file is still there, so this read has two candidates and shows which one wins.
  write_file("qxcolor.dat", "_____________________Ticker: 4 5\n");
  TAVread_colors();
  EXPECT_EQ(colour_table[Ticker].foreground, 4) << "the current directory comes first";
  // Both reads must have closed the files they opened.
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(ColourTableTest, InstalledDefaultFileHoldsTheDefaultsInTheFileLayout) {
  std::string installed = read_file(source_dir() + "/data/qxcolor.dat");
  // A byte-for-byte comparison: a change to a default, a label or the layout must be made in the
  // installed file too.
  EXPECT_EQ(installed, default_colour_file_text("9-18-1995, 16:39"));
  // The 39-character label is padded to 40 columns; 15 then fills columns 42 and 43, and 3 stands
  // in column 54.
  EXPECT_EQ(colour_file_line("SPECIAL ITEMS        Generated reports:", 15, 3),
            "SPECIAL_ITEMS________Generated_reports:  15          3");
  // Numbers are right-aligned, so the minus sign takes a column to the left and the last digits
  // stay in 43 and 54.
  EXPECT_EQ(colour_file_line("_____________________External_HT_files:", -1, -1),
            "_____________________External_HT_files:  -1         -1");
}

}  // namespace
}  // namespace qx
