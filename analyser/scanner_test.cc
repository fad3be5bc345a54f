// Tests of the source scanner: squeezed text, analysis errors, preprocessor
// statements handed over, window shifts with exact lines and positions, bad
// input, and the short-of-memory stop.
#include "analyser/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "analyser/preprocessor.h"
#include "analyser/testdata/analysis_fixture.h"

namespace qx {
namespace {

using analysis_testing::AnalysisTest;
using analysis_testing::expect_golden;
using analysis_testing::fixture;
using analysis_testing::golden_cases;
using analysis_testing::to_crlf;

// Counts the places where part begins. The search resumes one character after a hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Puts the scanner's two echo strings within reach of each test. A test with one module goes
// through analyse_text; one that needs several modules, or a memory budget set first, calls
// add_module and analyse itself and does not hook up the echoes.
class ScannerTest : public AnalysisTest {
 protected:
  /// Analyses one module and keeps the squeezed text as written and walked.
  ModuleRecord* analyse_text(const std::string& text, const std::string& name = "input.c") {
    ModuleRecord* m = add_module(name, text);
    // The echoes must be hooked up before analyse() runs, since the scanner fills them while it
    // writes and walks the window.
    scan_echo.written = &written;
    scan_echo.walked = &walked;
    analyse();
    return m;
  }

  std::string written;
  std::string walked;
};

TEST_F(ScannerTest, SqueezedTextMatchesGoldenOnBothLineEnds) {
  const std::vector<std::string> cases = golden_cases("expected.squeezed");
  // Guards against golden directories that are not found: an empty list would let the loop below
  // pass without a single check.
  ASSERT_GE(cases.size(), 2u);
  for (const std::string& dir : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(dir) + (crlf ? " CR LF" : " LF"));
      std::string text = fixture(dir, "input.c");
      ModuleRecord* m = analyse_text(crlf ? to_crlf(text) : text);
      expect_golden(dir, "expected.squeezed", written);
      // Equal echoes show that the walk passed over every character of the window once, with none
      // lost or repeated at a shift.
      EXPECT_EQ(walked, written);
      // Line breaks are counted in the LF text for both rounds, because to_crlf must not change
      // the number of lines.
      EXPECT_EQ(m->lines, static_cast<int32_t>(count_of(text, "\n")));
      EXPECT_EQ(documentation(), "");
      reset_model();
    }
  }
}

// The lexical rules at the edges the fast paths must keep: what ends a
// comment or a string and what does not, the escape, blanks beside tight
// characters, a closer split where a long line is cut into pieces.
TEST_F(ScannerTest, SqueezedTextKeepsTheLexicalRules) {
  // One source text with the squeezed text it must give. The flag is named for the exception, so
  // that a row without it has all branches read.
  struct Case {
    const char* name;
    std::string text;
    std::string squeezed;
    bool skip_false_branches = false;
  };
  // Each expected text starts with a ";" that the source does not hold. A removed comment leaves a
  // blank, while a removed string leaves nothing. In the row with the escaped quote, the backslash
  // and its quote become a blank, and the second quote then opens a string that swallows the ";"
  // but not the line break, which gives ";x=y\n".
  const Case cases[] = {
      {"/*/ opens without closing", "/*/ still comment */x;\n", "; x;\n"},
      {"empty comment", "a/**/b;\n", ";a b;\n"},
      {"**/ closes", "/* a **/ b;\n", "; b;\n"},
      {"a backslash in a comment escapes nothing", "/* a\\*/ c;\n", "; c;\n"},
      {"nor before a nested opener", "/* a \\/* b */ c */ d;\n", "; d;\n"},
      {"escaped quote and comment opener in a string", "s = \"a\\\"b /* no */ c\"; t;\n", ";s=;t;\n"},
      {"character constants", "c = '\\'' ; d = '/';\n", ";c=;d=;\n"},
      {"division", "x = a / b;\n", ";x=a / b;\n"},
      {"a line comment ends at the line break despite a backslash", "x = a // note \\\ny;\nz;\n", ";x=a \ny;\nz;\n"},
      {"every blank squeezed beside tight characters", "a\t,\f b \v( c )\n", ";a,b(c)\n"},
      {"blank after the text's first comment", "  /* lead */ int a;\n", "; int a;\n"},
      {"tight character at a line's start", "a\n , b\n", ";a\n,b\n"},
      {"backslash before the line break dropped", "a \\\n b;\n", ";a \nb;\n"},
      {"escape in code blanks the next character", "a\\b;\n", ";a;\n"},
      {"escaped quote opens no string", "x = \\\"y\";\n", ";x=y\n"},
      {"lone CR is a blank", "a\rb;\n", ";a b;\n"},
      {"string over a line break", "s = \"a\nb\"; t;\n", ";s=\n;t;\n"},
      {"statement's comment over a line break", "#define A /* c\n d */ 1\nint e;\n", ";\n\nint e;\n"},
      {"statement continued", "#define B 1 \\\n + 2\nint f;\n", ";\n\nint f;\n"},
      // The "*" ends the first piece of 299 characters: the "/" after it
      // is not seen with it.
      {"closer split by the piece length", "/*" + std::string(296, 'x') + "*/ int b; */ int c;\n", "; int c;\n"},
      {"false branch left out", "#if 0\nint hidden /* x */ \"s\" \\\n  \\\" more;\n  # endif\nint shown;\n",
       ";\n\n\n\nint shown;\n", true},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (crlf ? " CR LF" : " LF"));
      // Set in every round, so that the choice of one row does not carry over to the next.
      settings.analyse_all_code = !c.skip_false_branches;
      analyse_text(crlf ? to_crlf(c.text) : c.text);
      EXPECT_EQ(written, c.squeezed);
      EXPECT_EQ(walked, written);
      reset_model();
    }
  }
}

