/*
 * Writes small C sources to disk, describes their functions in hand-built records and checks what
 * the comment pass makes of them: the comment text, the corrected positions and the messages on
 * stdout. The fixture's helpers put modules and functions into the global module_list,
 * read_for_comments or extract_all_comments changes those records in place, and the tests read
 * them back. Records have to be examined before free_model, which releases them. Line ranges and
 * file offsets are given by hand, so changing a source text means recounting them.
 */
#include "documentation/comments.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"

namespace qx {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

class CommentsTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVscreen_state = 'T'; }
  // Runs even when an ASSERT leaves the test body early, so neither the model nor the 'T' state is
  // carried into the next test. Tests that have already freed their last module come through here
  // too, so free_model must accept an empty model.
  void TearDown() override {
    free_model();
    TAVscreen_state = 'U';
  }

  ModuleRecord* module(const char* name, const std::string& text) {
    write_file(name, text);
    ModuleRecord* m = make_record<ModuleRecord>();
    // The record outlives the caller's string: in the many-modules test the name is local to the
    // loop body. It therefore needs a name of its own and not the pointer passed in.
    m->name = Mcopyof(name);
    module_list = Mappend(m, module_list);
    return m;
  }
  // The range is atline to atline + nline - 1 and takes in the comments above the head, not just
  // the body. A filepos of 0 stands for "no position recorded". Callers add the functions of a
  // module in file order, because a function without a position is read on from where the previous
  // one stopped.
  FunctionRecord* function(ModuleRecord* m, const char* name, int32_t atline, int32_t nline, int32_t filepos = 0) {
    FunctionRecord* f = new_function(m, name, atline);
    f->nline = nline;
    f->filepos = filepos;
    Mappend_to_sublist(f, &m->functions);
    return f;
  }
  // A null comment becomes "(none)", since a std::string can't be built from a null pointer and
  // the tables need a value to expect for it.
  static std::string comment_of(const FunctionRecord* f) { return f->comments ? f->comments : "(none)"; }
  // As a fixture member it is built before SetUp and destroyed after TearDown, so it exists for
  // the whole of a test.
  TempDir dir;
};

