/*
 * Runs the module list functions on real files and compares what they leave behind with what is
 * expected. A test creates files in its private current directory, fills the global settings,
 * calls the function and then reads the linked lists, the pending message, the captured standard
 * output or the files written. These globals are shared by the tests, so the fixture puts them
 * back around each one and checks that counted memory and open files are back where they began.
 * The rerun tests write an earlier documentation file, read its header and then look at
 * hierarch.qxp.
 */
#include "analyser/module_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/program_model.h"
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

// The path is as absolute or relative as the one the compiler was given. The fixture works in a
// current directory of its own, so a relative path would not lead to the data folders.
fs::path testdata_dir() { return fs::path(__FILE__).parent_path() / "testdata"; }

// Makes the cell the way new_argument does, with make_record and Mcopyof. This matters because
// build_modules_from_arguments itself frees the cells of duplicate and unmatched arguments, with
// free_record and Mfree_copy.
void append_text(ListCell<char>** list, const std::string& text) {
  ListCell<char>* cell = make_record<ListCell<char>>();
  cell->data = Mcopyof(text.c_str());
  *list = Mappend(cell, *list);
}

void free_texts(ListCell<char>** list) {
  while (*list != nullptr) {
    // The successor is read before the cell holding it is freed. The head then moves on, so the
    // caller's list ends as null and can be freed or filled again.
    ListCell<char>* next = (*list)->next;
    Mfree_copy((*list)->data);
    free_record(*list);
    *list = next;
  }
}

// The texts are copied, so a result stays valid after the list is freed. An empty list gives an
// empty vector.
std::vector<std::string> texts_of(const ListCell<char>* list) {
  std::vector<std::string> texts;
  for (; list != nullptr; list = list->next) texts.emplace_back(list->data);
  return texts;
}

// Names come in list order, so comparing them also checks the order in which modules were
// appended.
std::vector<std::string> module_names() {
  std::vector<std::string> names;
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) names.emplace_back(m->name);
  return names;
}

// Every line gets a newline, the last one too, so a non-empty expected file must end with one. No
// lines at all give an empty text.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

/// A private current directory, settings at their defaults, an empty model
/// and pending list. Nothing is set up yet (state 'U'), so messages are plain
/// lines on standard output.
class ModuleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TAVscreen_state, 'U');
    // Resets the colours a former test may have changed; the heads expected below rely on the
    // default pair "3 15".
    load_default_colours();
    // Taken after the colours are loaded, so that anything they keep allocated belongs to the
    // baseline and is not reported as a leak in TearDown.
    bytes_at_start_ = Mbytes_used;
  }
  // The two argument lists are freed before settings is replaced, because the assignment would
  // overwrite the only pointers to their cells. The checks come last, when everything a test may
  // have left has been released.
  void TearDown() override {
    free_texts(&settings.argument_list);
    free_texts(&settings.exclusion_file_list);
    settings = RunSettings{};
    free_model();
    Mfree_pending();
    Mprintf(nullptr, nullptr);
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(Mbytes_used, bytes_at_start_) << "every block taken is given back";
  }

  void arguments(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) append_text(&settings.argument_list, t);
  }
  /// Builds the module list; returns what was printed.
  std::string build() {
    ::testing::internal::CaptureStdout();
    // A test that expects an empty result here also proves that no message was given, since
    // messages go to the captured output.
    build_modules_from_arguments();
    return ::testing::internal::GetCapturedStdout();
  }
  // The content does not matter: modules are found by a file's kind and identity, and the file is
  // not read. Missing parent folders are created, so "src/y.c" needs no preparation.
  void touch(const std::string& name) {
    fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    write_file(name, "int x;\n");
  }
  std::vector<std::string> pending() { return texts_of(Mpending); }

  TempDir dir_;
  int32_t bytes_at_start_ = 0;
};

