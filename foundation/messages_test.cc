#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/stop_signals.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

/// Recurses until the stack runs out.
[[gnu::noinline]] int overflow_the_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];  // never: the depth only grows
  return overflow_the_stack(depth + 1) + frame[0];
}

/// Opens a trace file for the test and closes it again.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mtrace_file = std::fopen("test.trc", "wb");
    Mtrace_level = 0;
    TAVscreen_state = 'T';
  }
  void TearDown() override {
    if (Mtrace_file != nullptr) std::fclose(Mtrace_file);
    Mtrace_file = nullptr;
    Mtrace_level = 0;
    TAVscreen_state = 'U';
  }
  std::string trace() {
    std::fflush(Mtrace_file);
    return read_file("test.trc");
  }
  TempDir dir;
};

TEST_F(TraceTest, EntriesCarryTheirPrefixesOnLinesOfTheirOwn) {
  testing::internal::CaptureStdout();
  Mtrace(0, "hidden %d", 1);
  Mtrace(1, "shown %d", 2);
  MDUMP("dump %s", "x");
  Mok("fine");
  Muser("look");
  Mserious("bad");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace(), "\nT:shown 2\nD:dump x\nOK: fine\nUSER: look\nSERIOUS:bad");
  // Text mode: a dot per dump line, then the plain lines.
  EXPECT_EQ(out, ".\nfine\nUSER:look\nSERIOUS:bad");
}

TEST_F(TraceTest, RepeatedInternalDiagnosticsGoQuiet) {
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 5; ++i) Mserious("QX:repeat %d", i);
  Mserious("plain %d", 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nSERIOUS:QX:repeat 1\nSERIOUS:QX:repeat 2\nSERIOUS:QX:repeat 3"
                 "\nUSER:More messages like \"QX:repeat %d\" are written to the trace only\nSERIOUS:plain 1");
  std::string t = trace();
  for (int i = 1; i <= 5; ++i) EXPECT_NE(t.find("\nSERIOUS:QX:repeat " + std::to_string(i)), std::string::npos) << i;
}

/// What a helper thread says while it holds its messages comes out, when
/// given out, as it would have come out said at once: screen, trace and the
/// repeat count of internal diagnostics alike. A fatal error ends the work.
TEST_F(TraceTest, HeldMessagesComeOutAsIfSaidAtOnce) {
  setenv("QXNODELAY", "1", 1);
  auto say = [](const char* tag) {
    Mtick('F');
    Mdisplay_progress("Comments for %s", tag);
    for (int i = 1; i <= 5; ++i) Mserious("QX:held %s %d", tag, i);
    Mserious("plain %s", tag);
    Muser("user %s", tag);
    Mtrace(1, "trace %s", tag);
    MDUMP("dump %s", tag);
    Mdisplay_extra_progress(tag);
    Mtick('x');
  };
  testing::internal::CaptureStdout();
  say("A");
  const std::string direct_out = testing::internal::GetCapturedStdout();
  const std::string direct_trace = trace();

  std::fclose(Mtrace_file);
  Mtrace_file = std::fopen("test.trc", "wb");
  HeldMessages held;
  std::string fatal;
  std::thread helper([&] {
    MessageHold hold(&held);
    say("A");
    try {
      Mfatal("File_error:Unable to open file %s for %c", "gone.c", 'r');
    } catch (const HeldFatal& f) {
      fatal = f.text;
    }
  });
  helper.join();
  EXPECT_FALSE(messages_held());
  testing::internal::CaptureStdout();
  give_out(held);
  const std::string held_out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fatal, "File_error:Unable to open file gone.c for r");
  // The repeat count went on from the direct run: all five are quiet now.
  EXPECT_EQ(held_out.find("SERIOUS:QX:held"), std::string::npos) << held_out;
  std::string expected_out = direct_out;
  for (int i = 1; i <= 3; ++i) {
    const std::string line = "\nSERIOUS:QX:held A " + std::to_string(i);
    expected_out.erase(expected_out.find(line), line.size());
  }
  const std::string note = "\nUSER:More messages like \"QX:held %s %d\" are written to the trace only";
  expected_out.erase(expected_out.find(note), note.size());
  EXPECT_EQ(held_out, expected_out);
  const std::string held_trace = trace();
  for (const char* entry : {"\nT:trace A", "\nD:dump A", "\nSERIOUS:QX:held A 5", "\nUSER: user A"}) {
    EXPECT_NE(direct_trace.find(entry), std::string::npos) << entry;
    EXPECT_NE(held_trace.find(entry), std::string::npos) << entry;
  }
}

