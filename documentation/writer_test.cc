// Tests of the documentation file writer: byte-exact documents over small
// hand-built program models, card positions, qualified names and their
// lookup, the release of the model's texts and the former hierarchy file.
#include "documentation/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/run_settings.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/termination.h"
#include "screen/colour_table.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Builds program models by hand, lets the writer turn them into kelpixg.ht, and checks the text,
// the recorded card positions and what is left of the model. The builders fill the global lists
// and indexes, order_model_after_analysis puts them in order, and write_document runs the writer
// and returns the file. card_lines, expect_golden, expect_positions and expect_line_column then
// examine that text. The model, ffilepos and settings are shared by the whole program, so the
// fixture resets them and tests that loop over cases free them after each round. Expected
// documents lie in testdata beside this source file.
fs::path testdata_dir() { return fs::path(__FILE__).parent_path() / "testdata"; }

// Splits at line breaks without keeping them. Text that ends in a line break gives a last empty
// line: "a\n" becomes "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    // On the last line end is npos, so the count is far too large and substr cuts it to the rest
    // of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

/// The lines of one card: its head line and body, up to the next head.
std::vector<std::string> card_lines(const std::string& doc, const std::string& card) {
  // A name without a card gives an empty result, which tests use to tell that the card is missing.
  // Only the first card of the name is returned.
  std::vector<std::string> all = lines_of(doc);
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : all) {
    // A line that begins with '#' counts as a head line. The name is compared up to its closing
    // '#', so a longer name with the same beginning does not match.
    if (!line.empty() && line[0] == '#') {
      if (in) break;
      in = line.rfind("#" + card + "#", 0) == 0;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

/// A row as the screen shows it: the button marks take no place.
std::string shown(std::string line) {
  // Each mark is erased until none is found: "  #*printf*#      1" becomes "  printf      1".
  for (const char* mark : {"#*", "*#"})
    for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, 2);
  return line;
}

// Model builders, in the order and manner of the analysis.
ModuleRecord* add_module(const char* name, int32_t lines) {
  ModuleRecord* m = make_record<ModuleRecord>();
  m->name = Mcopyof(name);
  m->lines = lines;
  // The module goes to the end of both the list and the index, so modules stand in the order they
  // are added, which the unsorted case of the sort test relies on.
  module_list = Mappend(m, module_list);
  module_index.add_back(m);
  return m;
}
/// A defined function, put in its module the way the analysis does.
FunctionRecord* defined(ModuleRecord* m, const char* head, int32_t atline, int32_t nline, int32_t filepos,
                        const char* parms, const char* comments) {
  // The head is the declaration up to and including its opening parenthesis, such as "int main(",
  // and carries both type and name. The arguments are set apart from it, in parms.
  FunctionRecord* f = new_function(m, head, atline);
  f->nline = nline;
  f->filepos = filepos;
  f->parms = parms != nullptr ? Mcopyof(parms) : nullptr;
  f->comments = comments != nullptr ? Mcopyof(comments) : nullptr;
  // Set along with the text, because has_comments must still answer after the writer has released
  // the comment.
  f->had_comment = comments != nullptr;
  Mcons_to_sublist(f, &m->functions);
  return f;
}
FunctionRecord* undefined(const char* name) { return new_function(nullptr, name, 0); }
FunctionRecord* macro(const char* name, const char* file, const char* type, int32_t atline, int32_t nline,
                      int32_t filepos, const char* parms) {
  FunctionRecord* f = make_record<FunctionRecord>();
  f->name = Mcopyof(name);
  f->type = type != nullptr ? Mcopyof(type) : nullptr;
  f->parms = parms != nullptr ? Mcopyof(parms) : nullptr;
  // The home is the file's name behind a '='. A null file leaves it null, which
  // ModelFaultsAreReportedAndWritingGoesOn uses to get a macro without a file.
  f->macro_home = file != nullptr ? Mcopyof((std::string("=") + file).c_str()) : nullptr;
  f->atline = atline;
  f->nline = nline;
  f->filepos = filepos;
  // Macros go to the front of the list and of the index alike, so the last one made stands first
  // until order_model_after_analysis has run.
  macro_list = Mcons(f, macro_list);
  macro_index.add_front(f);
  return f;
}
void add_include(ModuleRecord* m, const char* name, int16_t status) {
  IncludeRecord* i = make_record<IncludeRecord>();
  i->name = copy_of_lasting_text(name);
  i->status = status;
  // Includes are put at the front too, so the order of the calls is the reverse of the list until
  // the model is ordered.
  m->includes = Mcons(i, m->includes);
}
void add_define(ModuleRecord* m, const char* name, const char* value) {
  // A null value is passed on as an empty text with the flag false, so the flag and not the text
  // says whether the define has a value.
  m->defines = Mcons(new_define_record(name, value != nullptr ? value : "", value != nullptr), m->defines);
}


// Gives each test default settings and fixed report colours, and empties the global model and card
// positions afterwards, even when a test stops at a failed assertion.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    setenv("QXNODELAY", "1", 1);
    settings = RunSettings{};
    // These two numbers end the head lines the tests look for, background first, as in "#printf#
    // HT 2 1 23 80 3 15".
    colour_table[Generated_reports].foreground = 15;
    colour_table[Generated_reports].background = 3;
  }
  void TearDown() override {
    // Some tests have already called both functions by the time this runs, so both must accept an
    // empty model and an empty position list.
    free_model();
    free_card_positions();
    settings = RunSettings{};
    TAVscreen_state = 'U';
  }

  /// Writes the head of the first card as the main program does, then the
  /// rest through the writer; returns the file.
  static std::string write_document() {
    FILE* out = open_write_file("kelpixg.ht");
    Mprintf(out, "#DOCUMENTATION# HT 2 1 23 80 %d %d", 3, 15);
    // The text stops without a line break and the first card is left unfinished, because the
    // writer goes on with that same card.
    Mprintf(out, "\nTo analyse: %s  ", "*.c");
    Mprintf(out, nullptr);
    // The writer closes the file itself, so it can be read back at once and must not be closed
    // here.
    write_documentation_file(out, "kelpixg.ht");
    return read_file("kelpixg.ht");
  }

  /// Compares with testdata/<what>.d/kelpixg.ht; a mismatch leaves the
  /// output beside it as kelpixg.ht.actual.
  static void expect_golden(const std::string& what, const std::string& actual) {
    fs::path expected = testdata_dir() / (what + ".d") / "kelpixg.ht";
    fs::path beside = expected;
    beside += ".actual";
    // A failed assertion leaves only this helper. The calling test goes on with its other checks.
    ASSERT_TRUE(fs::exists(expected)) << expected;
    if (read_file(expected.string()) == actual) {
      // A match removes the output of an earlier failure, so a kelpixg.ht.actual in testdata
      // belongs to a document that still differs.
      fs::remove(beside);
      return;
    }
    write_file(beside.string(), actual);
    ADD_FAILURE() << "documentation differs from " << expected << "; output left in " << beside;
  }

  /// Every card's recorded position: seeking there and reading on, the next
  /// line is its head line; the list holds every head line in file order.
  static void expect_positions(const std::string& doc) {
    std::vector<std::string> heads;
    // The name is what stands between the first '#' and the next one: "#printf# HT 2 1" gives
    // "printf".
    for (const std::string& line : lines_of(doc))
      if (!line.empty() && line[0] == '#') heads.push_back(line.substr(1, line.find('#', 1) - 1));
    std::vector<std::string> recorded;
    std::ifstream in("kelpixg.ht", std::ios::binary);
    for (CardPosition* e = ffilepos; e != nullptr; e = e->next) {
      recorded.push_back(e->name);
      SCOPED_TRACE(e->name);
      // A head line that ends the file without a line break, as Xrefs can, leaves the stream's end
      // state set. It is cleared before the next seek.
      in.clear();
      in.seekg(e->offset);
      std::string line;
      // The first card has no line break before it, so its position is 0 and its head is the next
      // line read. Other positions point at the line break before the head, so one empty line is
      // read first.
      if (e->offset == 0) {
        EXPECT_EQ(std::string(e->name), "DOCUMENTATION");
      } else {
        ASSERT_EQ(doc[static_cast<size_t>(e->offset)], '\n');
        std::getline(in, line);
        EXPECT_EQ(line, "") << "the rest of the line at the position";
      }
      std::getline(in, line);
      EXPECT_EQ(line.rfind("#" + std::string(e->name) + "#", 0), 0u) << line;
    }
    // Comparing whole lists finds a missing, surplus or misplaced position, which the checks of
    // single entries above would let pass.
    EXPECT_EQ(recorded, heads);
  }

  /// In a table, the word "Line" of the heading ends where the line numbers
  /// of the rows end, on the screen.
  static void expect_line_column(const std::vector<std::string>& card, size_t heading_row) {
    // Needs at least one row after the heading, so an empty table fails here instead of passing
    // unchecked.
    ASSERT_GT(card.size(), heading_row + 1);
    const std::string& heading = card[heading_row];
    // Five characters for the blank and the word give the column just after "Line". With 19 blanks
    // before " Line" that is 19 + 5 = 24.
    size_t line_end = heading.find(" Line") + 5;
    // The table ends at the first row without a button.
    for (size_t row = heading_row + 1; row < card.size() && card[row].find("#*") != std::string::npos; ++row) {
      std::string text = shown(card[row]);
      // The position is found in the stored row, where "#*" still takes two places before it. For
      // " int #*main  (main.c)*#   12" it is 21 - 2 = 19, and the number then ends at 24, as the
      // heading does.
      size_t button_end = card[row].find("*#") - 2;  // marks of the one button before it
      size_t digits = text.find_first_not_of(' ', button_end);
      // When the number ends the row the search gives npos, so the row's length is taken instead.
      size_t number_end = std::min(text.find_first_not_of("0123456789", digits), text.size());
      EXPECT_EQ(number_end, line_end) << card[row];
    }
  }

  // A new fixture is made for each test, so each test has a TempDir of its own.
  TempDir dir;
};