// The line being read when the first window reaches its half decides how
// many line positions the first shift keeps; 1429 lines are read when the
// window is full.
TEST_F(ScannerTest, FirstShiftKeepsLinePositionsFromTheHalfOfTheWindow) {
  // The line naming the window, its last line and the positions held is looked for in the trace,
  // so the analyser's trace is switched on.
  trace_flags.analyser = 1;
  struct Case {
    const char* name;
    std::string first_line;
    const char* window_trace;
  };
  const Case cases[] = {
      // ";" and 714 lines of 7 characters: the half falls inside line 715.
      {"inside a line", "", "window 2 of input.c from line 1429, 716 line positions held"},
      // ";", 8 characters and 713 lines of 7: line 714 ends at the half.
      {"at a line's end", "xxxxxx;\n", "window 2 of input.c from line 1429, 717 line positions held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.first_line;
    // 3000 lines of 7 characters make about 21000, more than two windows, so the first shift is
    // sure to come.
    for (int i = 0; i < 3000; ++i) text += "int v;\n";
    analyse_text(text);
    EXPECT_NE(trace().find(c.window_trace), std::string::npos);
    EXPECT_EQ(walked, written);
    reset_model();
    // Reopening with "wb" empties the file, so the next round finds only the lines it wrote
    // itself.
    std::fclose(Mtrace_file);
    Mtrace_file = std::fopen("trace.trc", "wb");
  }
}

// A statement longer than its limit must lose its tail without the tail spilling into the squeezed
// text. "define LONG " has 12 characters, the run of "a" 184 and " /" two, together 198; one "b"
// more makes 199.
TEST_F(ScannerTest, LongStatementIsCutAtItsLimit) {
  trace_flags.preprocessor = 1;
  // 198 characters up to a "/", which takes the one-character way; the cut
  // leaves one of the run after it.
  std::string body = "define LONG " + std::string(184, 'a') + " /";
  analyse_text("#" + body + std::string(20, 'b') + " c\nint x;\n");
  // The line break right after the single "b" is what proves the cut: the other 19 and the " c"
  // are gone.
  EXPECT_NE(trace().find("prep input.c,line 1 (pos 0): " + body + "b\n"), std::string::npos) << trace();
  // The cut statement still leaves its line break, which keeps the count of the lines after it
  // right.
  EXPECT_EQ(written, ";\nint x;\n");
}

TEST_F(ScannerTest, AnalysisErrorsMatchGoldenOnBothLineEnds) {
  const std::vector<std::string> cases = golden_cases("expected.errors");
  ASSERT_GE(cases.size(), 9u);
  for (const std::string& dir : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(dir) + (crlf ? " CR LF" : " LF"));
      std::string text = fixture(dir, "input.c");
      analyse_text(crlf ? to_crlf(text) : text);
      std::string lines;
      for (const std::string& e : errors()) lines += e + "\n";
      // One golden file serves both line ends, so the error lines have to come out the same
      // whether or not the source has CR characters.
      expect_golden(dir, "expected.errors", lines);
      reset_model();
    }
  }
}