/// A signal may end the run while the main thread does a helper's share
/// with its messages held: the way out still speaks, closes and frees.
TEST(MessagesTest, TheWayOutLeavesAHoldBehind) {
  TempDir dir;
  testing_support::write_file("open.txt", "x\n");
  EXPECT_TERMINATES(
      {
        TAVscreen_state = 'T';
        open_read_file("open.txt");
        HeldMessages held;
        MessageHold hold(&held);
        TAVcleanup("Ctl C");
      },
      "Termination:Ctl C");
}

/// A stop signal that comes while the program works ends the run at its
/// next safe point, not inside the work it interrupted; every signal whose
/// default is to end the process does so, with its own closing text.
TEST(MessagesTest, StopSignalsEndTheRunAtASafePoint) {
  setenv("QXNODELAY", "1", 1);
  struct Case {
    int sig;
    const char* text;
  };
  const Case cases[] = {
      {SIGINT, "Ctl C"},          {SIGTERM, "SIGTERM \\?\\?exit"}, {SIGHUP, "Hangup"},
      {SIGQUIT, "Quit"},          {SIGUSR1, "User defined signal 1"}, {SIGPIPE, "Broken pipe"},
      {SIGALRM, "Alarm clock"},   {SIGXFSZ, "File size limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TERMINATES(
        {
          TAVscreen_state = 'T';
          Mcatch_signals();
          raise(c.sig);
          std::printf("work goes on");
          Mtick('x');
          std::printf("never here");
        },
        std::string("work goes on.*Termination:") + c.text + "[^n]*$");
  }
}

/// A wait for a key wakes for a stop signal and ends the run.
TEST(MessagesTest, AStopSignalEndsAWaitForAKey) {
  EXPECT_TERMINATES(
      {
        TAVscreen_state = 'T';
        Mcatch_signals();
        int keys[2];
        if (pipe(keys) != 0) std::_Exit(3);
        dup2(keys[0], STDIN_FILENO);  // the write end stays open: no key comes
        std::thread([] {
          usleep(50000);
          kill(getpid(), SIGTERM);
        }).detach();
        int scan = 0;
        message_console().read_key(&scan);
        std::printf("never here");
      },
      "Termination:SIGTERM \\?\\?exit[^n]*$");
}

/// Faults end the process from the handler, on its own stack: a stack
/// overflow too. A second signal once the way out has begun ends it at once.
TEST(MessagesTest, FaultsAndSecondSignalsEndAtOnce) {
  struct Case {
    const char* what;
    int sig;  // raised; 0 overflows the stack
    const char* text;
  };
  const Case cases[] = {
      {"segment violation", SIGSEGV, "Termination:Segment violation\n$"},
      {"illegal instruction", SIGILL, "Termination:illegal instruction\n$"},
      {"abort", SIGABRT, "Termination:abort\n$"},
      {"bus error", SIGBUS, "Termination:Bus error\n$"},
      {"floating point", SIGFPE, "SERIOUS:Floating point error\nuser raise\n\n\nTermination:floating point\n$"},
      {"stack overflow", 0, "Termination:Segment violation\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TERMINATES(
        {
          TAVscreen_state = 'T';
          Mcatch_signals();
          if (c.sig != 0) raise(c.sig);
          if (c.sig == 0) overflow_the_stack(1);
          std::printf("never here");
        },
        c.text);
  }
  // Ctrl-C, then a hang-up while the way out runs (here: in the program's
  // cleanup hook). A watchdog makes a hang fail the test.
  EXPECT_TERMINATES(
      {
        TAVscreen_state = 'T';
        Mcatch_signals();
        std::thread([] {
          sleep(5);
          std::_Exit(3);
        }).detach();
        set_program_identity("TEST", [](const char*) {
          raise(SIGHUP);
          std::printf("never here");
        });
        raise(SIGINT);
        Mtick('x');
      },
      "Termination:Ctl C.*Termination:Hangup\n$");
}