/// Two modules with functions, one with none, one not analysed; a static
/// function and the undefined one standing for it elsewhere, a library call,
/// a call through a pointer, a function without comment, two macros.
void build_small_program() {
  ModuleRecord* main_c = add_module("main.c", 40);
  ModuleRecord* util_c = add_module("src/util.c", 25);
  ModuleRecord* data_c = add_module("data.c", 6);
  // Zero lines mark a module that was not analysed.
  add_module("old.c", 0);

  FunctionRecord* main_f = defined(main_c, "int main(", 5, 20, 60, "int argc, char **argv",
                                               "  The program's entry: reads the\n  arguments and runs.");
  defined(util_c, "static int helper(", 3, 8, 21, "int n", nullptr);
  FunctionRecord* show = defined(util_c, "void show(", 12, 10, 140, "", "  Prints a value.");
  FunctionRecord* printf_f = undefined("printf");
  // A second record named helper, without a module: the static one in src/util.c cannot be reached
  // from main.c, so the call there must lead to an undefined function.
  FunctionRecord* helper_elsewhere = undefined("helper");
  // The star is part of the name and counts in the padding, which makes this the widest function
  // name of the model, with 8 characters.
  FunctionRecord* handler = undefined("*handler");
  FunctionRecord* max = macro("MAX", "main.c", "Macro", 2, 1, 10, "a,b");
  FunctionRecord* bufsiz = macro("BUFSIZ", "/usr/include/stdio.h", "Lib Macro", 99, 1, 3000, nullptr);

  // Calls go to the front, as during the analysis; the ordering step below
  // puts them in the order they were found.
  add_call(main_f, helper_elsewhere);
  add_call(main_f, show);
  add_call(main_f, printf_f);
  add_call(main_f, handler);
  add_call(main_f, max);
  add_call(show, printf_f);
  add_call(show, bufsiz);

  // The three includes of main.c cover the three statuses the tests use.
  add_include(main_c, "/usr/include/stdio.h", FOUND);
  add_include(main_c, "util.h", NOT_FOUND);
  add_include(main_c, "config.h", INCLUDED);
  add_include(data_c, "data.h", INCLUDED);
  add_define(main_c, "VERSION", "3");
  add_define(main_c, "DEBUG", nullptr);
  add_define(data_c, "LIMIT", "100");
  SkipRange* skip = make_record<SkipRange>();
  skip->first_line = 30;
  skip->last_line = 33;
  main_c->skips = skip;
  // Comes last, because the builders above put calls, includes and defines at the front, and this
  // step turns them into the order in which they were found.
  order_model_after_analysis();
}