TEST_F(ScannerTest, PreprocessorStatementsAreHandedOverWithLineAndPosition) {
  trace_flags.preprocessor = 1;
  const std::string text =
      "#define ONE 1\n"
      "#define TWO 1 + \\\n"
      "  2\n"
      "   #  define SPACED 3\n"
      "x = 1; # define NOT_A_STATEMENT\n"
      "#define CMT 4 // trailing\n"
      "#define BLOCK 5 /* inside */ + 6\n"
      "int after;\n";
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string file = crlf ? to_crlf(text) : text;
    // The counter is read before and after and only the difference is checked, as the loop
    // analyses the text twice.
    int32_t before = preprocessor_statement_count();
    analyse_text(file);
    EXPECT_EQ(preprocessor_statement_count() - before, 5);
    std::string t = trace();
    auto expect_statement = [&](int line, const char* body) {
      std::string want = "prep input.c,line " + std::to_string(line) + " (pos " +
                         std::to_string(offset_of_line(file, line)) + "): " + body;
      EXPECT_NE(t.find(want), std::string::npos) << want << "\nin trace:\n" << t;
    };
    expect_statement(1, "define ONE 1");
    expect_statement(2, "define TWO 1 + \n\n2");
    expect_statement(4, "define SPACED 3");
    expect_statement(6, "define CMT 4\n");
    // Statements are handed over unsqueezed: the blank before the comment, the one put in its
    // place and the one after it make three.
    expect_statement(7, "define BLOCK 5   + 6\n");
    EXPECT_EQ(t.find("NOT_A_STATEMENT\n"), std::string::npos);
    EXPECT_EQ(written, ";\n\n\n\nx=1;# define NOT_A_STATEMENT\n\n\nint after;\n");
    EXPECT_EQ(documentation(), "");
    reset_model();
    std::fclose(Mtrace_file);
    Mtrace_file = std::fopen("trace.trc", "wb");
  }
}

// A blank written as the window's last character is replaced after the shift
// by the "(" that follows it; the walk must step back onto it.
TEST_F(ScannerTest, ShiftKeepsLinesPositionsAndReplacedBlank) {
  std::string text;
  // The filler places the target exactly: 1 + 1422 * 7 + 12 = 9967 characters, then 1 for the
  // comment's line, 18 for the header, 2 for the brace and 7 for "return ". So "call" starts at
  // 9995 and the blank after it takes 9999, the last place in the window.
  for (int i = 0; i < 1422; ++i) text += "int v;\n";
  text += "int wwwwww;\n";
  text += "/* the target */\nint target (int a)\n{\n    return call (a);\n}\n";
  for (int i = 0; i < 400; ++i)
    text += "\n/* function " + std::to_string(i) + " has a comment */\nint f" + std::to_string(i) +
            "(int a)\n{\n    return g" + std::to_string(i) + "(a) + helper(a);\n}\n";
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string file = crlf ? to_crlf(text) : text;
    ModuleRecord* m = analyse_text(file);
    ASSERT_GT(written.size(), 2u * kScanWindow);
    // If a change to the squeezing moves this place, the case under test no longer arises, so the
    // test stops here instead of passing for nothing.
    ASSERT_EQ(written.find("call(a)"), static_cast<size_t>(kScanWindow - 1 - 4)) << "the blank must end the window";
    EXPECT_EQ(walked, written);
    EXPECT_EQ(m->lines, static_cast<int32_t>(count_of(text, "\n")));
    EXPECT_EQ(documentation(), "");

    FunctionRecord* target = function_in("target", m);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(names(target->calls), "call");
    EXPECT_EQ(target->atline, 1424);
    EXPECT_EQ(target->nline, 5);
    // Each later function begins on the line after the previous "}", so its empty line and its
    // comment belong to it: 6 lines each, with no gap between them.
    int32_t line = 1429;  // the blank line after the target's "}"
    for (int i = 0; i < 400; ++i) {
      std::string name = "f" + std::to_string(i);
      FunctionRecord* f = function_in(name.c_str(), m);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(f->atline, line) << name;
      EXPECT_EQ(f->nline, 6) << name;
      EXPECT_EQ(names(f->calls), "g" + std::to_string(i) + " helper") << name;
      line += 6;
    }
    expect_positions_true(m, file);
    reset_model();
  }
}