// Golden cases: each folder holds the files to work on, "settings" (one
// "key value" a line), "arguments" (one argument a line) and the expected
// messages, module names, summary of inputs and documentation head.
class ModuleListGolden : public ModuleListTest {
 protected:
  void run(const std::string& name) {
    fs::path source = testdata_dir() / name;
    // The case works on a copy, so relative names in its arguments and file lists resolve in the
    // current directory. Expected texts are still read from the source folder.
    fs::copy(source, dir_.path(), fs::copy_options::recursive);
    std::ifstream settings_file("settings");
    std::string key, value;
    while (settings_file >> key) {
      // std::ws also skips line ends, so every key needs a value. A line holding only "echo"
      // followed by "sort_modules on" would give echo the value "sort_modules on" and lose the
      // second key. The value is the rest of the line, blanks included.
      std::getline(settings_file >> std::ws, value);
      // Only the exact text "on" switches a flag on; a trailing blank makes it off. Unknown keys
      // are ignored, and "exclude" may be repeated, each one adding a file to the list.
      if (key == "echo") settings.echo_inputs = value == "on";
      if (key == "quoted_includes") settings.scan_quoted_includes = value == "on";
      if (key == "c_includes") settings.scan_c_includes = value == "on";
      if (key == "sort_modules") settings.sort_modules = value == "on";
      if (key == "sort_functions") settings.sort_functions = value == "on";
      if (key == "all_code") settings.analyse_all_code = value == "on";
      if (key == "search_documentation") settings.search_documentation = value == "on";
      if (key == "output") settings.output_file = value;
      if (key == "exclude") append_text(&settings.exclusion_file_list, value);
      if (key == "command_echo") settings.command_echo = value;
    }
    std::ifstream argument_file("arguments");
    std::string line;
    while (std::getline(argument_file, line))
      if (!line.empty()) append_text(&settings.argument_list, line);

    // Building comes first because the summary and the head print settings.argument_list as it
    // stands afterwards: names from file lists added, duplicates and arguments without a match
    // gone.
    std::string messages = build();
    ::testing::internal::CaptureStdout();
    add_summary_of_inputs();
    // With echo on, this adds the exclusion file names to the same pending list and shows it. The
    // list is kept after showing, so summary.expected holds the summary followed by those names.
    load_exclusion_files();
    ::testing::internal::GetCapturedStdout();
    FILE* out = open_write_file("head.out");
    write_documentation_head(out);
    // The stream must be finished before head.out is read back below.
    finish_output_file(out);

    // A mismatch does not stop the run, so one run leaves the actual text of every part that
    // differs.
    compare(source, "messages.expected", messages);
    compare(source, "modules.expected", joined_lines(module_names()));
    compare(source, "arguments.expected", joined_lines(texts_of(settings.argument_list)));
    compare(source, "summary.expected", joined_lines(pending()));
    compare(source, "head.expected", read_file("head.out"));
  }

  /// A mismatch leaves the output beside the expected file.
  static void compare(const fs::path& source, const std::string& expected_name, const std::string& got) {
    SCOPED_TRACE(expected_name);
    std::string want = read_file((source / expected_name).string());
    // The name is cut at its first dot: "messages.expected" gives "messages.actual". The file goes
    // into the source folder, which must therefore be writable. A later match removes it again,
    // and removing one that is not there does no harm.
    fs::path actual = source / (expected_name.substr(0, expected_name.find('.')) + ".actual");
    if (got != want)
      write_file(actual.string(), got);
    else
      fs::remove(actual);
    EXPECT_EQ(got, want);
  }
};

TEST_F(ModuleListGolden, LongArgumentListWithFileListsAndExclusions) { run("module_list_long_arguments.d"); }

TEST_F(ModuleListGolden, FileListsNamingFileListsAndThemselves) { run("module_list_nested_lists.d"); }

TEST_F(ModuleListTest, SameFileGivenTwiceGivesOneModule) {
  touch("a.c");
  touch("b.c");
  fs::create_symlink("b.c", "link.c");
  // Arguments are compared as text first, so the second "a.c" and "b.c" go while "./a.c" stays.
  // "*.c" also matches link.c, which is the same file as b.c and therefore adds no module.
  arguments({"a.c", "b.c", "a.c", "*.c", "./a.c", "b.c", "-Flist"});
  write_file("list", "a.c ./b.c\n");
  EXPECT_EQ(build(), "");
  // "./a.c" and the link name files that are modules already.
  EXPECT_EQ(module_names(), (std::vector<std::string>{"a.c", "b.c"}));
  // From the file list only "./b.c" is added, at the end, as "a.c" was already seen. Arguments
  // whose files were modules already stay, since add_modules counts files matched and not modules
  // added.
  EXPECT_EQ(texts_of(settings.argument_list),
            (std::vector<std::string>{"a.c", "b.c", "*.c", "./a.c", "-Flist", "./b.c"}));
  // No module has the name "./b.c"; it is found through the identity of its file. The next call
  // finds "b.c" directly by name.
  EXPECT_EQ(add_one_module("./b.c"), module_list->next);
  EXPECT_EQ(add_one_module("b.c"), module_list->next);
  // A name that is no file at all is still a module of its own.
  ModuleRecord* other = add_one_module("not_a_file.c");
  // Without a file there is no identity to compare, so the second call finds the module by its
  // name alone.
  EXPECT_EQ(add_one_module("not_a_file.c"), other);
  EXPECT_EQ(module_names(), (std::vector<std::string>{"a.c", "b.c", "not_a_file.c"}));
}

