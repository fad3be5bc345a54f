#include "foundation/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/replacement.h"
#include "foundation/testing/file_size_limit.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// This test program answers as a keeper of former files, as the programs
// do: a replacement here starts it again so.
const bool answers_as_keeper = [] {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size(); at = line.find('\0', at) + 1) words.emplace_back(line.c_str() + at);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  keep_former_file_if_asked(static_cast<int>(argv.size()), argv.data());
  return true;
}();

struct Line {
  std::string text;
  int32_t position;
  int16_t too_long;
};

std::vector<Line> read_all(const char* name, int16_t n) {
  std::vector<Line> lines;
  FILE* in = open_read_file(name);
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  int32_t position = -1;
  int16_t too_long = -1;
  while (Mgets(buffer.data(), n, in, &position, &too_long)) lines.push_back({buffer.data(), position, too_long});
  Mgets(nullptr, n, in, nullptr, nullptr);
  finish_input_file(in);
  return lines;
}

TEST(FilesTest, MgetsDeliversLinesWithTruePositions) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, int32_t>> want;
  };
  const Case cases[] = {
      {"crlf, last line unterminated", "ab\r\ncd", {{"ab\n", 4}, {"cd\n", 6}}},
      {"lf, last line unterminated", "ab\ncd", {{"ab\n", 3}, {"cd\n", 5}}},
      {"terminated last line gives a lone newline", "ab\n", {{"ab\n", 3}, {"\n", 3}}},
      {"empty file", "", {{"\n", 0}}},
      {"mixed line ends", "a\r\nb\nc\r\n", {{"a\n", 3}, {"b\n", 5}, {"c\n", 8}, {"\n", 8}}},
      {"lone cr is an ordinary byte", "a\rb\n", {{"a\rb\n", 4}, {"\n", 4}}},
      {"ctrl-z is an ordinary byte", "a\x1a" "b\n", {{"a\x1a" "b\n", 4}, {"\n", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("in.txt", c.bytes);
    std::vector<Line> got = read_all("in.txt", 100);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].first) << i;
      EXPECT_EQ(got[i].position, c.want[i].second) << i;
    }
  }
}

TEST(FilesTest, CrLfSplitAcrossBlocksStaysOneLineEnd) {
  TempDir dir;
  std::string bytes(4999, 'x');
  bytes += "\r\nend\r\n";
  write_file("in.txt", bytes);
  testing::internal::CaptureStdout();
  std::vector<Line> got = read_all("in.txt", 6000);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, std::string(4999, 'x') + "\n");
  EXPECT_EQ(got[0].position, 5001);
  EXPECT_EQ(got[1].text, "end\n");
  EXPECT_EQ(got[1].position, 5006);
}

TEST(FilesTest, OverlongLineComesInPieces) {
  TempDir dir;
  write_file("in.txt", "abcdefgh\r\n");
  TAVscreen_state = 'T';
  testing::internal::CaptureStdout();
  std::vector<Line> got = read_all("in.txt", 5);
  std::string out = testing::internal::GetCapturedStdout();
  TAVscreen_state = 'U';
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].text, "abcde");
  EXPECT_EQ(got[0].too_long, 1);
  EXPECT_EQ(got[0].position, 5);
  EXPECT_EQ(got[1].text, "fgh\n");
  EXPECT_EQ(got[1].too_long, 0);
  EXPECT_EQ(got[1].position, 10);
  EXPECT_NE(out.find("SERIOUS:Line too long to handle abcde"), std::string::npos);
}

TEST(FilesTest, WholeLinesWhateverTheirLength) {
  TempDir dir;
  std::string longline(70000, 'q');
  write_file("in.txt", longline + "\r\nx");
  FILE* in = open_read_file("in.txt");
  std::string line;
  int32_t position = 0;
  ASSERT_EQ(Mgets_whole(&line, in, &position), 1);
  EXPECT_EQ(line, longline + "\n");
  EXPECT_EQ(position, 70002);
  ASSERT_EQ(Mgets_whole(&line, in, &position), 1);
  EXPECT_EQ(line, "x\n");
  EXPECT_EQ(Mgets_whole(&line, in, &position), 0);
  Mgets_whole(nullptr, in, nullptr);
  finish_input_file(in);
}