// Where every branch is read, the marks of a conditional keep their places
// in the text across window shifts, also a shift made while the recognition
// reads ahead of the walk: a parameter list and a loop header written in
// each branch, put on both sides of the window's end.
TEST_F(ScannerTest, BranchesStartFromTheirIfDepthsAcrossShifts) {
  // Both branches close the "(" and both open a "{", but there is only one "}" for the loop.
  // Counted straight through, the braces would not balance and after() would seem to lie inside
  // loop().
  const std::string branches =
      "int loop(int n\n#ifdef A\n  , int m)\n#else\n  )\n#endif\n{\n#ifdef A\n  while (n--) {\n#else\n"
      "  while (--n) {\n#endif\n    step(n);\n  }\n  return n;\n}\nint after(void)\n{\n  return loop(1);\n}\n";
  // Each filler line squeezes to 7 characters: the window's end falls
  // within the conditional for some of these counts.
  for (int fillers = 1412; fillers <= 1428; ++fillers) {
    // With 1412 fillers the sample starts at character 1 + 1412 * 7 = 9885, with 1428 at 9997. The
    // window's end at 10000 thus moves through it in steps of 7, from its last lines up to its
    // first word.
    SCOPED_TRACE(std::to_string(fillers) + " filler lines");
    std::string text;
    for (int i = 0; i < fillers; ++i) text += "int v;\n";
    text += branches;
    for (int i = 0; i < 1500; ++i) text += "int w;\n";
    ModuleRecord* m = analyse_text(text);
    ASSERT_GT(written.size(), static_cast<size_t>(kScanWindow));
    FunctionRecord* loop = function_in("loop", m);
    FunctionRecord* after = function_in("after", m);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(names(loop->calls), "step");
    // A called function that the module defines is listed with its home; step, which is defined
    // nowhere, stands bare.
    EXPECT_EQ(names(after->calls), "loop@input.c");
    EXPECT_EQ(documentation(), "");
    reset_model();
  }
}

TEST_F(ScannerTest, LongRunsOfEmptyLinesKeepTheDefinitionsStart) {
  std::string text = "int a;\n" + std::string(12000, '\n') + "/* late */\nint late(void)\n{\n}\n";
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string file = crlf ? to_crlf(text) : text;
    ModuleRecord* m = analyse_text(file);
    EXPECT_EQ(walked, written);
    EXPECT_EQ(m->lines, 12005);
    FunctionRecord* late = function_in("late", m);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->atline, 2);
    EXPECT_EQ(late->filepos, crlf ? 8 : 7);
    EXPECT_EQ(late->nline, 12004);
    reset_model();
  }
}

TEST_F(ScannerTest, RefusedShiftAtALongDeclarationTakesItAsADefinition) {
  std::string text;
  // 1 + 780 * 7 = 5461 characters come before "int big(", so the "(" stands at 5468, below
  // kShiftGuard. The parameters after it take almost 8000 characters, so the window ends before
  // the ")" and the shift is refused.
  for (int i = 0; i < 780; ++i) text += "int v;\n";  // the "(" stands near position 5500
  text += "int big(";
  for (int i = 0; i < 800; ++i) text += "int p" + std::to_string(i) + ",\n";
  text += "int last)\n{\n}\nint after(void)\n{\n}\n";
  ModuleRecord* m = analyse_text(text);
  FunctionRecord* big = function_in("big", m);
  ASSERT_NE(big, nullptr);
  EXPECT_STREQ(big->parms, "??");
  EXPECT_NE(trace().find("USER: Assuming v;\nint big(int p0,"), std::string::npos);
  std::vector<std::string> e = errors();
  ASSERT_EQ(e.size(), 1u);
  // Only the start of the message is compared, leaving the line number open. The message quotes
  // the first 50 characters of the parameter list, with line breaks shown as blanks.
  EXPECT_EQ(e[0].rfind("Missing { after (int p0, int p1, int p2, int p3, int p4, int p5, i in input.c,line ", 0), 0u)
      << e[0];
  // The wrong guess about big must not cost the functions after it.
  EXPECT_NE(function_in("after", m), nullptr);
  EXPECT_EQ(walked, written);
}

TEST_F(ScannerTest, TextEndingInsideADeclarationIsTakenAsTheLastFunction) {
  ModuleRecord* m = analyse_text("int v;\nint f(void)");
  FunctionRecord* f = function_in("f", m);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->parms, "??");
  EXPECT_NE(trace().find("USER: ;int v;\nint f(void)\n probably last function 7 FALSE"), std::string::npos);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "Missing { after (void) in input.c,line 2");
}

