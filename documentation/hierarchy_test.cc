// Tests of the call hierarchy: the tree's text on small models, a chain as
// deep as the program is large, and F7 on a written documentation file:
// the card appended once, found again, shown, and never left half-written.
#include "documentation/hierarchy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyser/run_settings.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/file_size_limit.h"
#include "foundation/testing/termination.h"
#include "hypertext/card_lookup.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::EngineTest;
using testing_support::read_file;

// Builds small call models in the global lists and indexes, then checks the hierarchy code on two
// levels. The tree tests call hierarchy_tree_text directly and compare its text. The card tests
// first write a documentation file, then go through Chierarchy and look at the file's bytes, the
// recorded positions and the screens. A model is made of records first, then calls, then
// order_model_after_analysis. A direct caller of hierarchy_tree_text must also clear the marks,
// which Chierarchy does for itself. The model outlives a test body, so both fixtures free it in
// TearDown.
ModuleRecord* module_named(const char* name) {
  if (ModuleRecord* m = module_index.first(name)) return m;
  ModuleRecord* m = make_record<ModuleRecord>();
  m->name = Mcopyof(name);
  m->lines = 10;
  module_list = Mappend(m, module_list);
  module_index.add_back(m);
  return m;
}

/// A function defined in the module, or called only when module is null.
FunctionRecord* function(const char* name, const char* module) {
  // A null module leaves the record without a home and in no module's sublist, so has_home is
  // false and the tree reads "(not defined)".
  ModuleRecord* home = module != nullptr ? module_named(module) : nullptr;
  FunctionRecord* f = new_function(home, std::string_view(name), home != nullptr ? 1 : 0, false);
  if (home != nullptr) Mcons_to_sublist(f, &home->functions);
  return f;
}

// A macro has no home module: macro_home alone makes has_home true, so the tree marks it and shows
// its file. The "=" stored before the file name is not part of the expected annotation, which is
// "(defs.h)" for "=defs.h".
FunctionRecord* macro(const char* name, const char* file) {
  FunctionRecord* m = make_record<FunctionRecord>();
  m->name = Mcopyof(name);
  m->type = Mcopyof("Macro");
  m->macro_home = Mcopyof((std::string("=") + file).c_str());
  macro_list = Mcons(m, macro_list);
  macro_index.add_front(m);
  return m;
}

/// Calls in the order given, as the analysis leaves them once ordered.
void calls(FunctionRecord* caller, std::initializer_list<FunctionRecord*> callees) {
  // The expected trees list the callees in this order, and each test reads them only after
  // order_model_after_analysis has run.
  for (FunctionRecord* callee : callees) add_call(caller, callee);
}

// A mark left from an earlier tree would turn a first occurrence into " - see above". Macros hang
// on a list of their own, so both lists are walked.
void clear_all_marks() {
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next) f->mark = 0;
}

/// A tree line: the text before the annotation padded to column 55.
std::string at55(const std::string& before, const std::string& annotation) {
  // The line break is added last so that it does not count towards the column, just as put_line
  // measures from behind it. "walk" gets 51 blanks, while a text of 55 or more characters gets
  // none.
  std::string line = before;
  if (line.size() < 55) line.append(55 - line.size(), ' ');
  return "\n" + line + annotation;
}

/// main calls init and printf; init calls printf and main.
void build_example() {
  // The small model holds both special cases. The call from init back to main is a cycle that ends
  // in " - see above", and printf, having no module, is never marked and so reads "(not defined)"
  // both times.
  FunctionRecord* main_f = function("main", "main.c");
  FunctionRecord* init = function("init", "init.c");
  FunctionRecord* printf_f = function("printf", nullptr);
  calls(main_f, {init, printf_f});
  calls(init, {printf_f, main_f});
  order_model_after_analysis();
}

// The head line ends with the background 3 and then the foreground 15, as SetUp sets them. The
// text has no closing line break, because each line of the tree brings its break in front.
const char* const kExampleCard =
    "\n#Hierarchy from main# HT 2 1 23 80 3 15\n"
    "\n"
    "main                                                   (main.c)\n"
    "    init                                               (init.c)\n"
    "        printf                                         (not defined)\n"
    "        main                                            - see above\n"
    "    printf                                             (not defined)";

class HierarchyTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { free_model(); }
};