TEST_F(WriterTest, SmallProgramDocumentIsExact) {
  Mprintf(nullptr, nullptr);  // the shared buffer another test may have left
  // Taken after the shared buffer has been given back. Otherwise its release during the test would
  // hide memory that was not returned.
  const int32_t before = Mbytes_used;
  build_small_program();
  const std::string doc = write_document();
  expect_golden("small-program", doc);
  expect_positions(doc);

  std::vector<std::string> functions = card_lines(doc, "Functions");
  // Row 0 of a card is its head line, so the table's heading is row 1.
  expect_line_column(functions, 1);
  expect_line_column(card_lines(doc, "Macros"), 1);
  expect_line_column(card_lines(doc, "src/util.c"), 1);
  std::vector<std::string> main_card = card_lines(doc, "main.c");
  expect_line_column(main_card, 1);
  // A module card can hold a second table, for its macros. Its heading has no fixed row and is
  // found by its first word.
  for (size_t row = 0; row < main_card.size(); ++row)
    if (main_card[row].rfind("Macros ", 0) == 0) expect_line_column(main_card, row);
  expect_line_column(card_lines(doc, "Uncalled functions"), 1);

  // What stays for browsing and editing, and nothing more.
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next) {
      SCOPED_TRACE(f->name);
      EXPECT_EQ(f->type, nullptr);
      EXPECT_EQ(f->parms, nullptr);
      EXPECT_EQ(f->comments, nullptr);
    }
  // The comment text is gone by now, so this answer can only come from had_comment.
  EXPECT_TRUE(has_comments(find_function("main")));
  EXPECT_FALSE(has_comments(find_function("printf")));
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
    SCOPED_TRACE(m->name);
    EXPECT_EQ(m->functions, nullptr);
    EXPECT_EQ(m->includes, nullptr);
    EXPECT_EQ(m->defines, nullptr);
    EXPECT_EQ(m->skips, nullptr);
  }
  // The records of callers outlive the writing: printf is called by main and by show.
  EXPECT_EQ(list_count(find_function("printf")->called_by), 2);
  EXPECT_EQ(documentation_file_name, "kelpixg.ht");
  EXPECT_EQ(open_file_count(), 0);

  // Freed here and not left to TearDown, because the byte count can only be compared once the
  // model and the positions are gone.
  free_model();
  free_card_positions();
  EXPECT_EQ(Mbytes_used, before) << "every text the model and the writer took is given back";
}

