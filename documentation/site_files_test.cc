/*
 * Checks SiteFiles against a real folder on disk: pages go in through begin and write, or through
 * write_apart and add_written, and commit or abandon then decides what the folder holds. Most
 * tests first put down a former site with write_site, run a second one over it, and compare both
 * the contents and the full set of names, so a leftover temporary file shows up as an extra name.
 * Each test makes its own TempDir first, and relative paths such as "site" must lie in that
 * folder, since the links are built from dir.path() but checked by relative name.
 */
#include "documentation/site_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/testing/temp_dir.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Runs one whole site from open to commit. Each page holds the text followed by its own name, so
// mixed-up pages would be noticed. The set hands the pages over in sorted order, and no end() is
// needed between them because begin ends the page before.
bool write_site(const std::string& folder, const std::set<std::string>& pages, const std::string& text,
                std::string* error) {
  SiteFiles files;
  if (!files.open(folder, error)) return false;
  for (const std::string& page : pages) {
    files.begin(page);
    files.write(text + page);
  }
  return files.commit(error);
}

TEST(SiteFilesTest, ANewSiteReplacesItsOwnPagesAndLeavesOtherFilesAlone) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_site("site", {"index.html", "old.html"}, "one ", &error)) << error;
  write_file("site/notes.txt", "mine");
  ASSERT_TRUE(write_site("site", {"index.html", "new.html"}, "two ", &error)) << error;
  EXPECT_EQ(read_file("site/index.html"), "two index.html");
  EXPECT_EQ(read_file("site/new.html"), "two new.html");
  EXPECT_FALSE(fs::exists("site/old.html"));  // the former site's page it no longer has
  EXPECT_EQ(read_file("site/notes.txt"), "mine");
  EXPECT_EQ(names_in("site"), (std::set<std::string>{".kelpix-site", "index.html", "new.html", "notes.txt"}));
}

TEST(SiteFilesTest, PagesWrittenApartAreKeptWhereTheFolderHoldsThemAsTheyAre) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_site("site", {"same.html", "changed.html", "longer.html"}, "one ", &error)) << error;
  fs::create_symlink(dir.path() + "/elsewhere", "site/linked.html");
  write_file("elsewhere", "two linked.html");
  // Uses lstat so that a link would give its own inode, not its target's. An unchanged inode means
  // the file was left alone; a page renamed into place brings a new one.
  auto inode = [](const std::string& path) {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_ino;
  };
  const auto same_before = inode("site/same.html");
  const auto changed_before = inode("site/changed.html");
  SiteFiles files;
  ASSERT_TRUE(files.open("site", &error)) << error;
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  };
  // Each case defeats a shortcut in the comparison: "one changeD.html" has the same 16 bytes of
  // length as the old page, "longer.html" begins with all the old bytes, and the target of
  // "linked.html" holds exactly the new text.
  const Case cases[] = {
      {"same.html", "one same.html", true},
      {"changed.html", "one changeD.html", false},
      {"longer.html", "one longer.html and more", false},
      {"linked.html", "two linked.html", false},  // a link is never taken for the page
      {"new.html", "new", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check passes only if write_apart sets
    // it.
    bool kept = !c.kept;
    EXPECT_EQ(files.write_apart(c.name, c.text, &kept), "") << c.name;
    EXPECT_EQ(kept, c.kept) << c.name;
    files.add_written(c.name, static_cast<int64_t>(c.text.size()), "", kept);
  }
  ASSERT_TRUE(files.commit(&error)) << error;
  for (const Case& c : cases) EXPECT_EQ(read_file(std::string("site/") + c.name), c.text) << c.name;
  EXPECT_EQ(inode("site/same.html"), same_before);
  EXPECT_NE(inode("site/changed.html"), changed_before);
  EXPECT_FALSE(fs::is_symlink("site/linked.html"));
  EXPECT_EQ(read_file("elsewhere"), "two linked.html");
  EXPECT_EQ(names_in("site"),
            (std::set<std::string>{".kelpix-site", "same.html", "changed.html", "longer.html", "linked.html", "new.html"}));
}