/// A zero byte ends the data; inside the file (not in its last block) the
/// reader says at which line, and the run goes on.
TEST(FilesTest, ZeroByteEndsTheData) {
  TempDir dir;
  write_file("short.txt", std::string("ab\ncd\0ef\n", 9));
  write_file("in.txt", "ab\ncd\n");
  std::vector<Line> got = read_all("short.txt", 100);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text, "cd\n");
  EXPECT_EQ(Mgets_nul_line(), 2);
  read_all("in.txt", 100);
  EXPECT_EQ(Mgets_nul_line(), 0);

  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line\n";
  big[3002] = '\0';  // in line 601
  write_file("big.txt", big);
  got = read_all("big.txt", 10000);
  ASSERT_EQ(got.size(), 601u);
  EXPECT_EQ(got[600].text, "li\n");
  EXPECT_EQ(Mgets_nul_line(), 601);
}

// Lines read ahead must be the lines Mgets_whole gives from the same offset
// on: the same line ends (a CR before a LF split across the blocks read
// too), the same end at a zero byte or at the end of the file.
TEST(FilesTest, LinesReadAheadAreThoseMgetsGives) {
  TempDir dir;
  std::string mixed;
  for (int i = 0; i < 200; ++i)
    mixed += std::string(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26)) +
             (i % 4 == 0 ? "\r\n" : i % 4 == 1 ? "\r" : "\n");
  const std::pair<const char*, std::string> cases[] = {
      {"plain lines", "ab\ncd\nef\n"},
      {"last line unterminated", "ab\ncd"},
      {"empty file", ""},
      {"crlf and lone cr", "a\r\nb\rc\r\r\nd\r"},
      {"zero byte inside", std::string("ab\ncd\0ef\ngh\n", 12)},
      {"zero byte first", std::string("\0ab\n", 4)},
      {"mixed, long", mixed},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    write_file("in.txt", bytes);
    // Mgets_whole's lines, with the offset after each.
    std::vector<std::string> lines;
    std::vector<int32_t> after;
    FILE* in = open_read_file("in.txt");
    std::string line;
    int32_t position = 0;
    while (Mgets_whole(&line, in, &position)) {
      lines.push_back(line);
      after.push_back(position);
    }
    Mgets_whole(nullptr, in, nullptr);
    const int fd = fileno(in);
    for (size_t from = 0; from < lines.size(); ++from) {
      const int64_t offset = from == 0 ? 0 : after[from - 1];
      for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << "from line " << from << ", blocks of " << block);
        LinesAhead ahead(fd, offset, block);
        std::vector<std::string> got;
        std::string_view next;
        while (ahead.next(&next)) got.emplace_back(next);
        EXPECT_EQ(got, std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(from), lines.end()));
        EXPECT_EQ(ahead.ended_at_zero_byte(), bytes.find('\0') != std::string::npos);
        EXPECT_EQ(ahead.read_error(), 0);
      }
    }
    finish_input_file(in);
  }
  // A taker that leaves early stops the reading.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "a line of the file\n";
  write_file("many.txt", many);
  FILE* in = open_read_file("many.txt");
  {
    LinesAhead ahead(fileno(in), 0, 4096);
    std::string_view first;
    ASSERT_TRUE(ahead.next(&first));
    EXPECT_EQ(first, "a line of the file\n");
  }
  finish_input_file(in);
}

