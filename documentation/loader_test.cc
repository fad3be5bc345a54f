#include "documentation/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "documentation/testdata/documented_program.h"
#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kDocument = read_file(std::string(QX_SOURCE_DIR) + "/documentation/testdata/small-program.d/kelpixg.ht");

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    file_had_macros = true;
  }
  void TearDown() override {
    free_model();
    TAVscreen_state = 'U';
  }
  /// Documents the module as a first run does, forgets the model and loads
  /// it again from the document; gives what was said meanwhile, having
  /// checked that no message was.
  static std::string document_and_load(const char* module, const std::string& text) {
    write_file(module, text);
    testing::internal::CaptureStdout();
    testing_support::document_modules({module});
    testing_support::forget_documented_program();
    load_stuff("kelpixg.ht");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("USER:"), std::string::npos) << out;
    EXPECT_EQ(out.find("SERIOUS:"), std::string::npos) << out;
    return out;
  }
  TempDir dir;
};

std::string names(const ListCell<FunctionRecord>* list) {
  std::string out;
  for (; list != nullptr; list = list->next) out += std::string(list->data->name) + " ";
  return out;
}

TEST_F(LoaderTest, RebuildsTheModelTheDocumentShows) {
  ASSERT_FALSE(kDocument.empty());
  write_file("old.ht", kDocument);
  testing::internal::CaptureStdout();
  load_stuff("old.ht");
  testing::internal::GetCapturedStdout();

  std::string modules;
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next)
    modules += std::string(m->name) + ":" + std::to_string(m->lines) + " ";
  EXPECT_EQ(modules, "main.c:40 src/util.c:25 data.c:6 old.c:-1 ");

  FunctionRecord* main_f = find_function("main");
  ASSERT_NE(main_f, nullptr);
  EXPECT_STREQ(main_f->home->name, "main.c");
  EXPECT_EQ(main_f->atline, 5);
  EXPECT_EQ(main_f->nline, 20);
  EXPECT_EQ(main_f->filepos, 60);
  EXPECT_STREQ(main_f->type, "int");
  ASSERT_NE(main_f->comments, nullptr);
  EXPECT_STREQ(main_f->parms, "int argc, char **argv");
  EXPECT_STREQ(main_f->comments, "  The program's entry: reads the\n  arguments and runs.");
  EXPECT_EQ(names(main_f->calls), "helper show printf *handler MAX ");
  EXPECT_EQ(main_f->calls->data->home, nullptr);  // the undefined helper, not the static one
  EXPECT_EQ(main_f->called_by, nullptr);

  FunctionRecord* helper = find_function("helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->comments, nullptr);
  EXPECT_STREQ(helper->type, "static int");

  FunctionRecord* max = find_macro("MAX");
  ASSERT_NE(max, nullptr);
  EXPECT_STREQ(max->macro_home, "=main.c");
  EXPECT_EQ(max->atline, 2);
  EXPECT_EQ(max->filepos, 10);
  EXPECT_EQ(max->type, nullptr);
  EXPECT_EQ(max->called_by, nullptr);

  ModuleRecord* main_m = module_index.first("main.c");
  ASSERT_NE(main_m, nullptr);
  ASSERT_NE(main_m->includes, nullptr);
  EXPECT_STREQ(main_m->includes->name, "/usr/include/stdio.h");
  EXPECT_EQ(main_m->includes->status, FOUND);
  EXPECT_EQ(main_m->includes->next->status, NOT_FOUND);
  EXPECT_EQ(main_m->includes->next->next->status, INCLUDED);
  ASSERT_NE(main_m->defines, nullptr);
  EXPECT_STREQ(main_m->defines->name, "VERSION");
  EXPECT_STREQ(main_m->defines->value, "3");
  EXPECT_EQ(names(main_m->functions), "main ");

  // Undefined functions stand after the defined ones, with their callers.
  int undefined = 0;
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next)
    if (f->home == nullptr) {
      ++undefined;
      EXPECT_EQ(f->filepos, 1);
      EXPECT_NE(f->called_by, nullptr) << f->name;
    } else {
      EXPECT_EQ(undefined, 0) << "defined function after undefined ones: " << f->name;
    }
  EXPECT_GT(undefined, 0);
}