/// A program of many functions: its cards, and the rows of its large
/// tables, are built in batches, several at a time, and must still come out
/// in order, each card under its own head, at the positions recorded, with
/// the texts released afterwards.
TEST_F(WriterTest, ManyFunctionCardsComeOutInOrderAtTheirPositions) {
  Mprintf(nullptr, nullptr);
  const int32_t before = Mbytes_used;
  // Large enough that the indexes looked at below lie on both sides of 256 and of 4096.
  constexpr int kDefined = 4500;
  constexpr int kLibrary = 40;
  ModuleRecord* modules[] = {add_module("one.c", 9000), add_module("two.c", 9000), add_module("three.c", 9000)};
  std::vector<FunctionRecord*> functions;
  for (int i = 0; i < kDefined; ++i) {
    const std::string head = "int f" + std::to_string(i) + "(";
    const std::string parms = "int p" + std::to_string(i);
    const std::string comment = "  Does " + std::to_string(i) + ".";
    // Neighbouring functions lie in different modules, and only those with an even number have a
    // comment, so a card that comes out in the wrong place shows in its text.
    functions.push_back(defined(modules[i % 3], head.c_str(), i + 1, 3, i * 40, parms.c_str(),
                                i % 2 == 0 ? comment.c_str() : nullptr));
  }
  std::vector<FunctionRecord*> library;
  for (int i = 0; i < kLibrary; ++i) library.push_back(undefined(("lib" + std::to_string(i)).c_str()));
  // Function i calls i + 1 and i + 7, wrapping at the end, so each function has exactly two
  // callers. Each also calls lib0 exactly once, either as its own library function or by the extra
  // call below.
  for (int i = 0; i < kDefined; ++i) {
    add_call(functions[static_cast<size_t>(i)], functions[static_cast<size_t>((i + 1) % kDefined)]);
    add_call(functions[static_cast<size_t>(i)], functions[static_cast<size_t>((i + 7) % kDefined)]);
    add_call(functions[static_cast<size_t>(i)], library[static_cast<size_t>(i % kLibrary)]);
    // A function called from everywhere has a card longer than a piece of
    // a job's text, and the cards after it begin in later pieces.
    if (i % kLibrary != 0) add_call(functions[static_cast<size_t>(i)], library[0]);
  }
  order_model_after_analysis();
  std::vector<std::string> card_names;
  // card_name_of needs the widths. The names are collected here in list order, so that
  // card_names[i] belongs to function i and the library functions follow.
  compute_widths();
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next) card_names.push_back(card_name_of(f));

  const std::string doc = write_document();
  expect_positions(doc);
  std::vector<std::string> table = card_lines(doc, "Functions");
  ASSERT_EQ(table.size(), static_cast<size_t>(kDefined) + 2);  // head, heading, a row per function
  // The added 2 in the index skips the head line and the heading.
  for (int i : {0, 4095, 4096, 4499}) {
    const std::string& line = table[static_cast<size_t>(i) + 2];
    const std::string button = "#*f" + std::to_string(i);
    const size_t at = line.find(button);
    ASSERT_NE(at, std::string::npos) << i;
    // The character after the number must not be a digit, or "#*f409" would also be found in the
    // row of f4095.
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(line[at + button.size()]))) << line;
  }
  EXPECT_TRUE(card_lines(doc, "Uncalled functions").empty());  // every function is called
  // The counts of calls and callers, in rows checked and built in pieces
  // apart, and again once the model has changed: the table of a later
  // writing counts what the model holds then.
  auto counts_in = [](const std::string& line) {
    // Reads the fields after the button: "   12  Y    2    0    30     345" gives calls 2 and
    // callers 0. The flag is read as one character that is not blank, so a row without any flag
    // would shift the counts by a field.
    std::istringstream after(line.substr(line.find("*#") + 2));
    long at_line = 0, calls = 0, callers = 0;
    char doc_flag = 0;
    after >> at_line >> doc_flag >> calls >> callers;
    return std::make_pair(calls, callers);
  };
  auto references_of = [](const std::string& document, const std::string& name) {
    // The blank after the name keeps lib1 from matching lib10. It is there only because shorter
    // names are padded, so a name of the full width would not be found and would give -1.
    for (const std::string& line : card_lines(document, "Undefined functions"))
      if (line.rfind("  #*" + name + " ", 0) == 0) return std::stol(line.substr(line.find("*#") + 2));
    return -1L;
  };
  // Functions whose number divides by 40 call lib0 as their own library function and make 3 calls.
  // The others make 4, with lib0 as the extra one.
  for (int i : {0, 1, 4095, 4096, 4499})
    EXPECT_EQ(counts_in(table[static_cast<size_t>(i) + 2]), std::make_pair(i % kLibrary == 0 ? 3L : 4L, 2L)) << i;
  EXPECT_EQ(references_of(doc, "lib0"), kDefined);
  // Functions 0 to 4479 make 112 full rounds of the 40 library functions, and the last 20
  // functions reach lib1 once more: 112 + 1 = 113.
  EXPECT_EQ(references_of(doc, "lib1"), 113);
  // 4096 leaves 16 when divided by 40, so it did not call lib1 before. It gains one call here and
  // one caller below, and function 1 gains one call.
  add_call(functions[4096], library[1]);
  add_call(functions[1], functions[4096]);
  // Writes over the same file after the texts of the model have been released. The counts still
  // come out because the calls are kept. doc keeps the first document, which the checks below go
  // on using.
  const std::string again = write_document();
  const std::vector<std::string> table_again = card_lines(again, "Functions");
  ASSERT_EQ(table_again.size(), table.size());
  EXPECT_EQ(counts_in(table_again[4096 + 2]), std::make_pair(5L, 3L));
  EXPECT_EQ(counts_in(table_again[1 + 2]), std::make_pair(5L, 2L));
  EXPECT_EQ(references_of(again, "lib1"), 114);
  for (int i : {0, 1, 255, 256, 257, 700, 4499}) {
    SCOPED_TRACE(i);
    const std::string& name = card_names[static_cast<size_t>(i)];
    std::vector<std::string> card = card_lines(doc, name);
    ASSERT_GT(card.size(), 4u);
    EXPECT_EQ(card[2], " Arguments:     int p" + std::to_string(i));
    EXPECT_EQ(card[3], i % 2 == 0 ? " Comments:" : " Has no documentation yet" + std::string(26, ' '));
    // The blank after the callee's name keeps f1 from matching f10. It is there for these numbers,
    // because none of their callees has the full width of five characters.
    const std::string callee = "f" + std::to_string((i + 1) % kDefined);
    EXPECT_NE(std::find_if(card.begin(), card.end(),
                           [&](const std::string& line) { return line.rfind("  #*" + callee + " ", 0) == 0; }),
              card.end());
  }
  // The library functions were made last, so the last name in the list is that of one without a
  // definition.
  std::vector<std::string> lib_card = card_lines(doc, card_names.back());
  ASSERT_GT(lib_card.size(), 1u);
  EXPECT_EQ(lib_card[1], " Not defined in the analysed modules");
  const std::vector<std::string> everywhere = card_lines(doc, "lib0");
  // lib0 makes no calls itself, so the rows with a button to an f function are its callers, one
  // for each defined function.
  EXPECT_EQ(std::count_if(everywhere.begin(), everywhere.end(),
                          [](const std::string& line) { return line.rfind("  #*f", 0) == 0; }),
            kDefined);
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next) {
    EXPECT_EQ(f->type, nullptr);
    EXPECT_EQ(f->parms, nullptr);
    EXPECT_EQ(f->comments, nullptr);
  }
  free_model();
  free_card_positions();
  EXPECT_EQ(Mbytes_used, before);
}