// Mgets_string and Mgets_pass must see the file exactly as Mgets does: the
// same pieces, positions, too-long flags and messages.
TEST(FilesTest, StringAndPassingReadersAgreeWithMgets) {
  TempDir dir;
  setenv("QXNODELAY", "1", 1);  // the too-long messages come many times
  struct Case {
    const char* what;
    std::string bytes;
    int16_t n;
  };
  std::string long_lines;
  for (int i = 0; i < 300; ++i)
    long_lines += std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)) + (i % 3 ? "\n" : "\r\n");
  std::string across_blocks = std::string(4990, 'p') + "\nab\r" + "\ncd\n" + std::string(30, 'q') + "\r\n";
  const Case cases[] = {
      {"lf and crlf lines over several blocks", long_lines, 100},
      {"crlf and a line split by the block end", across_blocks, 100},
      {"lines longer than the piece come in pieces", "abcdefghij\nxy\nabcdefgh\r\n\n12345678\n", 8},
      {"a line one short of the piece", "1234567\n123456\r\n12345678\n", 8},
      {"lone cr and an unterminated last line", "a\rb\nc\r\rd", 50},
      {"final line break", "a\nb\n", 50},
      {"zero byte ends the data", std::string("ab\ncd\0ef\n", 9), 50},
      {"empty file", "", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("in.txt", c.bytes);
    TAVscreen_state = 'T';
    testing::internal::CaptureStdout();
    std::vector<Line> want = read_all("in.txt", c.n);
    std::string want_out = testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    FILE* in = open_read_file("in.txt");
    std::vector<Line> got;
    std::string line;
    int32_t position = -1;
    int16_t too_long = -1;
    while (Mgets_string(&line, c.n, in, &position, &too_long)) got.push_back({line, position, too_long});
    Mgets_string(nullptr, c.n, in, nullptr, nullptr);
    finish_input_file(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want_out);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text) << i;
      EXPECT_EQ(got[i].position, want[i].position) << i;
      EXPECT_EQ(got[i].too_long, want[i].too_long) << i;
    }

    // Passing over the lines up to each line end, and to offsets inside
    // lines, then reading on, gives what Mgets gives after that line; the
    // pass says when the data ends first.
    for (size_t stop = 0; stop < want.size(); stop += 1 + stop / 8) {
      for (int32_t inside : {0, -1}) {
        int32_t until = want[stop].position + inside;
        size_t first = 0;  // the first line whose end reaches until
        while (first < want.size() && want[first].position < until) ++first;
        // Mgets ends with a lone line break that adds nothing; the pass
        // takes such a line for the end of the data.
        bool ends = first == want.size() || (first > 0 && want[first].position == want[first - 1].position) ||
                    (first == 0 && want[0].position == 0);
        testing::internal::CaptureStdout();
        in = open_read_file("in.txt");
        int32_t passed_to = -1;
        int reached = Mgets_pass(c.n, in, &passed_to, until);
        std::vector<Line> after;
        if (reached)
          while (Mgets_string(&line, c.n, in, &position, &too_long)) after.push_back({line, position, too_long});
        Mgets(nullptr, c.n, in, nullptr, nullptr);
        finish_input_file(in);
        testing::internal::GetCapturedStdout();
        SCOPED_TRACE(testing::Message() << "until " << until);
        EXPECT_EQ(reached, ends ? 0 : 1);
        if (!reached || ends) continue;
        EXPECT_EQ(passed_to, want[first].position);
        ASSERT_EQ(after.size(), want.size() - first - 1);
        for (size_t i = 0; i < after.size(); ++i) {
          EXPECT_EQ(after[i].text, want[first + 1 + i].text) << i;
          EXPECT_EQ(after[i].position, want[first + 1 + i].position) << i;
        }
      }
    }
    TAVscreen_state = 'U';
  }
}