/// The records of a name in list order, as "line:caller,caller" each.
std::string callers_by_line(const char* name) {
  std::string out;
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next) {
    if (std::strcmp(f->name, name) != 0) continue;
    out += std::to_string(f->atline) + ":";
    for (ListCell<FunctionRecord>* c = f->called_by; c != nullptr; c = c->next) out += std::string(c->data->name) + ",";
    out += " ";
  }
  return out;
}

TEST_F(LoaderTest, ReloadsWhatTheAnalysisFoundOfASmallProgram) {
  document_and_load("rerun.c",
                    read_file(std::string(QX_SOURCE_DIR) + "/tests/cases/rerun_same_documentation.d/files/rerun.c"));

  ModuleRecord* m = module_index.first("rerun.c");
  ASSERT_NE(m, nullptr);
  std::string order;
  for (ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next)
    order += std::string(c->data->name) + ":" + std::to_string(c->data->atline) + " ";
  EXPECT_EQ(order, "start:1 step:14 step:17 first:20 wide:22 described:26 twice:75 user:77 ");
  // Two functions of one name in one module, each with its own caller.
  EXPECT_EQ(callers_by_line("step"), "14:start, 17:first, ");
  ASSERT_NE(m->defines, nullptr);
  EXPECT_STREQ(m->defines->value, "\"hello there\"");

  FunctionRecord* start = find_function("start");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(start->comments, nullptr);
  EXPECT_STREQ(start->comments,
               "   Starts the run.  Works with DIRECT_CALLS set.\n#ifdef OLD\n   old_start();\n#endif\n.dotted\n!bang\n"
               "BEGIN here");
  ASSERT_NE(start->calls, nullptr);
  EXPECT_STREQ(start->calls->data->name, "step");

  FunctionRecord* wide = find_function("wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_STREQ(wide->parms,
               "unsigned long first_argument,unsigned long second_argument\n"
               "                const char *third_argument,int fourth,long fifth_argument_here");
  EXPECT_EQ(names(wide->calls), "start first ");

  FunctionRecord* described = find_function("described");
  ASSERT_NE(described, nullptr);
  ASSERT_NE(described->comments, nullptr);
  EXPECT_TRUE(std::string(described->comments).ends_with("\n...\n")) << described->comments;

  // The call of the macro finds the macro, not the function of its name.
  FunctionRecord* user = find_function("user");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(user->calls, nullptr);
  EXPECT_NE(user->calls->data->macro_home, nullptr);
  EXPECT_EQ(names(user->calls), "twice described wide ");
}

// A caller's button names it with its module; two callers of one name in
// one module are told apart by the line of their definitions that follows
// the button, and a call of a macro by the word after its button.
TEST_F(LoaderTest, ButtonsOfCallersOfOneNameFindEachItsOwnRecord) {
  document_and_load("same.c",
                    "#define twice(x) ((x) * 2)\n"
                    "int twice(int x) { return x + x; }\n"
                    "int helper(int x) { return twice(x); }\n"
                    "#ifdef A\n"
                    "int step(int x) { return helper(x); }\n"
                    "#else\n"
                    "int step(int x) { return helper(x + 1); }\n"
                    "#endif\n");
  FunctionRecord* helper = find_function("helper");
  ASSERT_NE(helper, nullptr);
  std::vector<int32_t> lines;
  for (ListCell<FunctionRecord>* c = helper->called_by; c != nullptr; c = c->next) lines.push_back(c->data->atline);
  std::vector<int32_t> steps;
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next)
    if (std::strcmp(f->name, "step") == 0) steps.push_back(f->atline);
  std::sort(lines.begin(), lines.end());
  std::sort(steps.begin(), steps.end());
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NE(steps[0], steps[1]);
  EXPECT_EQ(lines, steps);
  ASSERT_NE(helper->calls, nullptr);
  EXPECT_NE(helper->calls->data->macro_home, nullptr) << "the call of twice is the macro's";
}

