/*
 * Checks the file, command, function-key and date helpers by their visible results: files on disk,
 * return values, captured standard output and the message of a run that ends. Tests that write
 * files create a TempDir first and then use relative names. Tests that capture standard output set
 * the global TAVscreen_state to 'T' and leave it at 'U', because the tests of one process share
 * it. Two tests also expect open_file_count to be 0 at their end, so a stream left in the registry
 * fails them.
 */
#include "foundation/file_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(FileUtilsTest, DeleteCopyAndRename) {
  TempDir dir;
  write_file("kelpix.trc", "old");
  EXPECT_EQ(Mdelete("kelpix", "trc"), 0);
  EXPECT_FALSE(std::filesystem::exists("kelpix.trc"));
  EXPECT_NE(Mdelete("kelpix", "trc"), 0);  // only dumped, never an error

  // The mixed line ends show that bytes are copied unchanged: a copy that read lines would turn CR
  // LF into LF.
  write_file("a.txt", "line 1\r\nline 2\n");
  Mcopy_file("a.txt", "b.txt");
  EXPECT_EQ(read_file("b.txt"), "line 1\r\nline 2\n");
  Mrename("b.txt", "c.txt");
  EXPECT_FALSE(std::filesystem::exists("b.txt"));
  EXPECT_EQ(read_file("c.txt"), "line 1\r\nline 2\n");
  std::filesystem::create_directory("sub");
  Mrename("c.txt", "sub/d.txt");  // another directory: copied, then deleted
  EXPECT_FALSE(std::filesystem::exists("c.txt"));
  EXPECT_EQ(read_file("sub/d.txt"), "line 1\r\nline 2\n");
  EXPECT_EQ(open_file_count(), 0);
}

TEST(FileUtilsTest, CommandsRunAndFileNamesStayOneWord) {
  TempDir dir;
  TAVscreen_state = 'T';
  testing::internal::CaptureStdout();
  EXPECT_EQ(Msystem("echo hidden", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("hidden"), std::string::npos);
  EXPECT_EQ(Msystem("exit 3", 0), 3);

  // A name made to look like more commands is only ever one argument.
  const char* evil = "my file's \"name\"; touch pwned; $(touch pwned2) `touch pwned3`";
  write_file(evil, "x");
  // The apostrophe would end a plain single-quoted word, and double quotes would still let $( )
  // and backquotes run, so cp finds the file only if shell_quote deals with both.
  std::string command = "cp " + shell_quote(evil) + " copy.txt";
  EXPECT_EQ(Msystem(command.c_str(), 0), 0);
  EXPECT_EQ(read_file("copy.txt"), "x");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
  EXPECT_FALSE(std::filesystem::exists("pwned3"));

  EXPECT_EQ(run_program({"sh", "-c", "exit 4"}), 4);
  // -1 means the program never ran, which sets it apart from an exit status such as the 4 above.
  EXPECT_EQ(run_program({"/no/such/program"}), -1);
  TAVscreen_state = 'U';
}

TEST(FileUtilsTest, CopyExceptLeavesOutOneTable) {
  TempDir dir;
  write_file("data.dat", "*Colour Definition* 1-2-2026\nred 1\n*Other* x\nblue 2\n*Third*\ngreen 3\n");
  FILE* in = open_read_file("data.dat");
  FILE* out = open_write_file("out.dat");
  // Mcopy_except finishes both streams itself: out.dat is read back at once, and no file may
  // remain open. The table left out runs from its marker line up to the next one, here "*Other* x"
  // and "blue 2".
  Mcopy_except(in, out, "Other", '*');
  EXPECT_EQ(read_file("out.dat"), "*Colour Definition* 1-2-2026\nred 1\n*Third*\ngreen 3\n");
  EXPECT_EQ(open_file_count(), 0);
}

// The first zero byte of a file and its line, in a file small enough to be
// searched in one go and in one searched in stretches side by side.
TEST(FileUtilsTest, TheFirstZeroByteIsFoundWithItsLine) {
  TempDir dir;
  constexpr size_t kLine = 64;
  constexpr size_t kNone = SIZE_MAX;
  for (size_t lines : {size_t{100}, size_t{700000}}) {
    std::string text;
    text.reserve(lines * kLine);
    for (size_t i = 0; i < lines; ++i) text += std::string(kLine - 1, 'x') + "\n";
    const size_t size = text.size();
    // Offsets 8388607 and 8388608 lie on both sides of an 8 MiB boundary, and the first overwrites
    // a line feed. The 6400-byte file skips both.
    for (size_t at : {size_t{0}, size_t{5}, size / 3, (size_t{8} << 20) - 1, size_t{8} << 20, size - 2, kNone}) {
      if (at != kNone && at >= size) continue;
      SCOPED_TRACE(testing::Message() << lines << " lines, zero byte at " << at);
      std::string bytes = text;
      if (at != kNone) bytes[at] = '\0';
      // A second, later one never hides the first.
      if (at != kNone && size - 1 > at) bytes[size - 1] = '\0';
      write_file("in.txt", bytes);
      int64_t position = -1;
      int32_t line = -1;
      const bool found = find_nul_byte("in.txt", &position, &line);
      EXPECT_EQ(found, at != kNone);
      if (!found) continue;
      EXPECT_EQ(position, static_cast<int64_t>(at));
      EXPECT_EQ(line, static_cast<int32_t>(at / kLine + 1));
    }
  }
}

TEST(FileUtilsTest, FunctionKeyNames) {
  struct Case {
    const char* name;
    int scan;
  };
  // F1 to F10 give 58 plus their number; case and the whole name must match.
  const Case cases[] = {{"F1", 59}, {"F10", 68}, {"F11", -1}, {"F0", -1}, {"f5", -1}, {"F", -1}, {"F1x", -1}, {"esc", -1}};
  for (const Case& c : cases) EXPECT_EQ(function_key_scan(c.name), c.scan) << c.name;
  TAVscreen_state = 'T';
  testing::internal::CaptureStdout();
  put_function_key("F11");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("SERIOUS:KEY:put_function_key (F11) failed"), std::string::npos);
  TAVscreen_state = 'U';
}

TEST(FileUtilsTest, DateHasMonthDayAndFourDigitYear) {
  char buffer[40];
  Mdate_string(buffer, sizeof buffer);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char want[48];
  std::snprintf(want, sizeof want, "%d-%d-%d, ", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  // Only the date is compared exactly, since the minute may change between the two clock readings;
  // the time is checked by its length.
  EXPECT_EQ(std::string(buffer).substr(0, std::strlen(want)), want);
  EXPECT_EQ(std::strlen(buffer), std::strlen(want) + 5);  // "hh:mm"
}

TEST(FileUtilsTest, FormatErrorEndsTheProgram) {
  // The expected count is passed before the found one, but the message names the found one first.
  EXPECT_TERMINATES(Mformat_error("bad table", "Colours", 20, 19), "Termination:format in Colours got 19 not 20");
}

}  // namespace
}  // namespace qx