// Spells out single rows besides the golden file, so that a change of a column's width shows
// directly in the test.
TEST_F(WriterTest, FunctionsCardOfTheExample) {
  ModuleRecord* m = add_module("main.c", 50);
  FunctionRecord* main_f = defined(m, "int main(", 12, 30, 345, "void", "  Starts the program.");
  add_call(main_f, undefined("printf"));
  add_call(main_f, undefined("exit"));
  order_model_after_analysis();
  const std::string doc = write_document();
  expect_golden("functions-card-example", doc);
  expect_positions(doc);
  std::vector<std::string> card = card_lines(doc, "Functions");
  ASSERT_EQ(card.size(), 3u);
  // The heading starts after the type and the name: " int " takes 5 places and "main  (main.c)"
  // takes 14, together 19.
  EXPECT_EQ(card[1], std::string(19, ' ') + " Line Doc Calls Ref Lines Position");
  EXPECT_EQ(card[2], " int #*main  (main.c)*#   12  Y    2    0    30     345");
  std::vector<std::string> undefined_card = card_lines(doc, "Undefined functions");
  ASSERT_EQ(undefined_card.size(), 4u);
  EXPECT_EQ(undefined_card[1], std::string(10, ' ') + "References");
  EXPECT_EQ(undefined_card[2], "  #*printf*#      1");
  // A button to an undefined function carries the full padded name.
  std::vector<std::string> main_card = card_lines(doc, "main  (main.c)");
  ASSERT_FALSE(main_card.empty());
  // The name is padded to 14 characters, the 6 of the widest function name and the 8 of
  // "(main.c)". The card's head, checked next, carries the name without these blanks.
  EXPECT_NE(std::find(main_card.begin(), main_card.end(), "  #*printf        *#"), main_card.end());
  EXPECT_NE(doc.find("\n#printf# HT 2 1 23 80 3 15\n"), std::string::npos);
}

// Together with the next test this holds the layout on both sides of five modules. The model has
// only modules, so it needs no ordering step.
TEST_F(WriterTest, FiveModulesAreSpacedAndNoFunctionsAreFound) {
  add_module("a.c", 10);
  add_module("b.c", 0);
  add_module("c.c", 3);
  add_module("d.c", 7);
  add_module("e.c", 2);
  const std::string doc = write_document();
  expect_golden("five-modules", doc);
  expect_positions(doc);
}

// One module more than above, and one function, so the list of modules is also written along with
// function tables.
TEST_F(WriterTest, SixModulesAreNotSpaced) {
  ModuleRecord* a = add_module("a.c", 1);
  for (const char* name : {"b.c", "c.c", "d.c", "e.c", "f.c"}) add_module(name, 2);
  defined(a, "int main(", 1, 3, 0, "void", nullptr);
  order_model_after_analysis();
  const std::string doc = write_document();
  expect_golden("six-modules", doc);
  expect_positions(doc);
}