TEST_F(CommentsTest, FindsTheDocumentingComment) {
  struct Case {
    const char* what;
    std::string source;
    const char* name;
    int32_t atline, nline;
    std::string want;
  };
  const Case cases[] = {
      {"comments above the head are joined", "/* a */\n/* b */\n// c\nint f(void)\n{\n  return 1;\n}\n", "f", 1, 7,
       "   a \n   b  c"},
      {"block comment right after the brace", "int g(void)\n{ /* does x */\n  return 2;\n}\n", "g", 1, 4,
       "  does x"},
      {"block comment between head and brace", "int g(void)\n/* before body */\n{\n}\n", "g", 1, 4,
       "  before body"},
      {"body starting with a statement", "int g(void)\n{\n  return 2; /* late */\n}\n", "g", 1, 4, "(none)"},
      {"line comment after the head is never taken", "int g(void)\n{ // not this\n  return 2;\n}\n", "g", 1, 4,
       "(none)"},
      {"comment opener inside a string", "char *s = \"/* no */\";\nint k(void)\n{\n  return 0;\n}\n", "k", 1, 5,
       "(none)"},
      {"nested comment taken whole", "/* a /* b */ c */\nint n(void) { return 0; }\n", "n", 1, 2,
       "   a /* b */ c"},
      {"name first met inside another word", "int counter_total;\n/* about */\nint counter(void)\n{ /* inner */ }\n",
       "counter", 1, 4, "   about \n   inner"},
      {"one-line function", "int f(void) { /* one */ return 1; }\n", "f", 1, 1, "  one"},
      {"escaped quote keeps the string open",
       "char *q = \"\\\" /* no */\";\nint e(void)\n{\n  return 0;\n}\n", "e", 1, 5, "(none)"},
      {"crlf lines", "/* doc */\r\nint w(void)\r\n{\r\n}\r\n", "w", 1, 4, "   doc"},
      {"blanks between the name and its parenthesis", "/* d */\nint f \t (void) { }\n", "f", 1, 2, "   d"},
      {"comment inside the head", "int f /* x */ (void)\n{ /* y */\n}\n", "f", 1, 3, "   x \n   y"},
      {"name and parenthesis in a directive", "#define g(x) x\n/* doc */\nint g(void)\n{\n}\n", "g", 1, 5,
       "   doc"},
      {"directive continued on the next line", "#define A \\\n  /* in */ 1\nint f(void)\n{\n}\n", "f", 1, 5,
       "* in"},
      {"escaped backslash closes the string", "char *s = \"\\\\\"; /* yes */\nint e(void)\n{\n}\n", "e", 1, 4,
       "   yes"},
      {"comment line longer than a piece", "/* " + std::string(400, 'w') + " */\nint f(void)\n{\n}\n", "f", 1, 4,
       "   " + std::string(296, 'w') + "\n" + std::string(104, 'w')},
      {"a \"#\" after code or a tab starts no directive", "x = 1 # 2; /* c */\n\t#x /* t */\nint f(void) { }\n", "f",
       1, 3, "   c \n   t"},
      {"character constants and a line comment in the body", "int c(void)\n{ /* '\"' */ char q = '\\''; // x\n}\n",
       "c", 1, 3, "  '\"'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleRecord* m = module("case.c", c.source);
    FunctionRecord* f = function(m, c.name, c.atline, c.nline);
    testing::internal::CaptureStdout();  // the reports of some cases
    read_for_comments(m, true);
    // Ends the capture and drops the text. It must be called in each round, because gtest allows
    // only one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(comment_of(f), c.want);
    EXPECT_EQ(f->had_comment, f->comments != nullptr);
    // SetUp and TearDown run once for the whole table, so each case has to clear the model itself
    // before the next one reuses the same file name.
    free_model();
  }
}

// The scanner never stops inside a comment or a preprocessor line where the
// source is sound: each case once ended the search there with a report.
TEST_F(CommentsTest, NoProblemReportOnSoundSources) {
  struct Case {
    const char* what;
    std::string source;
    int32_t atline, nline;
    std::string want;
  };
  // The function's name is longer than one letter: a one-letter name hid
  // the faults these cases are for.
  const Case cases[] = {
      {"a macro calls the function before its head",
       "#define SMALL 1\n/* doc */\n#define pq(s) \\\n{\\\n    fun(s, SMALL); \\\n}\nvoid fun(int s)\n{\n}\n", 1, 9,
       "   doc"},
      {"a comment inside a continued macro, the call after it",
       "#define m(x) /* note */ \\\n    fun(x)\n/* doc */\nint fun(int x)\n{\n}\n", 1, 6, "* note \n   doc"},
      {"the name in a string before the head", "char *s = \"fun(\";\n/* doc */\nint fun(void)\n{\n}\n", 1, 5,
       "   doc"},
      {"a function the analysis found no lines for", "/* doc */\nint fun(void)\n{\n}\n", 1, 0, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleRecord* m = module("sound.c", c.source);
    FunctionRecord* f = function(m, "fun", c.atline, c.nline);
    testing::internal::CaptureStdout();
    read_for_comments(m, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Comments problem"), std::string::npos) << out;
    EXPECT_EQ(comment_of(f), c.want);
    free_model();
  }
}

TEST_F(CommentsTest, StartMovesOverBlankLinesStrayEndifAndSkippedRange) {
  const std::string source =
      "\n"           // 1
      "  \r\n"       // 2
      "#endif\n"     // 3: a stray #endif outside any range
      "#if 0\n"      // 4: skipped 4..6
      "old();\n"     // 5
      "#endif\n"     // 6
      "/* doc */\n"  // 7
      "int f(void)\n{\n}\n";
  ModuleRecord* m = module("start.c", source);
  FunctionRecord* f = function(m, "f", 1, 10);
  SkipRange* r = make_record<SkipRange>();
  r->first_line = 4;
  r->last_line = 6;
  m->skips = r;
  read_for_comments(m, true);
  EXPECT_EQ(f->atline, 7);
  EXPECT_EQ(f->nline, 4);
  // The offset follows the start: 1 + 4 + 7 + 6 + 7 + 7 = 32 bytes lie before the comment,
  // counting the carriage return on the second line.
  EXPECT_EQ(f->filepos, static_cast<int32_t>(source.find("/* doc")));
  EXPECT_EQ(m->skips, nullptr);
  EXPECT_EQ(comment_of(f), "   doc");
}

TEST_F(CommentsTest, SeeksToRecordedPositionsInFileOrder) {
  const std::string source = "int a(void) { return 1; }\r\n/* for b */\r\nint b(void)\r\n{ }\r\n/* for c */\r\nint c(void) { }\r\n";
  ModuleRecord* m = module("two.c", source);
  FunctionRecord* a = function(m, "a", 1, 1);
  // The offset is in bytes of the file as stored: the first line has 25 characters and its "\r\n"
  // two more, so b starts at 27.
  FunctionRecord* b = function(m, "b", 2, 3, static_cast<int32_t>(source.find("/* for b")));
  FunctionRecord* c = function(m, "c", 5, 2);  // no position: read on from where b stopped
  read_for_comments(m, true);
  EXPECT_EQ(comment_of(a), "(none)");
  EXPECT_EQ(comment_of(b), "   for b");
  EXPECT_EQ(comment_of(c), "   for c");
}

TEST_F(CommentsTest, ReadsOnOverLongLinesAndSeeksFarAhead) {
  // At 299 characters a piece, 1000 make three full pieces and a rest of 103.
  std::string source = "int a(void) { }\r\n" + std::string(1000, 'z') + "\n\n";  // a line of four pieces
  int32_t b_at = static_cast<int32_t>(source.size());
  source += "/* for b */\nint b(void)\n{ }\n";
  // About 80,000 bytes of padding, to put c well beyond b.
  for (int i = 0; i < 2000; ++i) source += "int pad_" + std::to_string(i) + "_with_a_longer_name_to_fill;\n";
  int32_t c_at = static_cast<int32_t>(source.size());  // farther than reading on would go
  source += "int c(void)\r\n{ /* for c */\r\n}\r\n";
  ModuleRecord* m = module("far.c", source);
  FunctionRecord* a = function(m, "a", 1, 1);
  FunctionRecord* b = function(m, "b", 7, 3, b_at);
  FunctionRecord* c = function(m, "c", 2010, 3, c_at);
  testing::internal::CaptureStdout();
  read_for_comments(m, true);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(comment_of(a), "(none)");
  EXPECT_EQ(comment_of(b), "   for b");
  EXPECT_EQ(comment_of(c), "  for c");
  EXPECT_EQ(b->atline, 7);
  // Each piece of the long line but the last is reported on the way.
  std::string too_long;
  for (int i = 0; i < 3; ++i) too_long += "\nSERIOUS:Line too long to handle " + std::string(30, 'z');
  // The whole output is compared, so an extra message or a different order fails here as well.
  EXPECT_EQ(out, "Fab" + too_long + "c");
}

TEST_F(CommentsTest, ShortageTruncationAndMissingFiles) {
  ModuleRecord* m = module("short.c", "/* kept out */\nint f(void) { }\n");
  FunctionRecord* f = function(m, "f", 1, 2);
  read_for_comments(m, false);
  EXPECT_EQ(comment_of(f), kCommentsIgnored);
  free_model();

  std::string huge = "/*\n";
  // Thirty lines of 80 characters with their line break make 2400, enough to pass the limit of
  // 2000.
  for (int i = 0; i < 30; ++i) huge += std::string(79, 'x') + "\n";
  huge += "*/\nint big(void) { }\n";
  ModuleRecord* h = module("huge.c", huge);
  // One opening line, 30 of text, the closing mark and the head make 33.
  FunctionRecord* b = function(h, "big", 1, 33);
  testing::internal::CaptureStdout();
  read_for_comments(h, true);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(b->comments, nullptr);
  std::string got = b->comments;
  EXPECT_EQ(got.substr(got.size() - 5), "\n...\n");
  EXPECT_EQ(got.size(), 2001u + 5);  // cut once past 2000 characters, then the mark
  EXPECT_NE(out.find("Truncating comment-big,module huge.c"), std::string::npos);
  EXPECT_EQ(out.find("Comments problem"), std::string::npos);  // a cut comment is no scanner fault
  free_model();

  // Code before the head is cut at the same length.
  std::string code;
  for (int i = 0; i < 30; ++i) code += "int v" + std::to_string(i) + " = " + std::string(70, '1') + ";\n";
  ModuleRecord* k = module("code.c", "/* kept */\n" + code + "int late(void) { }\n");
  FunctionRecord* l = function(k, "late", 1, 32);
  testing::internal::CaptureStdout();
  read_for_comments(k, true);
  out = testing::internal::GetCapturedStdout();
  // The comment collected before the cut survives, and the mark is added behind it. Its trailing
  // blank stays because the mark follows.
  EXPECT_EQ(comment_of(l), "   kept \n...\n");
  EXPECT_NE(out.find("Truncating comment-late,module code.c"), std::string::npos);
  free_model();

  ModuleRecord* gone = make_record<ModuleRecord>();
  // The record is made by hand because module() would write the file.
  gone->name = Mcopyof("gone.c");
  module_list = gone;
  FunctionRecord* g = function(gone, "g", 1, 1);
  testing::internal::CaptureStdout();
  read_for_comments(gone, true);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SERIOUS:Pass 2:Cannot find file gone.c"), std::string::npos);
  EXPECT_EQ(g->comments, nullptr);
}

/// The pass over many modules takes them on helper threads where the
/// machine has cores to spare: the model and every line it says must be
/// what the modules give one at a time.
TEST_F(CommentsTest, ManyModulesGiveWhatOneModuleAtATimeGives) {
  setenv("QXNODELAY", "1", 1);
  std::string long_comment = "/*\n";
  for (int i = 0; i < 30; ++i) long_comment += std::string(79, 'x') + "\n";
  long_comment += "*/\n";
  auto build = [&] {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "m" + std::to_string(i) + ".c";
      std::string text = "\n#if 0\nold();\n#endif\n/* first of " + name + " */\nint a" + std::to_string(i) +
                         "(void)\n{\n}\n" + (i == 7 ? long_comment : "") + "int b" + std::to_string(i) +
                         "(int x)\n{ /* inside */\n  return x;\n}\n" + std::string(i == 9 ? 300 : 10, 'y') + "\n";
      ModuleRecord* m = i == 13 ? make_record<ModuleRecord>() : module(name.c_str(), text);
      if (i == 13) {  // a module whose file is gone
        m->name = Mcopyof(name.c_str());
        module_list = Mappend(m, module_list);
      }
      // The string holding the name is gone after this statement, so new_function must not keep
      // the pointer.
      function(m, ("a" + std::to_string(i)).c_str(), 2, 7);
      function(m, ("b" + std::to_string(i)).c_str(), 9, 4 + (i == 7 ? 32 : 0));
      SkipRange* r = make_record<SkipRange>();
      r->first_line = 2;
      r->last_line = 4;
      m->skips = r;
    }
  };
  // Puts the model into one string in list order, so a changed field, a lost function or modules
  // in another order all show up in a single comparison.
  auto model = [] {
    std::string all;
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
      all += std::string(m->name) + (m->skips == nullptr ? " no skips\n" : " skips\n");
      for (ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next) {
        const FunctionRecord* f = c->data;
        all += std::string(f->name) + " " + std::to_string(f->atline) + " " + std::to_string(f->nline) + " " +
               std::to_string(f->module_line) + " " + std::to_string(f->filepos) + " [" + comment_of(f) + "]\n";
      }
    }
    return all;
  };

  const int32_t before = Mbytes_used;
  build();
  testing::internal::CaptureStdout();
  extract_all_comments();
  const std::string together_said = testing::internal::GetCapturedStdout();
  const std::string together = model();
  const int32_t together_used = Mbytes_used;
  free_model();
  // Back at the starting count, the second run begins from the same figure as the first. Without
  // that, comparing the memory used by the two runs would prove nothing.
  EXPECT_EQ(Mbytes_used, before);

  // The pass moves start lines and uses up the skip ranges, so the second run needs fresh records
  // and can't reuse the first model.
  build();
  testing::internal::CaptureStdout();
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
    Mreverse(&m->skips);
    // The progress line has to be issued here too, because the output of both runs is compared as
    // a whole.
    Mdisplay_progress("Comments for %s", m->name);
    read_for_comments(m, true);
  }
  const std::string alone_said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(model(), together);
  EXPECT_EQ(alone_said, together_said);
  EXPECT_EQ(Mbytes_used, together_used);
  EXPECT_NE(together.find("a5 5 4 5 "), std::string::npos) << together;  // moved over the skipped range
  EXPECT_NE(together_said.find("Truncating comment-b7,module m7.c"), std::string::npos);
  EXPECT_NE(together_said.find("Pass 2:Cannot find file m13.c"), std::string::npos);
}

}  // namespace
}  // namespace qx