TEST_F(HierarchyTreeTest, TreesOfSmallPrograms) {
  // The build member is a plain function pointer, so the lambdas cannot capture anything. That is
  // why the long name is spelled out again inside its case instead of using long_name.
  struct Case {
    const char* what;
    void (*build)();
    const char* root;
    std::string want;
  };
  const std::string long_name(52, 'n');  // at level 1 it ends at column 56
  const Case cases[] = {
      {"recursion",
       [] {
         FunctionRecord* walk = function("walk", "tree.c");
         calls(walk, {walk});
         order_model_after_analysis();
       },
       "walk", "\n" + at55("walk", "(tree.c)") + at55("    walk", " - see above")},
      {"reached from two branches: expanded under the first only",
       [] {
         FunctionRecord* top = function("top", "a.c");
         FunctionRecord* left = function("left", "a.c");
         FunctionRecord* right = function("right", "b.c");
         FunctionRecord* leaf = function("leaf", "b.c");
         FunctionRecord* puts_f = function("puts", nullptr);
         // Here leaf is expanded below left, the first branch. Below right it gets a line but no
         // callees, while puts appears again because records without a home are never marked.
         calls(top, {left, right});
         calls(left, {leaf});
         calls(right, {leaf, puts_f});
         calls(leaf, {puts_f});
         order_model_after_analysis();
       },
       "top",
       "\n" + at55("top", "(a.c)") + at55("    left", "(a.c)") + at55("        leaf", "(b.c)") +
           at55("            puts", "(not defined)") + at55("    right", "(b.c)") +
           at55("        leaf", " - see above") + at55("        puts", "(not defined)")},
      {"a macro in two places: its file, then see above",
       [] {
         FunctionRecord* f = function("f", "m.c");
         FunctionRecord* g = function("g", "m.c");
         FunctionRecord* max = macro("MAX", "defs.h");
         // The macro has no callees, yet put_line still marks it and returns true. Its frame
         // starts with a null list and is popped at once, and the mark makes the second place read
         // " - see above".
         calls(f, {max, g});
         calls(g, {max});
         order_model_after_analysis();
       },
       "f", "\n" + at55("f", "(m.c)") + at55("    MAX", "(defs.h)") + at55("    g", "(m.c)") + at55("        MAX", " - see above")},
      {"names reaching column 55 take their annotation at once",
       [] {
         FunctionRecord* f = function("f", "m.c");
         // At level 1 the 4 blanks and 51 letters make exactly 55, which put_line no longer pads.
         // At level 2 the same name ends at 59.
         FunctionRecord* exact = function(std::string(51, 'e').c_str(), "m.c");  // ends at 55
         FunctionRecord* longer = function(std::string(52, 'n').c_str(), nullptr);
         calls(f, {exact, longer, f});
         calls(exact, {exact});
         order_model_after_analysis();
       },
       "f",
       "\n" + at55("f", "(m.c)") + "\n    " + std::string(51, 'e') + "(m.c)" + "\n        " + std::string(51, 'e') +
           " - see above" + "\n    " + long_name + "(not defined)" + at55("    f", " - see above")},
  };
  // The cases reuse names such as "f" and "m.c", so each model is freed before the next is built.
  // The lookup of the root and the comparison must therefore come before free_model.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.build();
    clear_all_marks();
    EXPECT_EQ(hierarchy_tree_text(find_function(c.root)), c.want);
    free_model();
  }
}

TEST_F(HierarchyTreeTest, DefinedRecordsOfTheTreeAreMarkedAndOthersNot) {
  build_example();
  // This function is defined but not called from main, so it shows that marking follows the calls
  // and not the whole function list.
  FunctionRecord* lonely = function("lonely", "main.c");
  clear_all_marks();
  hierarchy_tree_text(find_function("main"));
  EXPECT_EQ(find_function("main")->mark, 1);
  EXPECT_EQ(find_function("init")->mark, 1);
  EXPECT_EQ(find_function("printf")->mark, 0);
  EXPECT_EQ(lonely->mark, 0);
}

