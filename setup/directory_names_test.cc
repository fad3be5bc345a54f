// Tests of the case-blind directory index and its file writing.
#include "setup/directory_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "setup/setup_run.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// Runs the directory index against real files in a fresh temporary directory per test, which is
// removed again afterwards. Tests create their files with touch before building a DirectoryNames,
// because the index reads the directory only in its constructor. The same fixture, under a second
// name, also serves a test of the whole setup run.
class SetupDirectoryNames : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "qx_setup_names_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    // mkdtemp has filled in the pattern in place. dir_ is set only after it succeeds, so TearDown
    // has nothing to remove when it fails.
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void touch(const std::string& name, const std::string& text = "") {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream file(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(SetupDirectoryNames, FindsAnySpellingAndPrefersTheExactOne) {
  // These two names are separate files only on a file system that tells case apart.
  touch("QXCOMP.BAT");
  touch("qxcomp.bat");
  touch("QxMakeGn.Exe");
  DirectoryNames names(dir_);
  EXPECT_TRUE(names.exists("QXMAKEGN.EXE"));
  EXPECT_TRUE(names.exists("qxmakegn.exe"));
  EXPECT_FALSE(names.exists("qxmakegn"));
  EXPECT_EQ("QxMakeGn.Exe", names.spelling_of("QXMAKEGN.EXE"));
  EXPECT_EQ("qxcomp.bat", names.spelling_of("qxcomp.bat"));
  EXPECT_EQ("QXCOMP.BAT", names.spelling_of("QXCOMP.BAT"));
  // Neither spelling matches exactly, so the first in sorted order wins, and capitals sort before
  // small letters.
  EXPECT_EQ("QXCOMP.BAT", names.spelling_of("Qxcomp.Bat"));
  EXPECT_EQ("qxlib.bat", names.spelling_of("qxlib.bat"));
}

TEST_F(SetupDirectoryNames, WritingReplacesTheFileInItsOwnSpelling) {
  // The old text is longer than the new one, so any leftover tail would show in the comparison.
  touch("QXLIBSIN", "a much longer old library list\n");
  DirectoryNames names(dir_);
  ASSERT_TRUE(names.write_file("qxlibsin", "llibce\n"));
  EXPECT_EQ("llibce\n", read("QXLIBSIN"));
  EXPECT_FALSE(fs::exists(dir_ / "qxlibsin"));

  ASSERT_TRUE(names.write_file("qxmakein", "x"));
  EXPECT_TRUE(names.exists("QXMAKEIN"));
  EXPECT_EQ("x", read("qxmakein"));
}

TEST_F(SetupDirectoryNames, AReplacementKeepsThePermissionsAndLeavesNoTemporaryFile) {
  touch("qxcolor.dat", "old colours\n");
  fs::permissions(dir_ / "qxcolor.dat", fs::perms(0640));
  fs::create_directory(dir_ / "qxcomp.bat");  // nothing can be renamed over it
  DirectoryNames names(dir_);
  ASSERT_TRUE(names.write_file("qxcolor.dat", "new colours\n"));
  EXPECT_EQ("new colours\n", read("qxcolor.dat"));
  EXPECT_EQ(fs::perms(0640), fs::status(dir_ / "qxcolor.dat").permissions());
  // The rename onto a directory fails after the temporary file has been made, so the listing below
  // also proves that file was removed.
  EXPECT_FALSE(names.write_file("qxcomp.bat", "text"));
  EXPECT_TRUE(fs::is_directory(dir_ / "qxcomp.bat"));
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"qxcolor.dat", "qxcomp.bat"}));
}

TEST_F(SetupDirectoryNames, MissingDirectoryHoldsNothingAndTakesNothing) {
  DirectoryNames names(dir_ / "absent");
  EXPECT_FALSE(names.exists("qxcolor.dat"));
  EXPECT_FALSE(names.write_file("qxcolor.dat", "text"));
  // A failed write must not add its name to the index.
  EXPECT_FALSE(names.exists("qxcolor.dat"));
}

using SetupRun = SetupDirectoryNames;

TEST_F(SetupRun, EndsWithStatusOneWhenNoColourFileCanBeMade) {
  std::istringstream in("1\n");
  std::ostringstream out;
  EXPECT_EQ(kSetupStatusNoColourFile, run_setup(in, out, dir_ / "absent"));
  const std::string text = out.str();
  const std::string last = "?Cannot create color.dat:Check write protection\n";
  // Keeps the subtraction below from wrapping when the output is shorter than the expected last
  // line.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(last, text.substr(text.size() - last.size()));
}

}  // namespace
}  // namespace qx
