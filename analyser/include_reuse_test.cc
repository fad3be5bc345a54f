// A header scanned again hands over the statements of its earlier reading:
// the model, the documentation's error lines, every message and trace line
// and the memory figures must be those of a scan that reads the file, in
// modules that see the header's conditionals differently, on the main
// thread and on helper threads alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analyser/includes.h"
#include "analyser/preprocessor.h"
#include "analyser/testdata/prep_case.h"

namespace qx::analysis_testing {
namespace {

class IncludeReuseTest : public ReadingWithHeadersTest {
 protected:
  void TearDown() override {
    keep_include_readings(true);
    ReadingWithHeadersTest::TearDown();
  }

  void build_modules() {
    // Guarded, with a macro, a constant made of the module's, a nested
    // include behind which a line comment goes on, and an include missing.
    write_file("guard.h",
               "#ifndef GUARD_H\n#define GUARD_H\n#define TWICE(x) ((x)+(x))\n#define G_VALUE LOCAL\n"
               "#include \"inner.h\" // the rest of the line\n/* a comment\n   over lines */\n"
               "#include \"gone.h\"\n#endif\n");
    // Where WANT_X is not defined the lines are read, and the apostrophe
    // hides the #define and the #endif up to the next one; where it is,
    // they are left out and their statements are seen. The lines before
    // are left out everywhere, apostrophe and all.
    write_file("inner.h",
               "#ifdef NEVER_DEFINED\nit's left out everywhere\n#endif\n#ifndef WANT_X\nthis branch isn't C\n#define SEEN_IN_QUOTE 1\n'\n#endif\n"
               "#undef LOCAL\n#if G_VALUE > 1\n#define HIGH 1\n#else\n#define LOW 1\n#endif\n"
               "#ifdef FROM_LINE\n#define FROM_HEADER FROM_LINE\n#endif\n");
    // Opens a conditional the module closes, and closes one it opened.
    write_file("open.h", "#ifdef OPEN_IT\nint opened_in_header(void) { return 1; }\n");
    write_file("close.h", "#endif\n#define AFTER_CLOSE 1\n");
    // Names the module that includes it.
    write_file("self.h", "#define SELF 1\n#include \"m4.c\"\n");
    const std::vector<std::string> modules = {
        "#define LOCAL 1\n#include \"guard.h\"\n#include \"guard.h\"\nint a(void) { return TWICE(G_VALUE); }\n",
        "#define WANT_X\n#define LOCAL 5\n#include \"guard.h\"\nint b(void) { return a(); }\n",
        "#include \"guard.h\"\n#ifdef HIGH\nint high(void) { return 2; }\n#endif\n",
        "#define OPEN_IT\n#include \"open.h\"\nint inside(void) { return 0; }\n#endif\n"
        "#ifndef OPEN_IT\n#include \"close.h\"\nint c(void) { return AFTER_CLOSE; }\n",
        "#include \"self.h\"\nint d(void) { return SELF; }\n",
        "#include \"open.h\"\nint hidden(void) { return 0; }\n#endif\n#ifdef SELF\n#include \"close.h\"\n"
        "#include \"self.h\"\n#include \"guard.h\"\nint e(void) { return FROM_HEADER; }\n",
        "#define WANT_X 1\n#include \"inner.h\"\n#include \"self.h\"\n",
    };
    for (size_t i = 0; i < modules.size(); ++i) add_module("m" + std::to_string(i) + ".c", modules[i]);
    if (!many_names) return;
    // More constants than a reading thread keeps the names of: the next
    // module starts its table over, and the header's kept statements find
    // their names anew.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "#define MANY_" + std::to_string(i) + " " + std::to_string(i) + "\n";
    write_file("many.h", many);
    for (int i = 0; i < 3; ++i)
      add_module("n" + std::to_string(i) + ".c", "#define MANY_7 seven\n#include \"many.h\"\n#define USE MANY_4999\n");
  }
  bool many_names = false;

  /// Forty modules that begin with the same long header, which includes
  /// another: the helpers that read the first of them begin together.
  void build_modules_sharing_a_header() {
    std::string shared = "#ifndef SHARED_H\n#define SHARED_H\n#include \"nested.h\"\n";
    for (int i = 0; i < 2000; ++i) shared += "#define SHARED_" + std::to_string(i) + " (NESTED + " + std::to_string(i) + ")\n";
    write_file("shared.h", shared + "#endif\n");
    write_file("nested.h", "#define NESTED 1\n");
    for (int i = 0; i < 40; ++i)
      add_module("s" + std::to_string(i) + ".c", "#include \"shared.h\"\nint s" + std::to_string(i) + "(void) { return SHARED_7; }\n");
  }