TEST_F(LoaderTest, MissingFileAndModulesCardEndTheRun) {
  EXPECT_TERMINATES(load_stuff("none.ht"), "Termination:No load file called none.ht");
  write_file("bare.ht", "#DOCUMENTATION# HT 2 1 23 80 3 15\n(This file is bare.ht)\n");
  EXPECT_TERMINATES(load_stuff("bare.ht"), "Termination:No modules found");
}

TEST_F(LoaderTest, MissingCardsAreReportedAndLoadingGoesOn) {
  struct Case {
    const char* what;
    std::string cut_from;  // the text from which a card is cut out
    std::string cut_to;
    const char* message;
  };
  const Case cases[] = {
      {"functions card", "#Functions#", "#Macros#", "USER:Missing #Functions card"},
      {"macros card", "#Macros#", "#main.c#", "USER:Missing #Macros card"},
      {"module card", "#main.c#", "#src/util.c#", "USER:Missing #main.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t from = kDocument.find(c.cut_from);
    size_t to = kDocument.find(c.cut_to);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    write_file("cut.ht", kDocument.substr(0, from) + kDocument.substr(to));
    testing::internal::CaptureStdout();
    load_stuff("cut.ht");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    free_model();
  }
}

// A damaged line among the function cards ends the run naming it; what the
// cards before it gave is said first, in the order of the document.
TEST_F(LoaderTest, ADamagedLineAmongTheCardsEndsTheRunAfterWhatCameBefore) {
  std::string document = kDocument;
  const size_t type = document.find(" Function type: int\n");
  ASSERT_NE(type, std::string::npos);
  document.erase(type, std::strlen(" Function type: int\n"));
  const size_t show = document.find("#show ");
  ASSERT_NE(show, std::string::npos);
  const size_t line = static_cast<size_t>(std::count(document.begin(), document.begin() + static_cast<ptrdiff_t>(show), '\n')) + 2;
  document.insert(document.find('\n', show) + 1, std::string(70000, 'x') + "\n");
  write_file("damaged.ht", document);
  EXPECT_TERMINATES(load_stuff("damaged.ht"),
                    "USER:Could not find Function type for main.*Termination:The documentation file damaged.ht is "
                    "damaged: line " + std::to_string(line) + " has 70000 characters");
}

// The tables and module cards of a large program are read some thousands of
// lines at a time: a program of more lines than one such piece, with a
// function of one name in every module, two of one name in each and one
// called before its definition, is written again from its reloaded model as
// it was first written.
TEST_F(LoaderTest, AProgramOfThousandsOfFunctionsIsWrittenAgainAsItWas) {
  constexpr int kModules = 12;
  constexpr int kFunctions = 400;
  std::vector<std::string> modules;
  for (int m = 0; m < kModules; ++m) {
    // Called before it is defined, last stands second in the Functions card
    // and last in its module's.
    std::string text = "static int probe(int x) { return x > 0 ? last(x - 1) : " + std::to_string(m) + "; }\n";
    for (int i = 0; i < kFunctions; ++i) {
      const std::string name = "f" + std::to_string(m) + "_" + std::to_string(i);
      text += "/* " + name + " counts. */\nint " + name + "(int x) { return probe(x) + " +
              (i + 1 < kFunctions ? "f" + std::to_string(m) + "_" + std::to_string(i + 1) + "(x)" : "outside(x)") +
              "; }\n";
    }
    text += "#ifdef A\nint step(int x) { return probe(x); }\n#else\nint step(int x) { return f" + std::to_string(m) +
            "_0(x); }\n#endif\nint last(int x) { return probe(x); }\n";
    modules.push_back("m" + std::to_string(m) + ".c");
    write_file(modules.back(), text);
  }
  testing::internal::CaptureStdout();
  testing_support::document_modules(modules);
  testing_support::forget_documented_program();
  file_had_macros = false;  // as the document's head says
  load_stuff("kelpixg.ht");
  FILE* again = open_replacement_file("again.ht", "The documentation file");
  write_documentation_file(again, "again.ht");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("USER:"), std::string::npos) << out;
  EXPECT_EQ(out.find("SERIOUS:"), std::string::npos) << out;
  // The first card's head is the first run's own.
  const std::string first = read_file("kelpixg.ht");
  const std::string second = read_file("again.ht");
  const size_t from = first.find("\n#Modules#");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(second.find("\n#Modules#"), std::string::npos);
  EXPECT_GT(std::count(first.begin(), first.end(), '\n'), kModules * kFunctions * 8);
  EXPECT_TRUE(first.substr(from) == second.substr(second.find("\n#Modules#"))) << "the rerun wrote other cards";
}

