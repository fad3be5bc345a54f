// Tests of include files: the golden cases of include lists and scans, block
// borders that fall inside two-character marks, true positions on both line
// ends, long chains of nested includes and headers left inside comments.
#include "analyser/includes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analyser/preprocessor.h"
#include "analyser/testdata/prep_case.h"
#include "foundation/files.h"

namespace qx {
namespace {

using analysis_testing::PrepCaseTest;
using analysis_testing::to_crlf;
using testing_support::write_file;

// Runs the analyser on small modules and headers and checks the records it leaves behind. The
// golden tests hand a case file to run_case; the others write headers, name them in a module given
// to add_module, call analyse() and read the model. Loops that reuse file names end a round with
// reset_model(), so that the next one starts from its own records.
class IncludeGolden : public PrepCaseTest {};

TEST_F(IncludeGolden, ScannedOncePerModule) { run_case("prep-include-once-per-module.d"); }
TEST_F(IncludeGolden, FaultyAndMissingIncludesAreRecorded) { run_case("prep-include-errors.d"); }
TEST_F(IncludeGolden, SeenWhileSkippingThenScanned) { run_case("prep-include-status.d"); }
TEST_F(IncludeGolden, HeadersIncludingThemselvesEnd) { run_case("prep-self-include.d"); }
TEST_F(IncludeGolden, QuotedNamesFoundBesideTheIncludingFile) { run_case("prep-include-beside-including-file.d"); }

class IncludeTest : public PrepCaseTest {
 protected:
  // The base set-up runs first, so that nothing it does to the settings can undo this one.
  void SetUp() override {
    PrepCaseTest::SetUp();
    settings.scan_quoted_includes = true;
  }

  // Flattens the constants in list order, so that one string comparison checks names, values,
  // order and absence; a null value leaves just the name.
  static std::string define_list(const ModuleRecord* m) {
    std::string out;
    for (const DefineRecord* d = m->defines; d != nullptr; d = d->next)
      out += std::string(d->name) + (d->value != nullptr ? std::string("=") + d->value : "") + ";";
    return out;
  }
};

TEST_F(IncludeTest, MarksAcrossBlockBordersAreSeen) {
  // The first block processes the initial blank and the file's first 3998
  // characters; the one at offset 3998 is carried into the next block.
  constexpr size_t kLastProcessed = kIncludeBlock - 3;
  struct Case {
    const char* what;
    const char* opening;  // text before the padding
    const char* before;   // text right before the mark
    const char* mark;     // begins at the last processed character
    const char* rest;
    const char* defines;
  };
  // HIDDEN must be missing from the first result. In the continued statement the backslash and
  // line end vanish but the blanks on both sides stay, hence the two blanks before the plus.
  const Case cases[] = {
      {"comment start", "", "", "/*", "\n#define HIDDEN 1\n*/\n", "AFTER=1;"},
      {"comment end", "/*\n", "", "*/", "\n", "AFTER=1;"},
      {"line comment", "", "", "// don't\n", "", "AFTER=1;"},
      {"continued statement", "", "#define LONGDEF 1 ", "\\\n", " + 2\n", "LONGDEF=1  + 2;AFTER=1;"},
      {"escaped quote", "", "x = \"ab", "\\\"", "\";\n", "AFTER=1;"},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (crlf ? " CR LF" : " LF"));
      std::string text = c.opening;
      const size_t before = std::strlen(c.before);
      while (text.size() + before < kLastProcessed - 40) text += "padding padding padding\n";
      // A padding line has 24 characters, so the loop leaves 17 to 40 to fill: 16 to 39 x and a
      // line end. The mark then starts exactly at kLastProcessed, and its second character is the
      // one carried into the next block.
      text += std::string(kLastProcessed - text.size() - before - 1, 'x') + "\n" + c.before;
      ASSERT_EQ(text.size(), kLastProcessed);
      text += std::string(c.mark) + c.rest + "#define AFTER 1\n#define AT(x) x\n";
      std::string stored = crlf ? to_crlf(text) : text;
      write_file("border.h", stored);
      ModuleRecord* m = add_module("m.c", "#include \"border.h\"\nint f(void) { return AT(1); }\n");
      analyse();
      EXPECT_EQ(define_list(m), c.defines);
      EXPECT_EQ(errors(), std::vector<std::string>{});
      FunctionRecord* at = find_macro("AT");
      ASSERT_NE(at, nullptr);
      // Searched in the stored bytes, so that added carriage returns count. The line number comes
      // from the LF text, where the define of AT is the last line and the count of line ends
      // equals its number.
      EXPECT_EQ(at->filepos, static_cast<int32_t>(stored.find("#define AT")));
      EXPECT_EQ(at->atline, static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')));
      reset_model();
    }
  }
}

TEST_F(IncludeTest, StringsCommentsAndLineStartsDecideWhatIsAStatement) {
  struct Case {
    const char* header;
    const char* defines;
  };
  // An apostrophe in live code opens a literal: the one in "it's read" swallows the define of J up
  // to the lone apostrophe, while those in comments or under #if 0 swallow nothing. Comments nest,
  // so the first end mark closes only the inner one and N stays hidden. Blanks and tabs may
  // precede a statement, but not code or even a closed comment.
  const Case cases[] = {
      {"char *s = \"/* no comment\";\n#define A 1\n", "A=1;"},
      {"char c = '\"';\n#define B 2\n", "B=2;"},
      {"char *s = \"a\\\"b /*\";\n#define C 3\n", "C=3;"},
      {"/* it's */\n#define D 4\n", "D=4;"},
      {"// \"open\n#define E 5\n", "E=5;"},
      {"x = 1; #define F 6\n", ""},
      {"\t  #define G 7\n", "G=7;"},
      {"/* c */ #define H 8\n", ""},
      {"#if 0\nit's left out\n#endif\n#define I 9\n", "I=9;"},
      {"it's read\n#define J 10\n'\n#define K 11\n", "K=11;"},
      {"/* a\n#define L 12\n*/ x\n#define M 13\n", "M=13;"},
      {"/* a /* nested */\n#define N 14\n*/\n#define O 15\n", "O=15;"},
      {"char c = '\\'';\n#define P 16\n", "P=16;"},
  };
  // Conditionals decide, so that left-out lines are lexed as such.
  settings.analyse_all_code = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    write_file("lexed.h", c.header);
    ModuleRecord* m = add_module("m.c", "#include \"lexed.h\"\nint f(void) { return 0; }\n");
    analyse();
    EXPECT_EQ(define_list(m), c.defines);
    reset_model();
  }
}