/// A chain as deep as the program has functions is written with a stack of
/// its own; beyond the indented levels each line names its level.
TEST_F(HierarchyTreeTest, DeepChainKeepsItsWidth) {
  constexpr int kChain = 100000;
  ModuleRecord* m = module_named("chain.c");
  std::vector<FunctionRecord*> chain;
  chain.reserve(kChain);
  for (int i = 0; i < kChain; ++i) {
    // This call of new_function is given the beginning of a definition, "void f0(", and the tree
    // is expected to show just the name f0.
    std::string head = "void f" + std::to_string(i) + "(";
    FunctionRecord* f = new_function(m, head.c_str(), i + 1);
    Mcons_to_sublist(f, &m->functions);
    chain.push_back(f);
  }
  for (int i = 0; i + 1 < kChain; ++i) add_call(chain[i], chain[i + 1]);
  // The last function calls the first, which is already marked, so the tree ends with one more
  // line at level 100000 instead of running round the cycle.
  add_call(chain.back(), chain.front());
  order_model_after_analysis();
  clear_all_marks();
  const std::string text = hierarchy_tree_text(chain.front());

  size_t lines = 0;
  size_t widest = 0;
  // The search starts one character behind the line's beginning. For the text's opening break it
  // thus finds the second break and counts one empty line, after which every step covers one
  // record's line.
  for (size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('\n', at + 1);
    if (next == std::string::npos) next = text.size();
    widest = std::max(widest, next - at);
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kChain) + 2);  // the empty line and the closing see above
  // The widest lines have 87 characters: 64 blanks, "[99999] ", "f99999" and "(chain.c)".
  // Indentation alone would put 400000 blanks before the last line.
  EXPECT_LT(widest, 100u);
  const std::string indent(4 * kIndentedLevels, ' ');
  // Level 15 is the last one shown by indentation alone. Its 60 blanks and "f15" already pass
  // column 55, so no padding follows, and level 16 is the first to carry its number.
  EXPECT_NE(text.find(at55(std::string(4 * 15, ' ') + "f15", "(chain.c)")), std::string::npos);
  EXPECT_NE(text.find("\n" + indent + "[16] f16(chain.c)\n"), std::string::npos);
  const std::string last = "\n" + indent + "[" + std::to_string(kChain) + "] f0 - see above";
  // Without this stop a shorter text would make the unsigned subtraction below wrap round.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

/// F7 on a documentation file the writer wrote.
class HierarchyCardTest : public EngineTest {
 protected:
  // The settings are reset because one test turns rerun on. The two colours are fixed because the
  // expected head lines contain their numbers.
  void SetUp() override {
    EngineTest::SetUp();
    settings = RunSettings{};
    colour_table[Generated_reports].foreground = 15;
    colour_table[Generated_reports].background = 3;
  }
  void TearDown() override {
    free_model();
    settings = RunSettings{};
    EngineTest::TearDown();
  }
  // The model must be complete before this runs, and Chierarchy needs the file to exist, otherwise
  // it only reports a message.
  static void write_document() {
    FILE* out = open_write_file("kelpixg.ht");
    Mprintf(out, "#DOCUMENTATION# HT 2 1 23 80 3 15");
    Mprintf(out, nullptr);
    write_documentation_file(out, "kelpixg.ht");
  }
  /// The document's bytes after the card Xrefs.
  static std::string after_xrefs() {
    // Cards appended later stand behind this head line, so an empty result means that none was
    // added. The text for a missing Xrefs matches no expected card and shows up plainly in a
    // failure.
    const std::string doc = read_file("kelpixg.ht");
    const std::string xrefs = "\n#Xrefs# place finder";
    size_t at = doc.find(xrefs);
    return at == std::string::npos ? "(no Xrefs)" : doc.substr(at + xrefs.size());
  }
  bool shown_as_title(const std::string& name) const {
    for (const std::string& s : screens())
      if (s.find(name) != std::string::npos) return true;
    return false;
  }
};