  struct Run {
    std::string model;
    std::string said;
    int32_t used = 0;
    int32_t peak = 0;
    int32_t handed_again = 0;
    int32_t caught_up = 0;
  };

  Run run(bool reuse, bool apart, int32_t* files_read = nullptr) {
    if (files_read != nullptr)
      build_modules_sharing_a_header();
    else
      build_modules();
    keep_include_readings(reuse);
    allow_reading_apart(apart);
    Mmax_bytes_used = Mbytes_used;
    Mmin_heap = 0xFFFFFFFFu;
    const int32_t handed = include_statements_handed_again();
    const int32_t caught = include_readings_caught_up();
    const int32_t read_before = include_files_read();
    testing::internal::CaptureStdout();
    analyse();
    if (files_read != nullptr) *files_read = include_files_read() - read_before;
    Run r;
    r.said = testing::internal::GetCapturedStdout();
    r.model = describe() + describe_model() + documentation() + trace();
    r.used = Mbytes_used;
    r.peak = Mmax_bytes_used;
    r.handed_again = include_statements_handed_again() - handed;
    r.caught_up = include_readings_caught_up() - caught;
    reset_model();
    std::fclose(Mtrace_file);
    Mtrace_file = std::fopen("trace.trc", "wb");
    return r;
  }
};

TEST_F(IncludeReuseTest, HeadersScannedAgainGiveWhatReadingThemGives) {
  run(false, false);  // the memory figures count from the second run on
  const Run read = run(false, false);
  EXPECT_EQ(read.handed_again, 0);
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "read apart" : "read by the main thread");
    const Run reused = run(true, apart);
    EXPECT_EQ(reused.model, read.model);
    EXPECT_EQ(reused.said, read.said);
    EXPECT_EQ(reused.used, read.used);
    EXPECT_EQ(reused.peak, read.peak);
    // Both ways of going on were taken: kept statements handed over, and a
    // file read again where the apostrophe is seen differently.
    EXPECT_GT(reused.handed_again, 0);
    EXPECT_GT(reused.caught_up, 0);
  }
  // The cases met what they were built to meet.
  for (const char* expected : {"gone.h", "define SEEN_IN_QUOTE", "define HIGH", "define LOW", "the module itself",
                               "define FROM_HEADER = 3"})
    EXPECT_NE(read.model.find(expected), std::string::npos) << expected << read.model;
}

TEST_F(IncludeReuseTest, KeptStatementsFindTheirNamesAfterTheTableStartsOver) {
  many_names = true;
  run(false, false);  // the memory figures count from the second run on
  const Run read = run(false, false);
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "read apart" : "read by the main thread");
    const Run reused = run(true, apart);
    // Compared whole: a report of the differences of texts this long
    // would take minutes.
    EXPECT_TRUE(reused.model == read.model);
    EXPECT_TRUE(reused.said == read.said);
    EXPECT_EQ(reused.used, read.used);
    EXPECT_EQ(reused.peak, read.peak);
    // Helpers may read the header at the same time, none of them before
    // the others; the main thread reads it once.
    if (!apart) {
      EXPECT_GE(reused.handed_again, 10000);
    }
  }
  EXPECT_NE(read.model.find("define USE = 4999"), std::string::npos);
  EXPECT_NE(read.model.find("define MANY_7 = 7"), std::string::npos);
}

// Helpers that meet a header no one has kept yet read it once between them:
// the first reads it, the others wait and hand over its statements.
TEST_F(IncludeReuseTest, HelpersReadAHeaderTheyMeetTogetherOnce) {
  int32_t files_read = 0;
  run(false, false, &files_read);
  const Run read = run(false, false, &files_read);
  EXPECT_EQ(files_read, 80);
  const Run reused = run(true, true, &files_read);
  EXPECT_TRUE(reused.model == read.model);
  EXPECT_TRUE(reused.said == read.said);
  EXPECT_EQ(reused.peak, read.peak);
  EXPECT_EQ(files_read, 2);
  EXPECT_NE(read.model.find("define SHARED_1999 = (1 + 1999)"), std::string::npos);
}

}  // namespace
}  // namespace qx::analysis_testing