// A damaged line of the Functions table ends the run after what the lines
// before it gave, though these are read some lines at a time.
TEST_F(LoaderTest, ADamagedLineOfTheFunctionsTableEndsTheRunAfterWhatCameBefore) {
  std::string document = kDocument;
  const size_t table = document.find("#Functions#");
  ASSERT_NE(table, std::string::npos);
  const size_t row = document.find("#*main", table);
  ASSERT_NE(row, std::string::npos);
  const size_t row_end = document.find('\n', row);
  document.replace(row, row_end - row, "#*main (gone.c) *#  5 Y 5 0 20 60");
  document.insert(document.find('\n', row) + 1, std::string(70000, 'x') + "\n");
  write_file("damaged.ht", document);
  EXPECT_TERMINATES(load_stuff("damaged.ht"),
                    "USER:missing module gone.c.*USER:Module gone.c not found for main.*Termination:The "
                    "documentation file damaged.ht is damaged: line [0-9]+ has 70000 characters");
}

/// Loads the document in a child process: it must finish (0) or end through
/// the termination path (1), within the time limit, and never die of a signal.
void expect_survives(const std::string& document, const std::string& what) {
  write_file("damaged.ht", document);
  std::fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    load_stuff("damaged.ht");
    std::_Exit(0);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << what << ": did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(WIFEXITED(status)) << what << ": died of signal " << WTERMSIG(status);
  EXPECT_LE(WEXITSTATUS(status), 1) << what;
}

TEST_F(LoaderTest, DamagedDocumentsNeverCrashOrHang) {
  for (size_t cut = 0; cut < kDocument.size(); cut += 97) expect_survives(kDocument.substr(0, cut), "truncated");
  std::string cut_lines;
  for (size_t i = 0; i < kDocument.size(); ++i) {
    cut_lines += kDocument[i];
    if (kDocument[i] == '\n' && i + 20 < kDocument.size()) i += 7;  // every line loses its start
  }
  expect_survives(cut_lines, "table lines cut");
  std::mt19937 random(1234);
  for (int round = 0; round < 8; ++round) {
    std::string noisy = kDocument;
    for (int k = 0; k < 40; ++k) noisy[random() % noisy.size()] = static_cast<char>(random() % 256);
    expect_survives(noisy, "random bytes");
  }
  // A summary that claims more names than the file could list.
  for (const char* label : {"Total number of functions", "Total number of macros"}) {
    std::string claims = kDocument;
    const size_t at = claims.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    const size_t number = claims.find_first_of("0123456789", at);
    claims.replace(number, claims.find('\n', number) - number, "999999999999");
    expect_survives(claims, label);
  }
  std::string garbage(4000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() % 256);
  expect_survives("#DOCUMENTATION#\n#Modules# HT\n  #*" + garbage, "garbage after the modules card");
}

}  // namespace
}  // namespace qx