TEST(FilesTest, RegistryRefusesDoubleOpensAndWrongCloses) {
  TempDir dir;
  write_file("a.txt", "a\n");
  EXPECT_TERMINATES(
      {
        open_read_file("a.txt");
        open_read_file("a.txt");
      },
      "Termination:Attempt to open a.txt");
  FILE* r = open_read_file("a.txt");
  FILE* w = open_write_file("a.txt");  // reading and writing at once is allowed
  EXPECT_EQ(open_file_count(), 2);
  EXPECT_EQ(is_open_for(r, 'r'), 1);
  EXPECT_EQ(is_open_for(w, 'r'), 0);
  EXPECT_TERMINATES(finish_input_file(w), "Termination:Attempt to close 0x");
  finish_input_file(r);
  finish_output_file(w);
  EXPECT_EQ(open_file_count(), 0);
  EXPECT_TERMINATES(open_read_file("missing.txt"), "Termination:File_error:Unable to open file missing.txt for r");
}

TEST(FilesTest, TwoStreamsCannotShareTheReader) {
  TempDir dir;
  write_file("a.txt", "a\nb\n");
  write_file("b.txt", "c\n");
  EXPECT_TERMINATES(
      {
        FILE* a = open_read_file("a.txt");
        FILE* b = open_read_file("b.txt");
        char line[10];
        Mgets(line, 9, a, nullptr, nullptr);
        Mgets(line, 9, b, nullptr, nullptr);
      },
      "Attempt for two files to use Mgets: using 0x[0-9a-f]+, fin 0x");
}

TEST(FilesTest, MprintfBuffersAndWritesInBlocks) {
  TempDir dir;
  FILE* out = open_write_file("out.txt");
  std::string first(3000, 'a');
  std::string second(3000, 'b');
  Mprintf(out, "%s", first.c_str());
  std::fflush(out);
  EXPECT_EQ(read_file("out.txt"), "");  // only buffered
  Mprintf(out, "%s", second.c_str());
  std::fflush(out);
  EXPECT_EQ(read_file("out.txt"), first);  // the first text went out
  Mprintf(out, nullptr);
  finish_output_file(out);
  EXPECT_EQ(read_file("out.txt"), first + second);

  FILE* lost = open_write_file("lost.txt");
  Mprintf(lost, "discarded");
  Mprintf(nullptr, nullptr);  // frees the buffer with its text
  Mprintf(lost, nullptr);
  finish_output_file(lost);
  EXPECT_EQ(read_file("lost.txt"), "");
}

/// The names in the current directory.
std::vector<std::string> directory_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilesTest, AReplacementHoldsOnlyTheNewTextAndKeepsThePermissions) {
  TempDir dir;
  struct Case {
    const char* what;
    bool existed;
    std::string before;
    std::string written;
  };
  const std::string longer(70000, 'n');
  const Case cases[] = {
      {"no file before", false, "", "new\ntext"},
      {"a longer file before", true, std::string(100000, 'o'), "short"},
      {"a shorter file before", true, "old", longer},
      {"nothing written over a file", true, "old contents", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existed) {
      write_file("doc.ht", c.before);
      std::filesystem::permissions("doc.ht", std::filesystem::perms(0640));
    }
    FILE* out = open_replacement_file("doc.ht", "The documentation file");
    Mputs(out, std::string_view(c.written).substr(0, 4000));
    Mprintf(out, nullptr);
    if (c.written.size() > 4000) std::fwrite(c.written.data() + 4000, 1, c.written.size() - 4000, out);
    EXPECT_EQ(read_file("doc.ht"), c.before);  // untouched until finished
    EXPECT_EQ(finish_output_file(out), 0);
    EXPECT_EQ(read_file("doc.ht"), c.written);
    EXPECT_EQ(directory_names(), std::vector<std::string>{"doc.ht"});
    if (c.existed) {
      EXPECT_EQ(std::filesystem::status("doc.ht").permissions(), std::filesystem::perms(0640));
    }
    EXPECT_EQ(open_file_count(), 0);
    std::remove("doc.ht");
  }
  // Through a symbolic link the file it leads to is replaced; the link stays.
  write_file("real.ht", "old");
  std::filesystem::create_symlink("real.ht", "link.ht");
  FILE* out = open_replacement_file("link.ht", "The documentation file");
  Mputs(out, "new");
  Mprintf(out, nullptr);
  finish_output_file(out);
  EXPECT_TRUE(std::filesystem::is_symlink("link.ht"));
  EXPECT_EQ(read_file("real.ht"), "new");
}