/// The memory accounting is the main thread's own.
TEST(MessagesTest, HelperThreadsMayNotTakeCountedMemory) {
  std::string fatal;
  std::thread helper([&] {
    HeldMessages held;
    MessageHold hold(&held);
    try {
      TAValloc(16);
    } catch (const HeldFatal& f) {
      fatal = f.text;
    }
  });
  helper.join();
  EXPECT_EQ(fatal, "QX:TAValloc on a helper thread");
}

TEST_F(TraceTest, LevelOneWritesEveryCategory) {
  Mtrace_level = 1;
  Mtrace(0, "now shown");
  EXPECT_EQ(trace(), "\nT:now shown");
}

TEST_F(TraceTest, EmptyFormatsShowNothing) {
  testing::internal::CaptureStdout();
  const char* empty = "";
  Mok(empty);
  Muser(empty);
  Mserious(empty);
  MDUMP("%s", "");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace(), "\nD:");
  EXPECT_EQ(out, ".");
}

TEST_F(TraceTest, FullDiskAbandonsTheTraceAndEnds) {
  std::fclose(Mtrace_file);
  Mtrace_file = std::fopen("/dev/full", "wb");
  ASSERT_NE(Mtrace_file, nullptr);
  std::setvbuf(Mtrace_file, nullptr, _IONBF, 0);
  EXPECT_TERMINATES(Muser("x"), "Termination:Muser:Disk may be full");
  EXPECT_TERMINATES(Mtrace(1, "x"), "Termination:Mtrace:Disk may be full");
}

TEST(MessagesTest, SeriousBeforeTheScreenEndsTheProgram) {
  TAVscreen_state = 'U';
  EXPECT_TERMINATES(Mserious("early %d", 7), "Termination:Searly 7");
}

TEST(MessagesTest, FatalAndCompletionTexts) {
  TAVscreen_state = 'T';
  EXPECT_TERMINATES(Mfatal("broke %s", "here"), "\n\n\nTermination:broke here");
  EXPECT_TERMINATES(TAVcleanup(nullptr), "\n\nCompletion of KELPIX.\n");
  TAVscreen_state = 'U';
}

TEST(MessagesTest, MessageBoxLinesSplitAfterSeventyCharacters) {
  std::string text;
  for (int i = 0; i < 15; ++i) text += "word" + std::to_string(i % 10) + "XXXX ";  // 150 characters
  text = "  \n" + text + " \n ";
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<std::string> lines = split_message_lines(buffer.data());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 79u);  // runs to the first blank after the 71st character
  EXPECT_EQ(lines[0].substr(0, 5), "word0");
  EXPECT_EQ(lines[1].back(), 'X');

  char two[] = "first\nsecond";
  EXPECT_EQ(split_message_lines(two), (std::vector<std::string>{"first", "second"}));
}

TEST(MessagesTest, MessagesOf800CharactersAreRefused) {
  TAVscreen_state = 'T';
  std::string ok(799, 'm');
  testing::internal::CaptureStdout();
  Mshow_message(15, 0, ok.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + ok);
  std::string too_long(800, 'm');
  EXPECT_TERMINATES(Mshow_message(15, 0, too_long.data()), "Termination:message too long");
  TAVscreen_state = 'U';
}