TEST_F(ModuleListTest, WildcardsMatchRegularVisibleFilesInSortedOrder) {
  for (const char* f : {"z.c", "m.c", "a.c", ".hidden.c", "notes.txt", "src/y.c", "src/x.c", "src/.h.c", "odd[1].c"})
    touch(f);
  // A folder whose name fits "*.c" matches the pattern but is no regular file, so it must add
  // nothing.
  fs::create_directories("dir.c/inner");
  struct Case {
    const char* argument;
    std::vector<std::string> want;
  };
  // As a pattern "odd[1].c" means odd1.c, which does not exist, so the search falls back to the
  // file of that literal name. Hidden files appear only where the pattern spells out the dot. The
  // empty argument matches nothing.
  const Case cases[] = {
      {"*.c", {"a.c", "m.c", "odd[1].c", "z.c"}},
      {"?.c", {"a.c", "m.c", "z.c"}},
      {"[am].c", {"a.c", "m.c"}},
      {"src/*.c", {"src/x.c", "src/y.c"}},
      {"./src/?.c", {"./src/x.c", "./src/y.c"}},
      {"*/*.c", {"src/x.c", "src/y.c"}},
      {".*.c", {".hidden.c"}},
      {"src/.h.c", {"src/.h.c"}},
      {"odd[1].c", {"odd[1].c"}},
      {"dir.c", {}},
      {"*.h", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Each case starts with an empty model. The identity map and the remembered tail in
    // module_list.cc are not cleared by this, so the cases also check that stale entries there are
    // ignored once their modules are gone.
    free_model();
    // The return value counts files matched. It equals the number of modules only because the
    // model is empty and the files are all different.
    EXPECT_EQ(add_modules(c.argument), static_cast<int>(c.want.size()));
    EXPECT_EQ(module_names(), c.want);
  }
}

TEST_F(ModuleListTest, FullPathPatternKeepsItsDirectory) {
  touch("src/x.c");
  std::string pattern = dir_.path() + "/src/*.c";
  EXPECT_EQ(add_modules(pattern.c_str()), 1);
  EXPECT_EQ(module_names(), std::vector<std::string>{dir_.path() + "/src/x.c"});
}

TEST_F(ModuleListTest, ArgumentMatchingNothingIsReportedAndRemoved) {
  touch("a.c");
  arguments({"nothing*.c", "a.c", "-Fno_such.lst", "gone.c"});
  // The missing file list is reported first although it is the third argument, because all file
  // lists are expanded before any module is added.
  EXPECT_EQ(build(),
            "\nUSER:KELPIX:Cannot find filelist file no_such.lst"
            "\nUSER:KELPIX:No files match nothing*.c"
            "\nUSER:KELPIX:No files match gone.c");
  // Only an ordinary argument without a match is removed; a "-F" argument stays even when its file
  // is missing.
  EXPECT_EQ(texts_of(settings.argument_list), (std::vector<std::string>{"a.c", "-Fno_such.lst"}));
  EXPECT_EQ(module_names(), std::vector<std::string>{"a.c"});
}

TEST_F(ModuleListTest, FileListSplitsAtAnyWhiteSpaceAndTakesLongLinesWhole) {
  // One line of 3000 names, far longer than a read block.
  std::string list = "  first.c\tsecond.c\r\n\n";
  // The names are expected in the order of the list and not sorted, because each becomes an
  // argument of its own. Sorting applies only within the matches of one pattern.
  std::vector<std::string> want = {"first.c", "second.c"};
  for (int i = 0; i < 3000; ++i) {
    std::string name = "m" + std::to_string(10000 + i) + ".c";
    touch(name);
    list += name + " ";
    want.push_back(name);
  }
  touch("first.c");
  touch("second.c");
  list += "first.c";  // again, and without a final line end
  write_file("files.lst", list);
  arguments({"-ffiles.lst"});
  EXPECT_EQ(build(), "");
  EXPECT_EQ(module_names(), want);
  // The entries follow the "-f" argument that named the list, which itself stays at the front.
  EXPECT_EQ(settings.argument_list->next->data, std::string("first.c"));
  // One "-f" argument, first.c, second.c and 3000 numbered names make 3003; the repeated first.c
  // is left out.
  EXPECT_EQ(list_count(settings.argument_list), 3003);
}

TEST_F(ModuleListTest, ExclusionFilesAndTheAlwaysExcludedNames) {
  write_file("one.exc",
             "& printf is only mentioned here\n"
             "   my_alloc \t my_free  \r\n"
             "\n"
             "Trace trace\n");
  // "&" makes a comment only as a line's first character; inside "other&name" it is part of the
  // name.
  write_file("two.exc", "my_alloc other&name\n&\n");
  append_text(&settings.exclusion_file_list, "one.exc");
  append_text(&settings.exclusion_file_list, "missing.exc");
  append_text(&settings.exclusion_file_list, "two.exc");
  ::testing::internal::CaptureStdout();
  load_exclusion_files();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "without -E nothing is shown";
  for (const char* name :
       {"my_alloc", "my_free", "Trace", "trace", "other&name", "switch", "for", "while", "return", "sizeof", "if"})
    EXPECT_TRUE(is_excluded(name)) << name;
  for (const char* name : {"printf", "&", "&printf", "TRACE", "my", "", "is"}) EXPECT_FALSE(is_excluded(name)) << name;
  // Five names from the two files and the six that are always excluded make 11; the second
  // my_alloc adds nothing.
  EXPECT_EQ(list_count(excluded_list), 11) << "a name excluded twice stands once";
  // "if" is the last of the always excluded names, and these are added after the files, so it ends
  // up at the head.
  EXPECT_EQ(excluded_list->name, std::string("if")) << "names go to the front";
  EXPECT_EQ(pending(), std::vector<std::string>{});
}

TEST_F(ModuleListTest, EchoNamesTheExclusionFilesFoundAndShowsThePage) {
  write_file("one.exc", "alpha\n");
  append_text(&settings.exclusion_file_list, "missing.exc");
  append_text(&settings.exclusion_file_list, "one.exc");
  settings.echo_inputs = true;
  Madd_pending("Earlier line");
  ::testing::internal::CaptureStdout();
  load_exclusion_files();
  // The missing file is not named. Each pending line is printed with a newline in front, and lines
  // pending from before come out on the same page.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nEarlier line\n \nExcluding functions specified in files:\n    one.exc");
  EXPECT_TRUE(is_excluded("alpha"));
}

TEST_F(ModuleListTest, EchoWithoutExclusionFilesStillShowsThePendingPage) {
  settings.echo_inputs = true;
  Madd_pending("Output to file x");
  ::testing::internal::CaptureStdout();
  load_exclusion_files();
  // The page is shown whenever echo is on; without exclusion files only their heading is left out.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nOutput to file x");
  EXPECT_TRUE(is_excluded("sizeof"));
}

TEST_F(ModuleListTest, DefaultExclusionFileExcludesLibraryFunctionsOnly) {
  std::string path = (fs::path(__FILE__).parent_path().parent_path() / "data" / "c.exc").string();
  append_text(&settings.exclusion_file_list, path);
  load_exclusion_files();
  for (const char* name : {"printf", "malloc", "free", "strcpy", "memcpy", "fopen", "exit", "isdigit", "sqrt",
                           "va_start", "assert", "qsort", "time"})
    EXPECT_TRUE(is_excluded(name)) << name;
  for (const char* name : {"main", "assert.h", "<stdio.h>", "&", "Printf", "a"})
    EXPECT_FALSE(is_excluded(name)) << name;
  // A comment line with a blank before its "&" would be read as names, "&" among them. This finds
  // such a line in the data file.
  for (ExcludedName* e = excluded_list; e != nullptr; e = e->next) EXPECT_NE(e->name[0], '&') << e->name;
}

TEST_F(ModuleListTest, SummaryOfARerun) {
  settings.echo_inputs = true;
  settings.rerun = true;
  settings.rerun_file = "old.ht";
  settings.output_file = "new.ht";
  settings.analyse_all_code = false;
  settings.scan_c_includes = true;
  settings.sort_functions = true;
  // The line about no search for documentation is still absent below, since it is added only when
  // the run is not a rerun.
  settings.search_documentation = false;
  settings.command_echo = "-R old.ht -Onew.ht " + std::string(80, 'x');
  ::testing::internal::CaptureStdout();
  add_summary_of_inputs();
  std::string shown = ::testing::internal::GetCapturedStdout();
  // The echoed command line is cut at 70 characters: the 19 of "-R old.ht -Onew.ht " leave room
  // for 51 of the 80 x.
  std::vector<std::string> want = {"Commandline:" + ("-R old.ht -Onew.ht " + std::string(51, 'x')),
                                   " ",
                                   "Reshow documentation from old.ht",
                                   " ",
                                   "Analyse only code included by preprocessor sts.",
                                   " ",
                                   "Scanning C include files",
                                   " ",
                                   "Output to file new.ht",
                                   " ",
                                   "Sort functions"};
  EXPECT_EQ(pending(), want) << "a rerun shows the page at once; text mode keeps it";
  std::string printed;
  for (const std::string& line : want) printed += "\n" + line;
  EXPECT_EQ(shown, printed);
}

TEST_F(ModuleListTest, SummaryOnlyWithEcho) {
  arguments({"a.c"});
  add_summary_of_inputs();
  EXPECT_EQ(pending(), std::vector<std::string>{});
}

TEST_F(ModuleListTest, OverLongArgumentsNeverGiveEmptyLines) {
  std::string long_one(75, 'L');
  std::string long_two(70, 'M');
  arguments({long_one, long_two, "a.c", "-Fx.lst", long_two + "2"});
  settings.echo_inputs = true;
  add_summary_of_inputs();
  std::vector<std::string> got = pending();
  // Must stop the test when it fails, because elements 2 to 5 are read next.
  ASSERT_GE(got.size(), 6u);
  // The item is 76 wide with its blank. It does not fit after "To analyse:" (11 + 76 = 87, over
  // 80), nor on a new indented line, so it stays where it is instead of leaving a line without
  // items. The next item wraps because the line now holds one.
  EXPECT_EQ(got[2], "To analyse:" + long_one + " ");
  EXPECT_EQ(got[3], std::string(11, ' ') + long_two + " ");
  // "a.c" is padded to 12 characters plus a blank. The line before is 11 + 71 = 82 wide already,
  // so even this short name wraps. The "-Fx.lst" argument is not listed.
  EXPECT_EQ(got[4], std::string(11, ' ') + "a.c          ");
  EXPECT_EQ(got[5], std::string(11, ' ') + long_two + "2 ");

  FILE* out = open_write_file("head.out");
  write_documentation_head(out);
  finish_output_file(out);
  // The head wraps by the same rule with a limit of 79, but puts two blanks after each text and
  // does not pad short names.
  EXPECT_EQ(read_file("head.out"), "#DOCUMENTATION# HT 2 1 23 80 3 15\nTo analyse: " + long_one + "  \n           " +
                                       long_two + "  \n           a.c  \n           " + long_two + "2  ");
}

TEST_F(ModuleListTest, HeadUsesTheGeneratedReportsColours) {
  // Two different numbers show the order: the head names the background, 12, before the
  // foreground, 9.
  colour_table[Generated_reports] = ColourRole{9, 12};
  arguments({"a.c"});
  settings.scan_quoted_includes = true;
  FILE* out = open_write_file("head.out");
  write_documentation_head(out);
  finish_output_file(out);
  EXPECT_EQ(read_file("head.out"),
            "#DOCUMENTATION# HT 2 1 23 80 12 9\nTo analyse: a.c  \nScanning quoted include files");
}

/// An earlier documentation file, as the writer leaves it.
std::string former_document(const std::string& hierarchy) {
  // Holds the lines the reader reacts to: "This file" ends the header, the macros line sets
  // file_had_macros, and "#*Modules" ends the head, after which the search for a hierarchy begins.
  // The hierarchy comes last, because everything from its first card to the end of the file is
  // saved.
  return "#DOCUMENTATION# HT 2 1 23 80 3 15\n"
         "To analyse: a.c  b.c  \n"
         "Scanning quoted include files\n"
         "(This file is kelpixg.ht)\n"
         "\n"
         "  Total number of modules       2\n"
         "  Total number of functions     4\n"
         "  Total number of macros        3\n"
         "  Total lines of code          40\n"
         "\n"
         "   #*Modules  *#\n"
         "\n"
         "   #*Functions*#\n"
         "#Modules# HT 2 1 23 80  3 15\n"
         "  #*a.c*#       20 lines\n" +
         hierarchy;
}

TEST_F(ModuleListTest, RerunHeaderAndSavedHierarchy) {
  const std::string hierarchy =
      "#Hierarchy from main# HT 2 1 23 80 3 15\r\n"
      "main\n"
      "   #*helper (a.c)*#\n"
      "#Hierarchy from helper# HT 2 1 23 80 3 15\n"
      "helper";
  write_file("old.ht", former_document("#Xrefs# HT 2 1 23 80 3 15\nxref line\n" + hierarchy));
  std::string header = rerun_header_text("old.ht");
  EXPECT_EQ(header,
            "#DOCUMENTATION# HT 2 1 23 80 3 15\n"
            "To analyse: a.c  b.c  \n"
            "Scanning quoted include files\n"
            "Displaying former documentation");
  // The macros line stands below "This file", where no more header is collected; it is still
  // examined up to "#*Modules".
  EXPECT_TRUE(file_had_macros);
  // The saved copy starts with a newline of its own. The reader turns the CR LF of the first card
  // into LF, the lines before that card are not copied, and the last line stays without a line
  // end.
  EXPECT_EQ(read_file("hierarch.qxp"),
            "\n#Hierarchy from main# HT 2 1 23 80 3 15\n"
            "main\n"
            "   #*helper (a.c)*#\n"
            "#Hierarchy from helper# HT 2 1 23 80 3 15\n"
            "helper");

  // The new document of that rerun, read again: its header stops at the
  // line the former rerun added; a final line end is kept as it was.
  write_file("new.ht", header + "\n(This file is new.ht)\n  Total number of macros        0\n   #*Modules  *#\n" +
                           "#Hierarchy from x# HT 2 1 23 80 3 15\nlast\n");
  // The header stops at the former "Displaying" line and gets that text afresh, so repeated reruns
  // do not make it grow.
  EXPECT_EQ(rerun_header_text("new.ht"), header);
  // The count is 0 here, and the flag set by the previous call must have been reset.
  EXPECT_FALSE(file_had_macros);
  EXPECT_EQ(read_file("hierarch.qxp"), "\n#Hierarchy from x# HT 2 1 23 80 3 15\nlast\n");
}

TEST_F(ModuleListTest, HierarchySearchedBehindSavesWhatTheReaderSaves) {
  // Blocks of the search are a MiB: a mark and a line that cross one, a
  // long line before the mark, CR line ends, and none at all.
  const std::string mib(1 << 20, 'x');
  const std::string card = "#Hierarchy from main# HT 2 1 23 80 3 15\nmain\n   #*helper (a.c)*#\n";
  struct Case {
    const char* what;
    std::string tail;
    bool saves;  // a hierarchy card is found
  };
  // The cases with a CR make the search give up, so the file is read again by the line reader; the
  // others are judged from the raw bytes.
  const Case cases[] = {
      {"plain", "#Xrefs# HT 2 1 23 80 3 15\n" + card + "last", true},
      {"final line end", "#Xrefs# HT 2 1 23 80 3 15\n" + card, true},
      {"mark across a block end", "#Xrefs#\n@\n" + card, true},
      {"long line before the mark", "#Xrefs#\n" + mib + mib + "\n" + card, true},
      {"the mark inside lines", "#Xrefs#\n see #Hierarchy from walk\n" + mib + " #Hierarchy from x\n" + card, true},
      {"the mark inside a line only", "#Xrefs#\n see #Hierarchy from walk\nlast\n", false},
      {"CR line ends", "#Xrefs#\r\n" + mib + "\r\n" + card + "last\r\n", true},
      {"mark after a CR", "#Xrefs#\rtext " + card, false},
      {"no hierarchy", "#Xrefs# HT 2 1 23 80 3 15\n" + mib + "\n", false},
      {"mark only in the head", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string document = former_document(c.tail);
    // Here the mark stands before "#*Modules". The search starts after that line, so nothing may
    // be found.
    if (c.tail.empty()) document = "#DOCUMENTATION#\n#Hierarchy from head#\n   #*Modules  *#\nend\n";
    if (size_t pad = document.find('@'); pad != std::string::npos) {
      // The mark is to begin five bytes before the first block ends.
      const size_t from = document.find("#*Modules") + document.substr(document.find("#*Modules")).find('\n') + 1;
      const size_t mark = document.find("#Hierarchy from");
      // Replacing one character by N moves the mark by N - 1, which puts its "#" at from + 2^20 -
      // 5. The first block then ends in "#Hier" and the second begins with "archy from", so the
      // mark is found only through the 15 bytes kept from the first.
      document.replace(pad, 1, std::string(from + (1 << 20) - 5 - (mark - 1), 'y'));
      ASSERT_EQ(document.find("#Hierarchy from"), from + (1 << 20) - 5);
    }
    write_file("old.ht", document);
    // The call without a helper thread saves at once by the line reader; its result is the
    // standard for the second call.
    const std::string header = rerun_header_text("old.ht");
    const bool saved = fs::exists("hierarch.qxp");
    const std::string expected = saved ? read_file("hierarch.qxp") : "";
    // Without this, the file left by the first call could pass for the result of the second. Where
    // no card exists, the stale file must also be deleted.
    write_file("hierarch.qxp", "stale");
    EXPECT_EQ(rerun_header_text("old.ht", true), header);
    // Waits for the helper thread before saving, so old.ht must stay unchanged until this returns.
    save_former_hierarchy_found();
    // Only a card's head line begins what is saved.
    EXPECT_EQ(saved, c.saves);
    ASSERT_EQ(fs::exists("hierarch.qxp"), saved);
    if (saved) {
      // rfind from position 0 tests the beginning only: the copy must start at the card for main
      // and not at a mark inside an earlier line.
      EXPECT_EQ(expected.rfind("\n#Hierarchy from main#", 0), 0u) << expected.substr(0, 40);
      EXPECT_TRUE(read_file("hierarch.qxp") == expected);
    }
  }
}

TEST_F(ModuleListTest, RerunWithoutHierarchyLeavesNoSavedHierarchy) {
  write_file("hierarch.qxp", "stale");
  write_file("old.ht", former_document("#Xrefs# HT 2 1 23 80 3 15\n"));
  rerun_header_text("old.ht");
  EXPECT_FALSE(fs::exists("hierarch.qxp"));
  // A file that is nothing but a header: the whole file is read.
  write_file("short.ht", "#DOCUMENTATION# HT 2 1 23 80 3 15\nTo analyse: macros.c  ");
  // The last line has no line end in the file, but the reader adds one, so the closing text starts
  // on its own line.
  EXPECT_EQ(rerun_header_text("short.ht"),
            "#DOCUMENTATION# HT 2 1 23 80 3 15\nTo analyse: macros.c  \nDisplaying former documentation");
  // "macros" is followed by ".c" here, which reads as the number 0 and does not count as macros.
  EXPECT_FALSE(file_had_macros);
  EXPECT_FALSE(fs::exists("hierarch.qxp"));
}

TEST_F(ModuleListTest, OverLongRerunHeaderIsCutAtALineAndSaysSoOnce) {
  const std::string head_line = "#DOCUMENTATION# HT 2 1 23 80 3 15\n";  // 34 characters
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += std::string(40, static_cast<char>('a' + i % 26)) + "\n";  // 41 each
  // The short "x" line would still fit (1961 + 2), but must be left out because a longer line
  // before it was.
  write_file("long.ht", head_line + lines + "x\n(This file is k.ht)\n   #*Modules  *#\n");
  ::testing::internal::CaptureStdout();
  std::string header = rerun_header_text("long.ht");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nScanning long.ht\nUSER:Header info may be truncated");
  // 34 + 47 lines of 41 make 1961; the 48th would pass 1998, and so would
  // every later line: the header stays the card's beginning.
  EXPECT_EQ(header, head_line + lines.substr(0, 47 * 41) + "Displaying former documentation");

  // Room for the lines but not for the closing text.
  std::string fill = "#DOCUMENTATION# HT 2 1 23 80 3 15\n" + std::string(1980 - 34 - 1, 'f') + "\n";
  // The text fills 1980 characters, within the limit of 1998, but the closing 31 would make 2011.
  // They are left out whole and the user is told.
  write_file("full.ht", fill + "(This file is f.ht)\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rerun_header_text("full.ht"), fill);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nScanning full.ht\nUSER:Header info may be truncated");
}

TEST_F(ModuleListTest, MissingRerunFileEndsTheRun) {
  EXPECT_TERMINATES(rerun_header_text("nowhere.ht"), "Termination:Cannot find documentation file nowhere.ht");
}

}  // namespace
}  // namespace qx
