// Modules read on helper threads: the model, the documentation's error
// lines, every message and trace line and the memory figures must be those
// of the modules read one at a time by the main thread, also when memory
// runs short during the run and when a module ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analyser/preprocessor.h"
#include "analyser/testdata/prep_case.h"

namespace qx::analysis_testing {
namespace {

class ReadingApartTest : public ReadingWithHeadersTest {
 protected:
  void SetUp() override {
    ReadingWithHeadersTest::SetUp();
    settings.scan_c_includes = true;
  }

  /// Forty modules with a little of everything the reading does to the
  /// model: constants one after another and conditionals (a header's
  /// defined again), one taken out among them, includes scanned and nested, macros
  /// defined, redefined, excluded and used in later modules, a static function called
  /// from earlier modules before its definition, pointer calls, a window
  /// shift, analysis errors, a missing and a binary module, a constant of
  /// the command line, a loop header written in two branches.
  void build_modules() {
    write_file("common.h",
               "#define COMMON 1\n#define RED 1\n#define GREEN 2\n#define BLUE RED\n#define TWICE(x) ((x)+(x))\n"
               "#define sizeof(t) 8\n"
               "#include \"inner.h\"\n");
    write_file("inner.h", "#ifdef COMMON\n#define INNER 2\n#endif\n#include \"gone.h\"\n");
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(i);
      const std::string name = "m" + n + ".c";
      if (i == 13) {
        add_missing_module(name);
        continue;
      }
      std::string text = "#include \"common.h\"\n#include <stdio.h>\n#define LOCAL_" + n + " " + n + "\n#define NEXT_" +
                         n + " LOCAL_" + n + "\n#define BARE_" + n + "\n";
      if (i % 4 == 1) text += "#undef NEXT_" + n + "\n#define AFTER_" + n + " 1\n";
      text += "#if LOCAL_" + n + " > 20\nint high_" + n + "(void) { return TWICE(" + n + "); }\n#else\n";
      text += "int low_" + n + "(void) { return shared(" + n + ") + INNER; }\n#endif\n";
      if (i % 5 == 0) text += "#undef LOCAL_" + n + "\n#define SQ(a) ((a)*(a))\n";
      if (i % 7 == 3) text += "#define COMMON " + n + "\n";
      if (i == 17) text += "static int shared(int v) { return SQ(v); }\n";
      text += "int f_" + n + "(int (*p)(int))\n{\n  (*p)(" + n + ");\n  return SQ(" + n + ") + shared(1);\n}\n";
      if (i == 21) text += "int broken(void) { {\n";
      if (i == 25) text += "#ifdef FROM_LINE\nint from_line(void) { return FROM_LINE; }\n#endif\n";
      if (i == 26)
        text += "int branches(int n)\n{\n#ifdef A\n  while (n--) {\n#else\n  while (--n) {\n#endif\n"
                "    step(n);\n  }\n  return n;\n}\nint after_branches(void) { return branches(1); }\n";
      if (i == 22) text += "#frobnicate\n/* never closed\n";
      if (i == 30) {
        for (int k = 0; k < 600; ++k) text += "int filler_" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
        text += "int after_shift(void) { return f_29(0); }\n";
      }
      if (i == 35) text = std::string("int x;\n") + '\0' + "binary\n";
      add_module(name, text);
    }
  }

  struct Run {
    std::string model;
    std::string said;
    int32_t used = 0;
    int32_t peak = 0;
    int32_t apart = 0;
  };

  /// Analyses the modules one way and renders all that came of it.
  Run run(bool apart) {
    build_modules();
    allow_reading_apart(apart);
    Mmax_bytes_used = Mbytes_used;
    Mmin_heap = 0xFFFFFFFFu;
    testing::internal::CaptureStdout();
    analyse();
    Run r;
    r.said = testing::internal::GetCapturedStdout();
    r.model = describe() + describe_model() + trace();
    r.used = Mbytes_used;
    r.peak = Mmax_bytes_used;
    r.apart = modules_read_apart();
    reset_model();
    std::fclose(Mtrace_file);
    Mtrace_file = std::fopen("trace.trc", "wb");
    return r;
  }

  static void expect_same(const Run& alone, const Run& apart) {
    EXPECT_EQ(apart.model, alone.model);
    EXPECT_EQ(apart.said, alone.said);
    EXPECT_EQ(apart.used, alone.used);
    EXPECT_EQ(apart.peak, alone.peak);
  }