TEST_F(WriterTest, SummaryTellsWhatIsMissing) {
  // The texts in present must occur in the document and those in absent must not. "#Functions#"
  // means the card's head, since a button would read "#*Functions*#".
  struct Case {
    const char* what;
    bool with_function;
    int32_t lines;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // In the first case the module has no lines and gets no card. In the second it has lines and
  // gets one although it holds no function.
  const Case cases[] = {
      {"no code at all", false, 0, {"\n\nNO CODE FOUND", "\n\n No functions found", "\n old.c     Not analysed"},
       {"#Functions#", "#Undefined functions#", "#Uncalled functions#", "#Macros#", "\n#old.c#"}},
      {"code without functions", false, 5, {"\n\n No functions found", "\n#old.c#"}, {"NO CODE", "#Functions#"}},
      {"one function, called by none",
       true,
       5,
       {"\n\n All functions are defined", "#*Uncalled functions*#", "\n Makes no calls to other functions."},
       {"#Undefined functions#", "Hierarchy", "All functions are called"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleRecord* m = add_module("old.c", c.lines);
    if (c.with_function) {
      defined(m, "int f(", 1, 2, 0, nullptr, nullptr);
      order_model_after_analysis();
    }
    const std::string doc = write_document();
    for (const char* text : c.present) EXPECT_NE(doc.find(text), std::string::npos) << text;
    for (const char* text : c.absent) EXPECT_EQ(doc.find(text), std::string::npos) << text;
    expect_positions(doc);
    // The model is global, so without this the next case would have two modules named old.c.
    free_model();
    free_card_positions();
  }
}

TEST_F(WriterTest, SortOptionsOrderModulesFunctionsAndMacros) {
  struct Case {
    bool sort_modules, sort_functions;
    std::vector<std::string> cards;
  };
  // The two options work apart: sorting the modules leaves the functions in the order they were
  // made. Case is ignored, as x comes before Y, which plain character order would reverse.
  const Case cases[] = {
      {false, false, {"zeta.c", "Alpha.c", "beta.c", "zz(zeta.c )", "ba(Alpha.c)", "Ab(beta.c )", "Y(zeta.c)", "x(zeta.c)"}},
      {true, false, {"Alpha.c", "beta.c", "zeta.c", "zz(zeta.c )", "ba(Alpha.c)", "Ab(beta.c )", "Y(zeta.c)", "x(zeta.c)"}},
      {false, true, {"zeta.c", "Alpha.c", "beta.c", "Ab(beta.c )", "ba(Alpha.c)", "zz(zeta.c )", "x(zeta.c)", "Y(zeta.c)"}},
      {true, true, {"Alpha.c", "beta.c", "zeta.c", "Ab(beta.c )", "ba(Alpha.c)", "zz(zeta.c )", "x(zeta.c)", "Y(zeta.c)"}},
  };
  // These cards do not depend on the options and are left out of the comparison.
  const std::vector<std::string> fixed = {"DOCUMENTATION", "Modules", "Functions", "Macros", "Uncalled functions", "Xrefs"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sort_modules) + std::to_string(c.sort_functions));
    // Alpha.c is the widest module name with 7 characters, so the function cards of the others
    // carry a blank, as in "zz(zeta.c )". Macros have a width of their own, so "Y(zeta.c)" has
    // none.
    ModuleRecord* zeta = add_module("zeta.c", 1);
    ModuleRecord* alpha = add_module("Alpha.c", 1);
    ModuleRecord* beta = add_module("beta.c", 1);
    defined(zeta, "int zz(", 1, 1, 0, nullptr, nullptr);
    defined(alpha, "int ba(", 1, 1, 0, nullptr, nullptr);
    defined(beta, "int Ab(", 1, 1, 0, nullptr, nullptr);
    macro("Y", "zeta.c", "Macro", 1, 1, 0, nullptr);
    macro("x", "zeta.c", "Macro", 2, 1, 5, nullptr);
    order_model_after_analysis();
    // Set after the model has been ordered and before it is written, so the sorted order comes
    // from the writer.
    settings.sort_modules = c.sort_modules;
    settings.sort_functions = c.sort_functions;
    const std::string doc = write_document();
    std::vector<std::string> cards;
    for (CardPosition* e = ffilepos; e != nullptr; e = e->next)
      if (std::find(fixed.begin(), fixed.end(), e->name) == fixed.end()) cards.push_back(e->name);
    EXPECT_EQ(cards, c.cards);
    expect_positions(doc);
    free_model();
    free_card_positions();
  }
}

TEST_F(WriterTest, QualifiedNamesLeadBackToTheirRecords) {
  build_small_program();
  // A module name with a blank and parentheses of its own: the reader of qualified names must not
  // end the module at the first ')'.
  ModuleRecord* spaced = add_module("my dir/a (1).c", 3);
  FunctionRecord* odd = defined(spaced, "int odd(", 1, 2, 0, nullptr, nullptr);
  // No document is written in this test, so the widths have to be computed here before a name is
  // asked for.
  compute_widths();
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next) {
      std::string q = qualified_name(f);
      SCOPED_TRACE(q);
      // Both forms must lead to the very same record, the padded one that buttons carry and the
      // trimmed one that names the card. The two records named helper differ only by their module.
      EXPECT_EQ(function_with_fullname(q.c_str()), f);
      EXPECT_EQ(function_with_fullname(card_name_of(f).c_str()), f);
    }
  // The padding need not be exact: one blank before the module is enough here.
  EXPECT_EQ(function_with_fullname("odd (my dir/a (1).c)"), odd);
  // The name is filled to the 8 characters of *handler and the module to the 14 of "my dir/a
  // (1).c".
  EXPECT_EQ(qualified_name(find_function("main")), "main    (main.c        )");
  EXPECT_EQ(card_name_of(find_function("printf")), "printf");
  // Macros use their own widths: 6 for BUFSIZ and 20 for "/usr/include/stdio.h".
  EXPECT_EQ(qualified_name(find_macro("MAX")), "MAX   (main.c              )");

  struct Miss {
    const char* text;
    const char* message;
  };
  // A function show exists, but in src/util.c, so the module must match as well. Text of blanks
  // only holds no name to scan and gets a different message from a name that is not found.
  const Miss misses[] = {
      {"show (data.c)", "SERIOUS:QX:Failed to find function for show (data.c)"},
      {"nothing", "SERIOUS:QX:Failed to find function for nothing"},
      {"   ", "SERIOUS:QX:Scan problem; function_with_fullname    "},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(function_with_fullname(m.text), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(m.message), std::string::npos) << out;
  }
}