TEST_F(HierarchyCardTest, WrittenOnceShownTwice) {
  build_example();
  write_document();
  const std::string main_card = card_name_of(find_function("main"));
  // One Esc is queued for each of the two times a card is shown below.
  keys().esc().esc();
  // The blanks added to the name check that Chierarchy trims its end before looking the function
  // up.
  Chierarchy((main_card + "   ").c_str());
  EXPECT_EQ(after_xrefs(), kExampleCard);
  EXPECT_EQ(screen_row(0, 1).substr(0, 19), "Hierarchy from main");
  EXPECT_EQ(screen_row(0, 3).substr(0, 6), "main  ");
  EXPECT_NE(row(0).find("Scripted test"), std::string::npos) << "the banner is back on the title line";

  // Its position is recorded: the line break before its head line.
  const std::string doc = read_file("kelpixg.ht");
  // The value -1 stands for no entry, and the assertion after the loop keeps it from being used as
  // an offset. The recorded offset is where the appended text starts, so the 22 characters there
  // are the line break, "#", the 19 of the card name and "#".
  int32_t recorded = -1;
  for (CardPosition* e = ffilepos; e != nullptr; e = e->next)
    if (std::string(e->name) == "Hierarchy from main") recorded = e->offset;
  ASSERT_GE(recorded, 0);
  EXPECT_EQ(doc.substr(static_cast<size_t>(recorded), 22), "\n#Hierarchy from main#");

  Chierarchy(main_card.c_str());
  EXPECT_EQ(read_file("kelpixg.ht"), doc);
  EXPECT_EQ(screens().size(), 2u);
  EXPECT_EQ(screen_row(1, 1).substr(0, 19), "Hierarchy from main");
}

TEST_F(HierarchyCardTest, ASecondStaticOfTheNameShowsTheFirstOnesCard) {
  // The two functions have different qualified names, but hierarchy_card_name uses the plain name.
  // Both lead to "Hierarchy from step", so the second call finds the first one's card and appends
  // nothing.
  FunctionRecord* a = function("step", "a.c");
  FunctionRecord* b = function("step", "b.c");
  FunctionRecord* a_only = function("only_a", "a.c");
  FunctionRecord* b_only = function("only_b", "b.c");
  calls(a, {a_only});
  calls(b, {b_only});
  order_model_after_analysis();
  write_document();
  keys().esc().esc();
  Chierarchy(card_name_of(a).c_str());
  const std::string written = after_xrefs();
  Chierarchy(card_name_of(b).c_str());
  EXPECT_EQ(after_xrefs(), written);
  EXPECT_NE(written.find("only_a"), std::string::npos);
  EXPECT_EQ(written.find("only_b"), std::string::npos);
}

TEST_F(HierarchyCardTest, ACardCarriedOverFromTheFormerDocumentIsNotWrittenAgain) {
  build_example();
  // The tree line differs from what the model would give, so a card written anew could not pass
  // for the former one. The rerun setting must be on before write_document, which then carries
  // this text over behind Xrefs.
  const std::string former = "\n#Hierarchy from main# HT 2 1 23 80 3 15\n\nformer tree line";
  testing_support::write_file("hierarch.qxp", former);
  settings.rerun = true;
  write_document();
  ASSERT_EQ(after_xrefs(), former);
  keys().esc();
  Chierarchy(card_name_of(find_function("main")).c_str());
  EXPECT_EQ(after_xrefs(), former);
  EXPECT_NE(screens().at(0).find("former tree line"), std::string::npos);
}

TEST_F(HierarchyCardTest, NoFunctionForTheCard) {
  build_example();
  write_document();
  const auto length = std::filesystem::file_size("kelpixg.ht");
  TAVscreen_state = 'T';  // the messages go to standard output
  testing::internal::CaptureStdout();
  // Chierarchy returns before it touches the document or the screen, so no key is queued. The two
  // blanks inside the name stay in the message, since only the end is trimmed.
  Chierarchy("nothing  (none.c)");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SERIOUS:No function nothing  (none.c)"), std::string::npos) << out;
  EXPECT_EQ(std::filesystem::file_size("kelpixg.ht"), length);
  EXPECT_TRUE(screens().empty());
}

/// A write that fails part of the way ends the run, and the document keeps
/// its former length: no half card, no position.
TEST_F(HierarchyCardTest, AFailedWriteLeavesTheDocumentAsItWas) {
  build_example();
  write_document();
  const std::string before = read_file("kelpixg.ht");
  // The 40 bytes allowed beyond the present size hold just the card's head line, from its line
  // break to "3 15". The append therefore starts and fails before the tree, and Chierarchy ends in
  // Mfatal ahead of recording a position.
  EXPECT_TERMINATES(
      {
        testing_support::limit_file_size(before.size() + 40);
        Chierarchy(card_name_of(find_function("main")).c_str());
      },
      "Termination:Mprintf:file error");
  EXPECT_EQ(read_file("kelpixg.ht"), before);
}

}  // namespace
}  // namespace qx