TEST_F(ScannerTest, BadInputIsReportedAndTheRunGoesOn) {
  // The literal is split after "\x7f" because "E" is a hexadecimal digit and would be read as part
  // of the escape.
  static const char kBinary[] = "\x7f" "ELF\0\0\x01\x02\xff int f(void) {";
  static const char kLateNul[] = "int b\0c;\nint g(void) { }\n";
  // The length is passed because the text holds zero bytes, at which a plain C string would end;
  // the 1 taken off is the literal's own closing NUL.
  std::string binary(kBinary, sizeof kBinary - 1);
  // 8 characters, 99990 digits, ";" and the line break make 100000 bytes, which is the file
  // position expected for f below.
  std::string long_line = "int x = " + std::string(100000 - 10, '1') + ";\nint f(void)\n{\n}\n";
  std::string late_nul;
  for (int i = 0; i < 1300; ++i) late_nul += "int a;\n";
  late_nul += std::string(kLateNul, sizeof kLateNul - 1);
  add_module("bin.o", binary);
  ModuleRecord* missing = add_missing_module("missing.c");
  ModuleRecord* empty = add_module("empty.c", "");
  ModuleRecord* longm = add_module("long.c", long_line);
  ModuleRecord* nul = add_module("nul.c", late_nul);
  ModuleRecord* unended = add_module("unended.c", "int h(void) { }");
  analyse();

  std::vector<std::string> e = errors();
  // Only the two modules with zero bytes reach the documentation file. The missing module and the
  // overlong line are looked for in the trace.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], "Module bin.o is not a text file (NUL byte at position 4, line 1), not analysed");
  // Wherever the zero byte stands, past the first block too.
  EXPECT_EQ(e[1], "Module nul.c is not a text file (NUL byte at position 9105, line 1301), not analysed");
  std::string t = trace();
  EXPECT_NE(t.find("USER: KELPIX:Cannot find module missing.c"), std::string::npos);
  // The line arrives in more than 300 pieces, but it is reported once.
  EXPECT_EQ(count_of(t, "SERIOUS:Line too long to handle int x = 1111"), 1u);
  EXPECT_EQ(missing->lines, 0);
  EXPECT_EQ(empty->lines, 0);
  EXPECT_EQ(empty->functions, nullptr);
  EXPECT_EQ(longm->lines, 4);
  FunctionRecord* f = function_in("f", longm);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->atline, 2);
  EXPECT_EQ(f->filepos, 100000);
  // The module is dropped as a whole: the 1300 good lines before the zero byte do not count
  // either.
  EXPECT_EQ(nul->lines, 0);
  EXPECT_EQ(function_in("g", nul), nullptr);
  // A last line without a line break counts as a line.
  EXPECT_EQ(unended->lines, 1);
  EXPECT_NE(function_in("h", unended), nullptr);
  EXPECT_EQ(function_in("f", nullptr), nullptr);
}

TEST_F(ScannerTest, ShortOfMemoryStopsAfterAModule) {
  ModuleRecord* a = add_module("a.c", "int fa(void) { return ga(); }\n");
  ModuleRecord* b = add_module("b.c", "int fb(void) { return gb(); }\n");
  // Set after the modules are added, so that Mbytes_used includes them. On top of that come the
  // window (10001 bytes), the line positions (10010 * 4 = 40040) and 60000 bytes, which is below
  // kModuleHeapReserve. The check comes after a module, so a.c is analysed in full and b.c is left
  // out.
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + kScanWindow + 1 + kMaxPos * sizeof(int32_t) + 60000);
  analyse();
  EXPECT_EQ(last_analysed_module, a);
  EXPECT_EQ(b->lines, 0);
  EXPECT_EQ(b->functions, nullptr);
  EXPECT_NE(function_in("fa", a), nullptr);
  EXPECT_NE(trace().find("USER: Modules after a.cnot analysed:short of memory"), std::string::npos);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "Modules after a.c not analysed:short of memory");
}

TEST_F(ScannerTest, AnalyserTraceListsTheModel) {
  trace_flags.analyser = 1;
  analyse_text("int main(void)\n{\n    return run(1);\n}\n");
  std::string t = trace();
  EXPECT_NE(t.find("T:module input.c: 4 lines"), std::string::npos);
  EXPECT_NE(t.find("T:Functions:"), std::string::npos);
  EXPECT_NE(t.find("T:function main type \"int\" parms \"void\" home input.c atline 1 module_line 1 filepos 0 nline 4"),
            std::string::npos);
  EXPECT_NE(t.find("T:    calls: run"), std::string::npos);
  // run is called but not defined, so its record has no type, parameters or home, and its line is
  // 0.
  EXPECT_NE(t.find("T:function run type \"\" parms \"\" home None atline 0"), std::string::npos);
  EXPECT_NE(t.find("T:Macros:"), std::string::npos);
}

}  // namespace
}  // namespace qx