TEST_F(WriterTest, LongNamesAreNeverCut) {
  // The path is 321 characters long, far wider than the table columns, so a fixed width or buffer
  // would show as a cut name or a shifted column.
  const std::string path = "deep/" + std::string(290, 'd') + "/module_with_a_long_name.c";
  ModuleRecord* m = add_module(path.c_str(), 12);
  FunctionRecord* f = defined(m, "unsigned long long int a_rather_long_function_name(", 2, 5, 17, nullptr, nullptr);
  add_call(f, macro("A_LONG_MACRO_NAME_FOR_A_CONSTANT_OF_THE_PROJECT", path.c_str(), "Macro", 1, 1, 0, nullptr));
  add_include(m, "a/very/long/include/path/that/goes/on/and/on.h", INCLUDED);
  add_define(m, "A_DEFINED_CONSTANT_WITH_A_LONG_NAME", "42");
  order_model_after_analysis();
  testing::internal::CaptureStdout();
  const std::string doc = write_document();
  std::string out = testing::internal::GetCapturedStdout();
  // The long names must also pass without a serious message, not only appear in the document.
  EXPECT_EQ(out.find("SERIOUS"), std::string::npos) << out;
  EXPECT_NE(doc.find("\n#a_rather_long_function_name(" + path + ")# HT 2 1 23 80 3 15"), std::string::npos);
  // The name is wider than its column, so only the one separating blank is left before the status.
  EXPECT_NE(doc.find("\n a/very/long/include/path/that/goes/on/and/on.h Scanned"), std::string::npos);
  EXPECT_NE(doc.find("\n A_DEFINED_CONSTANT_WITH_A_LONG_NAME 42"), std::string::npos);
  EXPECT_NE(doc.find("*#  (Macro)"), std::string::npos);
  expect_line_column(card_lines(doc, "Functions"), 1);
  expect_line_column(card_lines(doc, "Macros"), 1);
  expect_line_column(card_lines(doc, path), 1);
  expect_positions(doc);
}

TEST_F(WriterTest, QualifiedNameBeyondTheLimitEndsTheProgram) {
  // The path alone is two characters longer than the limit, so the qualified name is too long
  // whatever the function is called.
  const std::string path = std::string(kLongestDocumentText, 'p') + ".c";
  ModuleRecord* m = add_module(path.c_str(), 1);
  FunctionRecord* f = defined(m, "int f(", 1, 1, 0, nullptr, nullptr);
  // Runs outside the termination check: measuring the long name must not end the program, only
  // building it does.
  compute_widths();
  EXPECT_TERMINATES(qualified_name(f), "qualified name f\\(p+\\.\\.\\. too long");
}

TEST_F(WriterTest, ModelFaultsAreReportedAndWritingGoesOn) {
  ModuleRecord* m = add_module("m.c", 4);
  // 7 is none of the statuses the writer knows. It must report it and still write the include's
  // row.
  add_include(m, "odd.h", 7);
  macro("LOST", nullptr, "Macro", 3, 1, 0, nullptr);
  macro("FORMER", "m.c", nullptr, 2, 1, 8, nullptr);  // as reloaded on a rerun: no type
  order_model_after_analysis();
  testing::internal::CaptureStdout();
  const std::string doc = write_document();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("USER:Uncoded status 7 for odd.h"), std::string::npos) << out;
  EXPECT_NE(out.find("SERIOUS:Macro LOST has no file"), std::string::npos) << out;
  std::vector<std::string> macros = card_lines(doc, "Macros");
  // Head line, heading and FORMER make three lines. LOST is missing from the table but still gets
  // a card, as checked further down.
  ASSERT_EQ(macros.size(), 3u) << "the macro without a file has no table line";
  EXPECT_EQ(macros[2], "  #*FORMER(m.c)*#    2   0     1       8");
  // The unknown status leaves its column empty, so only blanks follow the name.
  EXPECT_NE(doc.find("\n odd.h" + std::string(25, ' ') + "\n"), std::string::npos);
  EXPECT_NE(doc.find("\n#FORMER(m.c)# HT 2 1 23 80 3 15\n No arguments\n Macro type: (null)\n\n Is not called"),
            std::string::npos);
  EXPECT_NE(doc.find("\n#LOST# HT 2 1 23 80 3 15\n"), std::string::npos);
  expect_positions(doc);
}

TEST_F(WriterTest, ExclusionListsAreReleased) {
  add_module("m.c", 1);
  ListCell<char>* cell = make_record<ListCell<char>>();
  cell->data = Mcopyof("/x/c.exc");
  settings.exclusion_file_list = cell;
  ExcludedName* e = make_record<ExcludedName>();
  e->name = Mcopyof("if");
  excluded_list = e;
  // The name stands in the list and in the index. Both must be emptied, or is_excluded could still
  // find it after the list is gone.
  excluded_index.add_front(e);
  write_document();
  EXPECT_EQ(settings.exclusion_file_list, nullptr);
  EXPECT_EQ(excluded_list, nullptr);
  EXPECT_FALSE(is_excluded("if"));
}

// A hierarch.qxp left from before is handled by settings.rerun: on a rerun its text is added to
// the end of the new document, otherwise it is reported. In both cases the file is gone
// afterwards.
TEST_F(WriterTest, FormerHierarchyFile) {
  struct Case {
    bool rerun;
    const char* ending;
    const char* message;
  };
  const Case cases[] = {
      {true, "\n#Xrefs# place finder\n#Hierarchy from f# HT 2 1 23 80 3 15\nf\n", nullptr},
      {false, "\n#Xrefs# place finder", "USER:File hierarch.qxp should not exist, deleting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rerun ? "rerun" : "first run");
    add_module("m.c", 1);
    // The text starts with a line break, which ends the Xrefs line when it is added behind it, so
    // its first card begins on a line of its own.
    write_file("hierarch.qxp", "\n#Hierarchy from f# HT 2 1 23 80 3 15\nf\n");
    settings.rerun = c.rerun;
    testing::internal::CaptureStdout();
    const std::string doc = write_document();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string ending = c.ending;
    ASSERT_GE(doc.size(), ending.size());
    // Compares the very end of the document, so anything written after the expected text fails the
    // test.
    EXPECT_EQ(doc.substr(doc.size() - ending.size()), ending);
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists("hierarch.qxp"));
    free_model();
    free_card_positions();
  }
}