TEST_F(IncludeTest, LongChainOfNestedIncludesIsScannedWithTwoFilesOpen) {
  // Each link names the next one before a line comment, so the state saved
  // for that comment waits until the next file has been scanned.
  constexpr int kLinks = 1500;
  for (int i = 0; i < kLinks; ++i) {
    std::string next = i + 1 < kLinks ? "#include \"h" + std::to_string(i + 1) + ".h\" // next\n" : "";
    write_file("h" + std::to_string(i) + ".h", next + "#define D" + std::to_string(i) + " " + std::to_string(i) + "\n");
  }
  ModuleRecord* m = add_module("m.c", "#include \"h0.h\"\nint f(void) { return 0; }\n");
  analyse();
  EXPECT_EQ(errors(), std::vector<std::string>{});
  int included = 0;
  // Nested includes are listed in the module's own record: h0.h and the 1499 reached through it
  // make 1500.
  for (const IncludeRecord* r = m->includes; r != nullptr; r = r->next) included += r->status == INCLUDED;
  EXPECT_EQ(included, kLinks);
  int defined = 0;
  for (const DefineRecord* d = m->defines; d != nullptr; d = d->next) ++defined;
  EXPECT_EQ(defined, kLinks);
  // The counts must be back at zero: a level, state or file left behind at each link would add up
  // over the chain.
  EXPECT_EQ(include_nesting, 0);
  EXPECT_EQ(state_stack_depth(), 0);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(IncludeTest, HeadersEndingInsideCommentsGiveBackTheirStates) {
  std::string module;
  for (int i = 0; i < 12; ++i) {
    std::string name = "c" + std::to_string(i) + ".h";
    write_file(name, "#define C" + std::to_string(i) + "\n/* never closed\n");
    module += "#include \"" + name + "\"\n";
  }
  module += "/* a */ int f(void) { return 0; }\n";
  ModuleRecord* m = add_module("m.c", module);
  analyse();
  std::vector<std::string> e = errors();
  ASSERT_EQ(e.size(), 12u);
  EXPECT_EQ(e[0], "Unbalanced scan of c0.h:state 4, skip 0");
  // Finding f shows that the comment left open in c11.h does not run on into the module.
  EXPECT_NE(function_in("f", m), nullptr);
  EXPECT_EQ(state_stack_depth(), 0);
}

TEST_F(IncludeTest, CompilerIncludeDirectoryEndsInSlash) {
  struct Case {
    const char* value;  // none: not set
    const char* want;
  };
  // Unset and empty both mean no directory; a slash is added only where missing, so /usr/include
  // gains one and inc/ stays.
  for (Case c : {Case{nullptr, ""}, Case{"", ""}, Case{"/usr/include", "/usr/include/"}, Case{"inc/", "inc/"}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value == nullptr)
      unsetenv("QXCINCLUDE");
    else
      setenv("QXCINCLUDE", c.value, 1);
    EXPECT_EQ(c_include_directory(), c.want);
    // A file lies in the directory exactly when its name begins with it.
    for (const char* file : {"/usr/include/stdio.h", "/usr/includes/x.h", "/usr/include", "inc/a.h", "inc", "a.h"}) {
      const std::string directory = c_include_directory();
      // The final slash keeps out /usr/includes/x.h and the bare /usr/include. Emptiness is tested
      // apart, since any name starts with the empty string.
      EXPECT_EQ(in_c_include_directory(file), !directory.empty() && std::string(file).starts_with(directory)) << file;
    }
  }
}

}  // namespace
}  // namespace qx