/// The whole-file form: the bytes in place, the permissions and a link kept;
/// a write that fails leaves the file as it was and no temporary file.
TEST(FilesTest, AFileReplacedWithBytes) {
  TempDir dir;
  std::string error;
  write_file("colours.dat", "old");
  std::filesystem::permissions("colours.dat", std::filesystem::perms(0640));
  EXPECT_TRUE(replace_file_with("colours.dat", "new\r\ntext", "The colour file", &error)) << error;
  EXPECT_EQ(read_file("colours.dat"), "new\r\ntext");
  EXPECT_EQ(std::filesystem::status("colours.dat").permissions(), std::filesystem::perms(0640));
  std::filesystem::create_symlink("colours.dat", "link.dat");
  EXPECT_TRUE(replace_file_with("link.dat", "through the link", "The colour file", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink("link.dat"));
  EXPECT_EQ(read_file("colours.dat"), "through the link");
  EXPECT_FALSE(replace_file_with(".", "a folder", "The colour file", &error));
  EXPECT_EXIT(
      {
        testing_support::limit_file_size(8);
        std::string why;
        bool replaced = replace_file_with("colours.dat", "longer than eight bytes", "The colour file", &why);
        std::exit(!replaced && !why.empty() && read_file("colours.dat") == "through the link" &&
                          directory_names() == std::vector<std::string>{"colours.dat", "link.dat"}
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

/// A temporary file that an earlier replacement left behind (its process
/// killed outright) goes with the next replacement of that file; one that a
/// replacement under way still holds stays, as do other files.
TEST(FilesTest, TemporaryFilesLeftByEarlierRunsGoButNotThoseInUse) {
  TempDir dir;
  write_file("doc.ht", "old");
  write_file("doc.ht.qxnewLEFT01", "left behind");
  write_file("doc.ht.qxnewBUSY01", "in use");
  write_file("doc.ht.qxnewtoolong", "not one of them");
  write_file("other.ht.qxnewLEFT02", "another file's");
  const int busy = open("doc.ht.qxnewBUSY01", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  EXPECT_EXIT(
      {
        // Another process: its locks are not this one's.
        std::string error;
        const bool replaced = replace_file_with("doc.ht", "new", "The documentation file", &error);
        std::exit(replaced ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  close(busy);
  EXPECT_EQ(read_file("doc.ht"), "new");
  EXPECT_EQ(directory_names(),
            (std::vector<std::string>{"doc.ht", "doc.ht.qxnewBUSY01", "doc.ht.qxnewtoolong", "other.ht.qxnewLEFT02"}));
}

size_t open_descriptor_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

/// A large former file is held open across the rename and let go of after
/// it: the new text is in place at once, and no descriptor is left behind,
/// whether the replacement is made or fails.
TEST(FilesTest, ALargeFormerFileIsLetGoOf) {
  TempDir dir;
  const std::string before(6 << 20, 'o');
  write_file("doc.ht", before);
  const size_t descriptors = open_descriptor_count();
  std::string error;
  EXPECT_TRUE(replace_file_with("doc.ht", "new", "The documentation file", &error)) << error;
  EXPECT_EQ(read_file("doc.ht"), "new");
  // The former file is let go of soon after.
  for (int i = 0; i < 2000 && open_descriptor_count() != descriptors; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(open_descriptor_count(), descriptors);
  write_file("doc.ht", before);
  EXPECT_EXIT(
      {
        testing_support::limit_file_size(8);
        std::string why;
        const size_t open_before = open_descriptor_count();
        const bool replaced = replace_file_with("doc.ht", "longer than eight bytes", "The documentation file", &why);
        std::exit(!replaced && read_file("doc.ht") == before && open_descriptor_count() == open_before &&
                          directory_names() == std::vector<std::string>{"doc.ht"}
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

/// Whether the open descriptor is of doc.ht of the current folder, with the
/// identity it had (or has, gone by that name): the number of a file freed
/// elsewhere meanwhile may have been given to another.
bool descriptor_of(const std::filesystem::path& fd, const struct stat& file) {
  struct stat st {};
  std::error_code error;
  const std::string name = std::filesystem::read_symlink(fd, error);
  const std::string wanted = (std::filesystem::current_path() / "doc.ht").string();
  return !error && name.compare(0, wanted.size(), wanted) == 0 && stat(fd.c_str(), &st) == 0 &&
         st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

/// The processes other than this one that hold that file open.
std::set<int> others_holding(const struct stat& file) {
  std::set<int> holders;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == getpid()) continue;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error))
      if (descriptor_of(fd.path(), file)) holders.insert(std::stoi(pid));
  }
  return holders;
}

bool held_here(const struct stat& file) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
    if (descriptor_of(fd.path(), file)) return true;
  return false;
}

/// A large former file is held across the rename by a keeper, another
/// process, so that its blocks are not freed in this one: however the
/// replacement ends, and when the process that began it ends first, the
/// keeper lets go of it and the file is gone.
TEST(FilesTest, AKeeperHoldsALargeFormerFileUntilTheReplacementEnds) {
  TempDir dir;
  const std::string before(5 << 20, 'o');
  enum class End { kCompleted, kAbandoned, kProcessEnded };
  for (End end : {End::kCompleted, End::kAbandoned, End::kProcessEnded}) {
    SCOPED_TRACE(static_cast<int>(end));
    write_file("doc.ht", before);
    struct stat former {};
    ASSERT_EQ(stat("doc.ht", &former), 0);
    auto begin_and_check = [&former] {
      int slot = -1;
      const int fd = begin_replacement("doc.ht", "The documentation file", &slot);
      EXPECT_GE(fd, 0);
      EXPECT_FALSE(held_here(former));
      EXPECT_EQ(others_holding(former).size(), 1u);
      EXPECT_TRUE(write_whole(fd, "new", 3));
      EXPECT_EQ(close(fd), 0);
      return slot;
    };
    if (end == End::kProcessEnded) {
      const pid_t child = fork();
      if (child == 0) {
        begin_and_check();
        _exit(testing::Test::HasFailure() ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_EQ(status, 0);
    } else {
      const int slot = begin_and_check();
      if (end == End::kCompleted) {
        EXPECT_EQ(complete_replacement(slot), 0);
      } else {
        abandon_replacement(slot);
      }
    }
    for (int i = 0; i < 5000 && !others_holding(former).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(others_holding(former).empty());
    EXPECT_EQ(read_file("doc.ht"), end == End::kCompleted ? "new" : before);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename() != "doc.ht") std::filesystem::remove(entry.path());
  }
}

/// However the run ends before the replacement is finished, the old file
/// stays byte for byte, the temporary file goes and the closing lines say so.
TEST(FilesTest, ARunThatEndsFirstLeavesTheOldFile) {
  TempDir dir;
  struct Case {
    const char* what;
    bool existed;
    bool by_signal;
    const char* closing;
  };
  const Case cases[] = {
      {"fatal error", true, false,
       "Termination:stop\nThe documentation file doc.ht was not replaced; it stays as it was."},
      {"fatal error, no file before", false, false, "Termination:stop\nThe documentation file doc.ht was not written."},
      {"a fault", true, true, "Termination:Segment violation\nThe documentation file doc.ht was not replaced"},
  };
  const std::string before = "#DOCUMENTATION# HT\nold cards\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("doc.ht");
    if (c.existed) write_file("doc.ht", before);
    EXPECT_TERMINATES(
        {
          TAVscreen_state = 'T';
          Mcatch_signals();
          FILE* out = open_replacement_file("doc.ht", "The documentation file");
          Mputs(out, std::string(20000, 'x'));
          Mprintf(out, nullptr);
          if (c.by_signal) raise(SIGSEGV);
          Mfatal("stop");
        },
        c.closing);
    EXPECT_EQ(directory_names(), c.existed ? std::vector<std::string>{"doc.ht"} : std::vector<std::string>{});
    if (c.existed) {
      EXPECT_EQ(read_file("doc.ht"), before);
    }
  }
}

TEST(FilesTest, AFailedWriteEndsTheRunNamingTheFile) {
  // /dev/full takes nothing: every way a write reaches it fails.
  EXPECT_TERMINATES(
      {
        TAVscreen_state = 'T';
        FILE* out = open_write_file("/dev/full");
        Mputs(out, "text");
        Mprintf(out, nullptr);
        finish_output_file(out);
      },
      "Termination:File_error:Cannot write file /dev/full: No space left on device");
  EXPECT_TERMINATES(
      {
        FILE* out = open_write_file("/dev/full");
        for (int i = 0; i < 20; ++i) Mputs(out, std::string(4000, 'x'));
      },
      "Termination:File_error:Cannot write file /dev/full: No space left on device");
}

TEST(FilesTest, OtherWorkIsDoneWhileAFileIsCommitted) {
  TempDir dir;
  write_file("doc.ht", std::string(5000, 'o'));
  FILE* out = open_replacement_file("doc.ht", "The documentation file");
  Mputs(out, "written");
  Mprintf(out, nullptr);
  bool done = false;
  EXPECT_EQ(finish_output_file_while(out, [&] { done = true; }), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(read_file("doc.ht"), "written");
  EXPECT_EQ(open_file_count(), 0);
}

TEST(FilesTest, BlockAppendCopiesExactByteRanges) {
  TempDir dir;
  write_file("src.txt", "0123\r\n4567\r\n89");
  FILE* out = open_write_file("dst.txt");
  block_append(out, "src.txt", 6, -1);
  block_append(out, "src.txt", 0, 4);
  block_append(out, "src.txt", -1, 4);
  finish_output_file(out);
  EXPECT_EQ(read_file("dst.txt"), "4567\r\n890123");
}

TEST(FilesTest, PathSearchPrefersTheCurrentDirectory) {
  TempDir dir;
  std::filesystem::create_directory("home");
  write_file("home/both.dat", "h");
  write_file("home/only.dat", "h");
  write_file("both.dat", "c");
  setenv("QXKIT", (dir.path() + "/home").c_str(), 1);
  std::string found;
  Mlook_for_path_to("both.dat", &found, nullptr);
  EXPECT_EQ(found, dir.path() + "/both.dat");
  Mlook_for_path_to("only.dat", &found, nullptr);
  EXPECT_EQ(found, dir.path() + "/home/only.dat");
  Mlook_for_path_to("none.dat", &found, nullptr);
  EXPECT_EQ(found, "");
  unsetenv("QXKIT");
  EXPECT_EQ(Mis_full_path("/x"), 1);
  EXPECT_EQ(Mis_full_path("x/y"), 0);
  EXPECT_EQ(Mfile_exists("home"), 0);  // a directory is no file
}

TEST(FilesTest, UnarchiveRunsTheExtractorWithTheRightArchive) {
  TempDir dir;
  // A stand-in extractor that records its arguments.
  write_file("extract.sh", "#!/bin/sh\necho \"$1 $2\" >> calls.txt\n");
  std::filesystem::permissions("extract.sh", std::filesystem::perms::owner_all);
  setenv("QXARC", (dir.path() + "/extract.sh").c_str(), 1);
  write_file("data.cra", "");
  write_file("ht.cra", "");
  try_to_unarchive("qxcolor.dat");
  try_to_unarchive("kelpixg.ht");
  try_to_unarchive("nodot");
  try_to_unarchive("odd name;rm -rf x.ht");
  unsetenv("QXARC");
  EXPECT_EQ(read_file("calls.txt"), "data.cra qxcolor.dat\nht.cra kelpixg.ht\nht.cra odd name;rm -rf x.ht\n");
}

}  // namespace
}  // namespace qx