TEST_F(WriterTest, BadReferencesAreReported) {
  ModuleRecord* m = add_module("m.c", 1);
  FunctionRecord* f = defined(m, "int f(", 1, 1, 0, nullptr, nullptr);
  EXPECT_EQ(check_model_references(), 0);
  // The block is aligned to 16 bytes, so an address one byte into it is certain to be misaligned.
  alignas(16) static char block[32];
  f->parms = block + 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_model_references(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // Put back before TearDown frees the model, since the address was not given out by the program's
  // memory functions.
  f->parms = nullptr;
  EXPECT_NE(out.find("SERIOUS:ERROR:docshow:Bad ptr parms,"), std::string::npos) << out;
}

// Kept outside the test because a CardDisplay is a plain function pointer and cannot carry data of
// its own.
std::vector<std::string> shown_cards;
void record_card(const char* document, const char* card) {
  shown_cards.push_back(std::string(document) + "|" + card);
}

// The records are checked in pieces apart; the faults still come out in the
// order of one walk of the model (modules, functions, macros), and a record
// that fails ends its list.
TEST_F(WriterTest, BadReferencesComeOutInTheOrderOfTheModel) {
  ModuleRecord* m = add_module("m.c", 1);
  // Gives the module a define whose value can be spoilt, so that a fault turns up before those of
  // the functions.
  add_define(m, "LIMIT", "1");
  std::vector<FunctionRecord*> records;
  for (int i = 0; i < 9000; ++i) records.push_back(defined(m, ("int f" + std::to_string(i) + "(").c_str(), 1, 1, 0, nullptr, nullptr));
  FunctionRecord* late = undefined("late");
  FunctionRecord* mac = macro("M", "m.c", "Macro", 1, 1, 0, nullptr);
  // Puts the functions in the order they were made, so that records[i] stands at place i and late
  // follows the last of them.
  order_model_after_analysis();
  alignas(16) static char block[64];
  // Holds the address of the field and not its value, so one loop can save, spoil and later
  // restore fields of different records.
  struct Bad {
    char** field;
    const void* pointer;
    const char* name;
  };
  // In list order: records[0] was made first and stands first.
  const Bad bad[] = {
      {&m->defines->value, block + 1, "to"},       {&records[10]->parms, block + 2, "parms"},
      {&records[8500]->type, block + 3, "type"},  {&mac->parms, block + 5, "parms"},
  };
  // The real pointers are kept for the restore, because the model still has to be freed
  // afterwards.
  std::vector<char*> kept;
  for (const Bad& b : bad) {
    kept.push_back(*b.field);
    *b.field = static_cast<char*>(const_cast<void*>(b.pointer));
  }
  // The record after records[8999] fails: the walk of the functions ends
  // there, and late's fault is never seen.
  FunctionRecord* after_last = records[8999]->next;
  ASSERT_EQ(after_last, late);
  char* late_type = late->type;
  late->type = block + 6;
  records[8999]->next = reinterpret_cast<FunctionRecord*>(block + 4);
  testing::internal::CaptureStdout();
  // Four spoilt fields and the broken link after records[8999] make five. The fault of late is not
  // counted, as the walk does not reach it.
  EXPECT_EQ(check_model_references(), 5);
  std::string out = testing::internal::GetCapturedStdout();
  // Everything is restored before the output is examined, so that a failed assertion below still
  // leaves a model that TearDown can free.
  records[8999]->next = after_last;
  late->type = late_type;
  for (size_t i = 0; i < kept.size(); ++i) *bad[i].field = kept[i];
  std::vector<std::string> want;
  for (const Bad& b : bad) want.push_back(Mformat("Bad ptr %s,%p", b.name, b.pointer));
  // The broken link belongs after the fault of records[8500] and before that of the macro, which
  // is place 3 in the list.
  want.insert(want.begin() + 3, Mformat("Bad ptr function,%p", static_cast<const void*>(block + 4)));
  size_t at = 0;
  for (const std::string& w : want) {
    SCOPED_TRACE(w);
    size_t found = out.find(w, at);
    ASSERT_NE(found, std::string::npos) << out;
    // Each search starts behind the former find, so the messages must come in this order and not
    // merely be present.
    at = found + w.size();
  }
  // Each fault uses a different offset into block, so this address could only have come from late.
  EXPECT_EQ(out.find(Mformat("%p", static_cast<const void*>(block + 6))), std::string::npos) << out;
}

TEST_F(WriterTest, ShowModuleShowsTheWholeFile) {
  write_file("shown.c", "int x;\n");
  set_card_display(record_card);
  shown_cards.clear();
  // The blanks at the end of the card name must be dropped before the file is looked for.
  Cshow_module("shown.c   ");
  EXPECT_EQ(shown_cards, std::vector<std::string>{"shown.c|WHOLEFILE"});
  testing::internal::CaptureStdout();
  Cshow_module("missing.c");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("USER:Cannot find module missing.c"), std::string::npos) << out;
  // Still the one card from before: a module that is not found gives a message and shows nothing.
  EXPECT_EQ(shown_cards.size(), 1u);
  // The installed display is global and would otherwise still be in place for tests that run
  // later.
  set_card_display(nullptr);
}

}  // namespace
}  // namespace qx