  static bool cores_to_spare() { return std::thread::hardware_concurrency() > 1; }
};

TEST_F(ReadingApartTest, HelpersGiveWhatTheMainThreadGives) {
  run(false);  // the memory figures count from the second run on
  Run alone = run(false);
  Run apart = run(true);
  EXPECT_EQ(alone.apart, 0);
  if (cores_to_spare()) {
    EXPECT_GT(apart.apart, 0);
  }
  expect_same(alone, apart);
  // The run met what it was built to meet.
  for (const char* expected :
       {"static shared of m17.c: callers in other modules moved", "Cannot find module m13.c", "not a text file",
        "Unknown preproc. st. frobnicate", "Unterminated comments after m22.c", "{} are unbalanced by 2 in module m21.c",
        "scanning include file inner.h", "include gone.h NOT_FOUND", "window 2 of m30.c",
        "Need environment variable QXCINCLUDE", "macro SQ(a) in m0.c", "macro SQ defined again in m5.c",
        "defined after_shift in m30.c", "defined from_line in m25.c", "defined after_branches in m26.c",
        "macro sizeof is in the excluded list, ignoring"})
    EXPECT_NE((alone.model + alone.said).find(expected), std::string::npos) << expected;
}

// Untraced, nothing is said between constants defined one after another,
// and a helper hands them over as one chain of records.
TEST_F(ReadingApartTest, HelpersGiveWhatTheMainThreadGivesUntraced) {
  trace_flags.preprocessor = 0;
  run(false);
  Run alone = run(false);
  Run apart = run(true);
  expect_same(alone, apart);
  // Oldest first: one taken out of a chain at its head and in its midst.
  for (const char* expected :
       {"  define RED = 1\n  define GREEN = 2\n  define BLUE = 1\n  define INNER = 2\n  define LOCAL_2 = 2\n"
        "  define NEXT_2 = 2\n  define BARE_2\n",
        "  define INNER = 2\n  define NEXT_0 = 0\n  define BARE_0\n",
        "  define INNER = 2\n  define LOCAL_9 = 9\n  define BARE_9\n  define AFTER_9 = 1\n"})
    EXPECT_NE(alone.model.find(expected), std::string::npos) << expected;
}

TEST_F(ReadingApartTest, HelpersGiveWhatTheMainThreadGivesWhenEveryBranchIsRead) {
  settings.analyse_all_code = true;
  run(false);
  Run alone = run(false);
  Run apart = run(true);
  expect_same(alone, apart);
  for (const char* expected : {"defined after_branches in m26.c", "defined high_30 in m30.c", "defined low_30 in m30.c"})
    EXPECT_NE(alone.model.find(expected), std::string::npos) << expected;
}

// Memory that runs short during the run: the main thread reads the rest
// itself before a low-memory rule could apply to a module read apart, so
// the constants dropped and every figure stay those of the modules read
// one at a time.
TEST_F(ReadingApartTest, MemoryRunningShortGivesWhatTheMainThreadGives) {
  run(false);
  const int32_t before = Mbytes_used;
  Run full = run(false);
  const int32_t growth = full.peak - before;
  ASSERT_GT(growth, 0);
  const uint64_t margin = 2 * static_cast<uint64_t>(kDefineHeapReserve) + kModuleHeapReserve;
  // Budgets from far from short, through the main thread taking over on
  // the way, to constants dropped.
  std::vector<uint64_t> budgets;
  for (uint64_t above = 450000; above >= 200000; above -= 25000) budgets.push_back(before + margin + above);
  budgets.push_back(before + growth + kModuleHeapReserve / 2);
  budgets.push_back(before + growth + 8000);
  bool taken_over = false;
  bool dropped = false;
  for (uint64_t budget : budgets) {
    SCOPED_TRACE("budget " + std::to_string(budget - before) + " above the start");
    set_heap_budget(budget);
    Run alone = run(false);
    Run apart = run(true);
    set_heap_budget(0);
    expect_same(alone, apart);
    if (apart.apart > 0 && apart.apart < 38) taken_over = true;
    if (alone.model.find("dropped: short of memory") != std::string::npos) dropped = true;
  }
  EXPECT_TRUE(dropped) << "no budget dropped constants";
  if (cores_to_spare()) {
    EXPECT_TRUE(taken_over) << "no budget made the main thread take over";
  }
}

// A module that ends the run ends it where the main thread would: after
// everything the modules before it said, with its own fatal message.
TEST_F(ReadingApartTest, AFatalErrorInAModuleReadApartEndsTheRunInItsPlace) {
  build_modules();
  std::string deep = "int before_deep(void) { return 0; }\n";
  for (int k = 0; k < 11; ++k) deep += "#ifdef COMMON\n";
  add_module("deep.c", deep);
  add_module("after.c", "int never(void) { return 0; }\n");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        analyse();
      },
      ::testing::ExitedWithCode(1),
      "Cannot find module m13.c.*Error m35.c.*Termination:QX:if stack is too deep file deep.c,line 12");
}

}  // namespace
}  // namespace qx::analysis_testing