TEST(MessagesTest, PendingListInTextModeIsKept) {
  TAVscreen_state = 'T';
  Madd_pending("one %d", 1);
  const char* empty = "";
  Madd_pending(empty);
  Madd_pending("two");
  testing::internal::CaptureStdout();
  EXPECT_EQ(show_pending(), 1);
  EXPECT_EQ(show_pending(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "...\none 1\ntwo...\none 1\ntwo");  // a dot per dump line
  Mfree_pending();
  EXPECT_EQ(show_pending(), 0);
  TAVscreen_state = 'U';
}

TEST(MessagesTest, MemoryFigureFitsThreeColumns) {
  struct Case {
    uint64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0  "}, {5 * 1024, "5  "}, {999 * 1024, "999"}, {1000 * 1024, "0M"},
      {50ull << 20, "50M"}, {512ull << 20, ".5G"}, {1ull << 30, "1G"}, {(12ull << 30) + 5, "12G"},
      {(99ull << 20) + 1023 * 1024, "99M"}, {100ull << 20, ".0G"}, {(1ull << 30) - 1, ".9G"}, {1ull << 40, "99G"},
      {42 * 1024 + 1023, "42 "},
  };
  for (const Case& c : cases) {
    char out[4];
    memory_figure(c.bytes, out);
    EXPECT_STREQ(out, c.want) << c.bytes;
  }
}

/// Records what the message family asks of the window layer.
class FakeScreen : public MessageScreen {
 public:
  std::vector<std::string> calls;
  void role_colours(int role, int* fg, int* bg) override {
    *fg = role;
    *bg = 1;
  }
  void show_message(int fg, int bg, char* text) override {
    calls.push_back("box " + std::to_string(fg) + "/" + std::to_string(bg) + " " + text);
  }
  bool has_title() override { return true; }
  bool has_status() override { return true; }
  void title_clear() override { calls.push_back("title clear"); }
  void title_write(int column, const char* text, int role) override {
    calls.push_back("title " + std::to_string(column) + " " + std::to_string(role) + " [" + text + "]");
  }
  void status_write(int column, const char* text, int role) override {
    calls.push_back("status " + std::to_string(column) + " " + std::to_string(role) + " [" + text + "]");
  }
  void show_pending_pages(ListCell<char>* lines) override { calls.push_back("pages " + std::to_string(Mlength(lines))); }
  void close_screen() override { calls.push_back("close"); }
  void leave_full_screen() override {}
  void restore_full_screen() override {}
};

TEST(MessagesTest, WindowModeUsesTheLinesAndColumns) {
  FakeScreen screen;
  set_message_screen(&screen);
  TAVscreen_state = 'W';
  Mok("ok");
  Mdisplay_title("Title");
  Mdisplay_error("Err");
  Mdisplay_progress("step %d", 3);
  Mdisplay_extra_progress("extra");
  Mtick('A');
  Madd_pending("p");
  show_pending();
  TAVscreen_state = 'U';
  set_message_screen(nullptr);
  std::vector<std::string> want = {
      "box 8/1 ok",
      "status 76 14 [|]",  // the dump line of Mdisplay_title
      "title clear",
      "title 0 11 [Title]",
      "status 76 14 [/]",
      "title 40 11 [Err]",
      "status 76 14 [-]",
      "status 0 11 [step 3" + std::string(69, ' ') + "]",
      "status 76 14 [\\]",
      "status 30 11 [extra" + std::string(35, ' ') + "]",
      "status 75 14 [A]",
      "status 76 14 [|]",
      "status 76 14 [/]",
      "pages 1",
  };
  // Memory figures appear after allocations; leave them out of the comparison.
  std::vector<std::string> got;
  for (const std::string& c : screen.calls)
    if (c.rfind("status 77", 0) != 0) got.push_back(c);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Mpending, nullptr);
}

}  // namespace
}  // namespace qx