TEST(SiteFilesTest, ListingNamesOutsideTheSiteAreNeverRemoved) {
  TempDir dir;
  write_file("precious", "keep");
  fs::create_directory("site");
  fs::create_directory("site/sub");
  write_file("site/sub/x", "keep");
  // The first three names break the rule of is_site_file_name, by a slash or a leading dot. "sub"
  // satisfies it but is a folder, whose file must survive too.
  write_file("site/.kelpix-site", "../precious\nsub/x\n.kelpix-site\nsub\n");
  std::string error;
  ASSERT_TRUE(write_site("site", {"index.html"}, "", &error)) << error;
  EXPECT_EQ(read_file("precious"), "keep");
  EXPECT_EQ(read_file("site/sub/x"), "keep");
}

TEST(SiteFilesTest, AnAbandonedSiteLeavesTheFormerOneWhole) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_site("site", {"index.html"}, "one ", &error)) << error;
  {
    SiteFiles files;
    ASSERT_TRUE(files.open("site", &error));
    files.begin("index.html");
    files.write("half");
    // The page is still open here, and the destructor also runs before the checks below.
    files.abandon();
  }
  EXPECT_EQ(read_file("site/index.html"), "one index.html");
  EXPECT_EQ(names_in("site"), (std::set<std::string>{".kelpix-site", "index.html"}));
}

TEST(SiteFilesTest, LeftTemporariesGoAndALinkInTheirPlaceIsNotFollowed) {
  TempDir dir;
  fs::create_directory("site");
  write_file("target", "untouched");
  write_file("site/.kelpix-new-stale.html", "left by a stopped run");
  fs::create_symlink(dir.path() + "/target", "site/.kelpix-new-planted");
  SiteFiles files;
  std::string error;
  ASSERT_TRUE(files.open("site", &error)) << error;
  EXPECT_TRUE(names_in("site").empty());
  // Planted after open has cleared the temporaries, so only the way begin creates its file can
  // keep "page" out of the target.
  fs::create_symlink(dir.path() + "/target", "site/.kelpix-new-index.html");
  files.begin("index.html");
  files.write("page");
  ASSERT_TRUE(files.commit(&error)) << error;
  EXPECT_EQ(read_file("target"), "untouched");
  EXPECT_EQ(read_file("site/index.html"), "page");
}

TEST(SiteFilesTest, AWriteThatFailsKeepsTheFormerSiteAndSaysWhichFile) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_site("site", {"index.html", "page.html"}, "one ", &error)) << error;
  // A file size limit stands in for a full disk: the writes fail part way.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  // Only the soft limit is lowered, so it can be raised again. With SIGXFSZ ignored, a write past
  // 1000 bytes returns an error instead of ending the process; each page needs over 5000.
  rlimit limit = before;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool ok = write_site("site", {"index.html", "page.html"}, std::string(5000, 'x'), &error);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(ok);
  // Both pages are too long, but index.html sorts first and the first failure is the one reported.
  EXPECT_NE(error.find("cannot write site/index.html"), std::string::npos) << error;
  EXPECT_EQ(read_file("site/index.html"), "one index.html");
  EXPECT_EQ(read_file("site/page.html"), "one page.html");
  EXPECT_EQ(names_in("site"), (std::set<std::string>{".kelpix-site", "index.html", "page.html"}));
}

TEST(SiteFilesTest, TheFolderIsMadeWithItsParentsButNeverOverAFile) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_site("a/b/site/", {"index.html"}, "", &error)) << error;
  EXPECT_TRUE(fs::exists("a/b/site/index.html"));
  write_file("plain", "");
  SiteFiles files;
  EXPECT_FALSE(files.open("plain", &error));
  EXPECT_EQ(error, "plain is not a folder");
}

TEST(SiteFilesTest, SiteFileNames) {
  for (const char* good : {"index.html", "m-main.c~2.html", "search-_.js"}) EXPECT_TRUE(is_site_file_name(good));
  for (const char* bad : {"", ".", "..", "../x", "a/b", ".kelpix-site", "a b"}) EXPECT_FALSE(is_site_file_name(bad));
}

}  // namespace
}  // namespace qx
