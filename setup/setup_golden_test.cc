// Runs every case folder under testdata/: the files of before/ are laid in a
// fresh directory, the answers of input are typed, and the console output,
// the exit status and the whole directory afterwards must equal stdout,
// status and after/ byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/setup_run.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = QX_SETUP_TESTDATA;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

/// Every regular file below `dir` by its relative path; none when `dir`
/// does not exist (git keeps no empty folder).
std::map<std::string, std::string> read_tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), dir).generic_string()] =
          read_file(entry.path());
    }
  }
  return files;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(kTestData, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && name.size() > 2 &&
        name.compare(name.size() - 2, 2, ".d") == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// A private directory for one run, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (fs::temp_directory_path() / "qx_setup_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class SetupGolden : public testing::TestWithParam<std::string> {};

TEST_P(SetupGolden, MatchesExpectedOutputAndFiles) {
  const fs::path case_dir = kTestData / GetParam();
  ScratchDir work;
  ASSERT_FALSE(work.path().empty());
  if (fs::exists(case_dir / "before")) {
    fs::copy(case_dir / "before", work.path(), fs::copy_options::recursive);
  }

  std::istringstream in(read_file(case_dir / "input"));
  std::ostringstream out;
  int status = run_setup(in, out, work.path());

  EXPECT_EQ(std::to_string(status) + "\n", read_file(case_dir / "status"));
  const std::string want_stdout = read_file(case_dir / "stdout");
  EXPECT_EQ(want_stdout, out.str());

  const std::map<std::string, std::string> want = read_tree(case_dir / "after");
  const std::map<std::string, std::string> got = read_tree(work.path());
  std::vector<std::string> want_names, got_names;
  for (const auto& [name, text] : want) want_names.push_back(name);
  for (const auto& [name, text] : got) got_names.push_back(name);
  EXPECT_EQ(want_names, got_names);
  for (const auto& [name, text] : want) {
    auto found = got.find(name);
    if (found != got.end()) {
      EXPECT_EQ(text, found->second) << "file " << name;
    }
  }

  // A mismatch leaves what the run produced beside the expected files.
  std::error_code ec;
  fs::remove(case_dir / "stdout.actual", ec);
  fs::remove_all(case_dir / "after.actual", ec);
  if (out.str() != want_stdout || got != want) {
    write_text(case_dir / "stdout.actual", out.str());
    fs::copy(work.path(), case_dir / "after.actual",
             fs::copy_options::recursive, ec);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupGolden, testing::ValuesIn(case_names()),
    [](const testing::TestParamInfo<std::string>& info) {
      std::string name = info.param.substr(0, info.param.size() - 2);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(SetupGoldenCases, AreFound) { EXPECT_FALSE(case_names().empty()); }

// The generic menu entry must give exactly the Microsoft files; only the
// advice on the console differs.
TEST(SetupGoldenCases, GenericEntryWritesTheMicrosoftFiles) {
  const fs::path microsoft = kTestData / "compiler-microsoft.d";
  const fs::path generic = kTestData / "compiler-generic.d";
  EXPECT_EQ(read_file(microsoft / "input").substr(0, 2),
            read_file(generic / "input").substr(0, 2));
  for (const char* name :
       {"qxcomp.bat", "qxlib.bat", "qxlink.bat", "qxmakein", "qxlibsin"}) {
    SCOPED_TRACE(name);
    std::string text = read_file(microsoft / "after" / name);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, read_file(generic / "after" / name));
  }
  EXPECT_NE(read_file(microsoft / "stdout"), read_file(generic / "stdout"));
}

}  // namespace
}  // namespace qx
