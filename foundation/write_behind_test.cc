// Tests of writing behind: every text lands in order after what the file
// held, the file's offset follows, no blocks set aside ahead are left past
// the file's end, a failure stops the writing and is told, and a closed
// descriptor never lets the texts go to another file.
#include "foundation/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "foundation/testing/temp_dir.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

TEST(WriteBehindTest, TextsLandInOrderAfterWhatTheFileHeld) {
  TempDir dir;
  // Bounds below, at and above the size of single texts.
  for (size_t most_waiting : {1u, 5000u, 1u << 20}) {
    SCOPED_TRACE(most_waiting);
    int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "head\n", 5), 5);
    std::string expected = "head\n";
    {
      WriteBehind behind(fd, most_waiting, 4096);
      for (int i = 0; i < 2000; ++i) {
        std::string text(static_cast<size_t>(i % 97) * 31, static_cast<char>('a' + i % 26));
        text += std::to_string(i) + "\n";
        expected += text;
        if (i % 2 == 0) {
          ASSERT_TRUE(behind.give(std::string_view(text)));
        } else {
          ASSERT_TRUE(behind.give(std::move(text)));
        }
      }
      ASSERT_TRUE(behind.give(std::string_view()));
      EXPECT_EQ(behind.finish(), 0);
      EXPECT_EQ(behind.finish(), 0);
    }
    // The descriptor given stands at the end of what was written.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
    close(fd);
    EXPECT_EQ(read_file("out.txt"), expected);
  }
}

TEST(WriteBehindTest, NoBlocksSetAsideAheadAreLeftPastTheEnd) {
  TempDir dir;
  int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    // Megabytes of texts, which the file system may be asked to set blocks
    // aside for some megabytes ahead.
    WriteBehind behind(fd, 1u << 20, 1u << 20);
    for (int i = 0; i < 60; ++i) {
      std::string text(100000 + i, static_cast<char>('a' + i % 26));
      expected += text;
      ASSERT_TRUE(behind.give(std::move(text)));
    }
    EXPECT_EQ(behind.finish(), 0);
  }
  // The file goes on after the texts, as the documentation's end does.
  ASSERT_EQ(write(fd, "tail\n", 5), 5);
  expected += "tail\n";
  ASSERT_EQ(fsync(fd), 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(read_file("out.txt"), expected);
  // The file takes the blocks its bytes fill, and none past them.
  EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + 64 * 1024);
}

TEST(WriteBehindTest, AFailedWriteIsToldAndNothingAfterItIsWritten) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  WriteBehind behind(fd, 64, 4096);
  bool refused = false;
  // The failure shows at a later give, or at the end at the latest.
  for (int i = 0; i < 10000 && !refused; ++i) refused = !behind.give(std::string(100, 'x'));
  EXPECT_EQ(behind.finish(), ENOSPC);
  EXPECT_FALSE(behind.give(std::string_view("more")));
  close(fd);
}

TEST(WriteBehindTest, ClosingTheDescriptorNeverSendsTheTextsToAnotherFile) {
  TempDir dir;
  // A pipe nobody reads yet holds the writing up while the descriptor is
  // closed and its number taken by the next file opened.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string expected;
  WriteBehind behind(ends[1], 1u << 20, 1u << 20);
  for (int i = 0; i < 20; ++i) {
    std::string text(10000, static_cast<char>('a' + i % 26));
    expected += text;
    ASSERT_TRUE(behind.give(std::move(text)));
  }
  close(ends[1]);
  int other = open("other.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(other, ends[1]);
  std::string got;
  std::thread reader([&got, in = ends[0]] {
    char buffer[4096];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_EQ(behind.finish(), 0);
  reader.join();
  close(ends[0]);
  close(other);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(read_file("other.txt"), "");
}

}  // namespace
}  // namespace qx
