// Tests of a whole edit on a documented program: the module replaced byte
// for byte as expected on LF and CR LF files, the backup, the moved records
// and the revised documentation file; the edits refused on bad input; full
// disks and a program killed during the replacement, which leave the module
// whole.
#include "editing/function_edit.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "documentation/testdata/documented_program.h"
#include "editing/module_replace.h"
#include "foundation/memory.h"
#include "foundation/pc_keys.h"
#include "foundation/testing/termination.h"
#include "hypertext/navigation.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::document_modules;
using testing_support::EngineTest;
using testing_support::expect_cards_at_their_positions;
using testing_support::forget_documented_program;
using testing_support::line_starting;
using testing_support::read_file;
using testing_support::write_file;

/// The module, its lines ending in the given line end.
std::string module_text(const std::vector<std::string>& lines, const std::string& end) {
  // The last line gets its line end too, so the text ends in one and its size is the lengths of
  // the lines plus one line end for each of them.
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The body of first begins with a tab and ends in three blanks, and twice has a tab line the edit
// does not touch. Comparing with kEdited shows that the tab outlives the editor, which displays it
// as blanks, and that the blanks at the end of the changed line go.
const std::vector<std::string> kModule = {
    "/* Adds one. */",  "int first(int x)", "{", "\treturn x + 1;   ", "}", "",
    "/* Twice. */",     "int twice(int y)", "{", "\treturn y * 2;",    "}",
};
/// The keys of the edit every test makes: a comment line typed above the
/// function, and "1" made "10" in its tab-indented line.
constexpr const char* kEditKeys = "/* New. */";
// The whole module as it must stand after script_edit and a "y", to be compared byte for byte. The
// lines of twice are those of kModule.
const std::vector<std::string> kEdited = {
    "/* New. */",   "/* Adds one. */",  "int first(int x)", "{", "\treturn x + 10;", "}", "",
    "/* Twice. */", "int twice(int y)", "{",                "\treturn y * 2;",  "}",
};

// Each test runs a whole edit through Cedit_function with its keys scripted beforehand, so the
// order of the keys must match the order in which the editor and the messages ask for them.
class FunctionEditTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    reset_function_edit();
  }
  // The write limit, the step hook, the replay index and the list of files backed up belong to the
  // process, not to the fixture. One left behind would change the tests that run after this one.
  void TearDown() override {
    fail_writes_after(-1);
    set_replace_step_hook(nullptr);
    forget_documented_program();
    reset_function_edit();
    replay_index = -1;
    EngineTest::TearDown();
  }

  // Writes and documents the two modules, then notes the figures of the records. They are copied
  // here because a completed edit changes the records in place, and the old values could not be
  // had afterwards.
  void document(const std::string& line_end) {
    line_end_ = line_end;
    original_ = module_text(kModule, line_end);
    write_file("a.c", original_);
    write_file("b.c", "int other(void)" + line_end + "{" + line_end + "  return twice(first(1));" + line_end + "}" +
                          line_end);
    document_modules({"a.c", "b.c"});
    doc_before_ = read_file("kelpixg.ht");
    first_ = find_function("first");
    twice_ = find_function("twice");
    ASSERT_TRUE(first_ != nullptr && twice_ != nullptr);
    first_lines_ = first_->nline;
    twice_line_ = twice_->atline;
    twice_position_ = twice_->filepos;
  }
  /// The keys of the edit, up to and with "OK to replace".
  void script_edit(const char* answer) {
    // Enter splits at column 10, right after the typed comment, so the old first line moves down
    // to row 1 with the cursor on it. Three moves down then reach row 4, the return line.
    keys().type(kEditKeys).enter();
    for (int i = 0; i < 3; ++i) keys().down();
    // The line shows as 8 blanks and "return x + 1;", 21 characters. End goes to column 22, one
    // past the text's end; two moves left give column 20, on the semicolon, so the "0" goes in
    // between "1" and ";".
    keys().key(0, kScanEnd).left().left().type("0");
    // F4 clears the modified mark when the save succeeds, so Esc leaves without "Save changes?"
    // and the next key is the answer to "OK to replace".
    keys().key(0, kScanF4).esc().type(answer);
  }
  std::string card(const char* name) const { return std::string(name) + "(a.c)"; }

  std::string line_end_;
  std::string original_;
  std::string doc_before_;
  FunctionRecord* first_ = nullptr;
  FunctionRecord* twice_ = nullptr;
  int32_t first_lines_ = 0;
  int32_t twice_line_ = 0;
  int32_t twice_position_ = 0;
};

TEST_F(FunctionEditTest, AnEditReplacesTheModuleAndRevisesTheDocumentation) {
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    // The second pass needs a fresh start: a file is backed up once in a run, and without the
    // reset a.c would get no second backup and the blank meant for its message would be left over.
    forget_documented_program();
    reset_function_edit();
    document(end);
    script_edit("y");
    keys().type(" ");  // the backup's message
    Cedit_function(card("first").c_str());
    const std::string edited = module_text(kEdited, line_end_);
    EXPECT_EQ(read_file("a.c"), edited);
    EXPECT_EQ(read_file("a.QXB"), original_);
    EXPECT_TRUE(keys().seen("Backup on a.QXB"));
    EXPECT_FALSE(std::filesystem::exists(kAssemblyFile));
    // The record and the later one moved by exactly what the text grew.
    const int64_t growth = static_cast<int64_t>(edited.size() - original_.size());
    EXPECT_EQ(last_edit_increase().lines, 1);
    // With LF the new line brings 11 bytes and the "0" one, while three trailing blanks go: 11 + 1
    // - 3 = 9. With CR LF the new line has 12 bytes and the growth is 10.
    EXPECT_EQ(last_edit_increase().bytes, growth);
    EXPECT_EQ(first_->nline, first_lines_ + 1);
    EXPECT_EQ(twice_->atline, twice_line_ + 1);
    EXPECT_EQ(twice_->filepos, twice_position_ + growth);
    // The file position of a record is that of the comment above the function, so the text found
    // there must be the comment and not "int twice".
    EXPECT_EQ(edited.compare(static_cast<size_t>(twice_->filepos), 12, "/* Twice. */"), 0);
    // The documentation: same length, cards in place, the new numbers and comment.
    std::string doc = read_file("kelpixg.ht");
    // The new numbers and the new comment have to fit in the room the old text had, since a longer
    // or shorter card would shift the cards after it.
    EXPECT_EQ(doc.size(), doc_before_.size());
    expect_cards_at_their_positions("kelpixg.ht");
    // The search starts at the heading of the card, because the same link to twice stands in other
    // cards as well.
    std::string table = line_starting(doc, " int #*twice(a.c)*#", doc.find("\n#Functions#"));
    EXPECT_NE(table.find(" " + std::to_string(twice_->atline) + "  Y "), std::string::npos) << table;
    EXPECT_NE(table.find(" " + std::to_string(twice_->filepos)), std::string::npos) << table;
    std::string module_card = line_starting(doc, "int #*twice(a.c)*#", doc.find("\n#a.c#"));
    EXPECT_NE(module_card.find(" " + std::to_string(twice_->atline) + "   Y"), std::string::npos) << module_card;
    size_t at = doc.find("\n#first(a.c)#");
    EXPECT_NE(doc.find("\n   New. \n   ", at), std::string::npos) << doc.substr(at, 200);
    // The engine is asked to show the card again.
    EXPECT_EQ(replay_index, 3);
    replay_index = -1;
  }
}

TEST_F(FunctionEditTest, OnlyTheFirstEditOfAFileInARunMakesABackup) {
  document("\n");
  script_edit("y");
  keys().type(" ");
  Cedit_function(card("first").c_str());
  const std::string after_first = read_file("a.c");
  // The second edit: Del on the first character, saved.
  keys().del().key(0, kScanF4).esc().type("y");
  Cedit_function(card("twice").c_str());
  EXPECT_EQ(read_file("a.QXB"), original_);
  EXPECT_NE(read_file("a.c"), after_first);
  int backups = 0;
  // The comparison counts as 0 or 1, so the sum is the number of screens that showed the message
  // over both edits.
  for (const std::string& s : keys().screens()) backups += s.find("Backup on a.QXB") != std::string::npos;
  EXPECT_EQ(backups, 1);
  // The first edit moved the position of twice and its own edit must leave it there: the 11
  // characters left of the comment begin at it.
  EXPECT_EQ(read_file("a.c").compare(static_cast<size_t>(twice_->filepos), 11, "* Twice. */"), 0);
}

TEST_F(FunctionEditTest, DecliningTheReplacementLeavesModuleRecordsAndDocumentation) {
  document("\n");
  script_edit("n");
  Cedit_function(card("first").c_str());
  EXPECT_EQ(read_file("a.c"), original_);
  EXPECT_FALSE(std::filesystem::exists("a.QXB"));
  EXPECT_EQ(first_->nline, first_lines_);
  EXPECT_EQ(twice_->atline, twice_line_);
  EXPECT_EQ(read_file("kelpixg.ht"), doc_before_);
  // The saved text stays in the function file.
  EXPECT_EQ(read_file("first.QXT"), module_text({kEdited[0], kEdited[1], kEdited[2], kEdited[3], kEdited[4], kEdited[5]}, "\n"));
}

TEST_F(FunctionEditTest, BadInputIsRefusedWithAMessageAndChangesNothing) {
  document("\n");
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table may capture nothing and name the file
    // themselves.
    void (*prepare)();
    const char* message;
  } cases[] = {
      {"module gone", [] { std::filesystem::remove("a.c"); }, "File a.c containing function first(a.c) cannot be found"},
      {"module changed", [] { write_file("a.c", "int unrelated;\n"); },
       "a.c has changed since the analysis: first is no longer at line"},
      {"line too long", [] { write_file("a.c", "int first(int x) { return x; } /*" + std::string(300, 'x') + "*/\n"); },
       "is longer than 298 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the documented text again, whatever the case before did to the file.
    write_file("a.c", original_);
    c.prepare();
    const bool existed = std::filesystem::exists("a.c");
    const std::string before = existed ? read_file("a.c") : "";
    keys().type(" ");
    // Running out of scripted keys throws. Caught here, it is reported with the last screen, and
    // the remaining cases still run.
    try {
      Cedit_function(card("first").c_str());
    } catch (const testing_support::ScriptRanOut&) {
      ADD_FAILURE() << "more keys asked for; the screen:\n" << keys().screens().back();
    }
    EXPECT_TRUE(keys().seen(c.message)) << keys().screens().back();
    if (existed) {
      EXPECT_EQ(read_file("a.c"), before);
    }
    EXPECT_FALSE(std::filesystem::exists("a.QXB"));
  }
  keys().type("  ");  // the record is not found, and not edited
  Cedit_function("nosuch(a.c)");
  EXPECT_TRUE(keys().seen("No function or macro nosuch(a.c)"));
  EXPECT_EQ(read_file("kelpixg.ht"), doc_before_);
}

/// The lines an edit may load are what the free heap holds. As the budget
/// grows from nothing, an edit of a long function meets each memory rule
/// first in turn, with its message, then opens with part of the function;
/// it never ends the program, and the module never changes.
TEST_F(FunctionEditTest, TheFreeHeapLimitsTheLinesLoaded) {
  // The function has 1001 lines: two at the head, 998 assignments and the closing brace.
  std::string text = "int long_one(int x)\n{\n";
  for (int i = 0; i < 998; ++i) text += "  x = x + " + std::to_string(i) + ";\n";
  text += "}\n";
  write_file("c.c", text);
  document_modules({"c.c"});
  // What the documented program already holds. Added to the wanted amount it gives a budget that
  // leaves the edit just that much free.
  const uint64_t taken = heap_budget() - free_heap();
  // An edit with that much free heap, left at once; the screens it showed.
  auto edit_with = [&](uint64_t free) {
    set_heap_budget(taken + free);
    const size_t from = keys().screens().size();
    // The same keys serve both outcomes. A blank answers a message or, if the editor is open, is
    // typed into the text; Esc then asks whether to save the change and "n" declines.
    keys().type(" ").esc().type("n");
    try {
      Cedit_function("long_one(c.c)");
    } catch (const testing_support::ScriptRanOut&) {
    }
    set_heap_budget(0);
    // A refused edit leaves keys unread, and they would otherwise go to the next edit.
    keys().drop_keys();
    return std::vector<std::string>(keys().screens().begin() + static_cast<std::ptrdiff_t>(from),
                                    keys().screens().end());
  };
  auto shows = [](const std::vector<std::string>& screens, const std::string& text) {
    return std::any_of(screens.begin(), screens.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  };
  const std::vector<std::string> rules = {
      "Insuff. core for edit",
      "Sorry, there is no memory to load edit data",
      "Sorry, there is insufficient memory to edit now",
  };
  std::vector<std::string> met;
  // 625 edits, each with 64 bytes more than the one before. A message is noted the first time it
  // shows, so comparing met with rules checks the order of the messages as well as their presence.
  for (uint64_t extra = 0; extra < 40000; extra += 64) {
    SCOPED_TRACE(extra);
    const std::vector<std::string> screens = edit_with(extra);
    for (const std::string& rule : rules)
      if (shows(screens, rule) && std::find(met.begin(), met.end(), rule) == met.end()) met.push_back(rule);
    ASSERT_EQ(read_file("c.c"), text);
  }
  EXPECT_EQ(met, rules);
  // With room for a part of the function, the edit opens on that part.
  EXPECT_TRUE(shows(edit_with(100000), "EscQuit  F1Help  F4Save"));
  EXPECT_EQ(read_file("c.c"), text);
  EXPECT_FALSE(std::filesystem::exists("c.QXB"));
}

TEST_F(FunctionEditTest, AModuleChangedDuringTheEditIsNotReplaced) {
  document("\n");
  // The picker is a plain function pointer and its lambda cannot capture the fixture; a static
  // variable can be used without a capture.
  static const std::string* original = nullptr;
  original = &original_;
  // The change comes while the editor shows the function.
  set_clipboard_picker([](const char*) { write_file("a.c", *original + "int added;\n"); });
  // F9 calls the picker, which changes a.c while the buffer still holds the old lines. The edit is
  // then saved and the replacement agreed to, so that the refusal comes from the check of the file
  // and not from an answer.
  keys().key(0, kScanF9).type("x").key(0, kScanF4).esc().type("y").type(" ");
  Cedit_function(card("first").c_str());
  set_clipboard_picker(nullptr);
  EXPECT_TRUE(keys().seen("a.c has changed since the edit began: it is not replaced. The edited text"))
      << keys().screens().back();
  EXPECT_EQ(read_file("a.c"), original_ + "int added;\n");
  EXPECT_EQ(first_->nline, first_lines_);
}

TEST_F(FunctionEditTest, AReadOnlyDirectoryIsRefused) {
  std::filesystem::create_directory("src");
  write_file("src/a.c", module_text(kModule, "\n"));
  document_modules({"src/a.c"});
  // The superuser writes into any directory of a writable file system: the
  // directory is then made a read-only mount, in a process of its own.
  auto read_only_mount = [] {
    // The new namespace keeps the mounts to this process, and making "/" private stops them from
    // spreading out of it. The directory is first bound onto itself, because the read-only flag is
    // applied by a remount of such a bind.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("src", "src", nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, "src", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  };
  if (geteuid() == 0) {
    // Whether the mounts are permitted is tried in a child, since the namespace of the test
    // process itself must not change. The child leaves by _Exit, and so runs none of the test
    // program's exit work.
    pid_t probe = fork();
    if (probe == 0) std::_Exit(read_only_mount() ? 0 : 1);
    int status = 0;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      GTEST_SKIP() << "the superuser without mount namespaces writes into any directory";
  }
  // The edit runs in a child process, so its keys and screens are lost to the parent; the child
  // makes the checks itself and hands the result back as its exit status.
  EXPECT_EXIT(
      {
        if (geteuid() == 0) {
          if (!read_only_mount()) std::_Exit(77);
        } else {
          chmod("src", 0555);
        }
        script_edit("y");
        keys().type(" ");
        Cedit_function("first(src/a.c)");
        bool refused = keys().seen("src/a.c cannot be replaced: its directory is not writable");
        bool unchanged = read_file("src/a.c") == module_text(kModule, "\n");
        std::_Exit(refused && unchanged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Unlike the mount, the mode set in the child stays on the directory after the child has ended,
  // and a directory without write permission could not be emptied.
  chmod("src", 0755);
}

TEST_F(FunctionEditTest, ALibraryFileIsChangedOnlyAfterAYes) {
  std::filesystem::create_directory("inc");
  write_file("inc/a.c", module_text(kModule, "\n"));
  document_modules({"inc/a.c"});
  setenv("QXCINCLUDE", "inc", 1);
  // The first "n" declines the change of the library file while saving. Nothing is saved, so the
  // text still counts as modified, Esc asks "Save changes?" and the second "n" answers that.
  keys().type("x").key(0, kScanF4).type("n").esc().type("n");
  Cedit_function("first(inc/a.c)");
  unsetenv("QXCINCLUDE");
  EXPECT_TRUE(keys().seen("Sure you want to change library file?"));
  // An assertion that ends the test, because front() of an empty list is undefined.
  ASSERT_FALSE(keys().terminal().tones().empty());
  EXPECT_EQ(keys().terminal().tones().front(), 450);
  EXPECT_FALSE(std::filesystem::exists("first.QXT"));
  EXPECT_EQ(read_file("inc/a.c"), module_text(kModule, "\n"));
}

TEST_F(FunctionEditTest, FilesOfOneStemKeepBackupsOfTheirOwn) {
  write_file("a.c", "c text\n");
  write_file("a.h", "h text\n");
  // Two blanks for three calls: the second backup of a.c in the run is skipped and shows no
  // message.
  keys().type("  ");
  do_backup("a.c");
  do_backup("a.h");
  do_backup("a.c");
  EXPECT_EQ(read_file("a.QXB"), "c text\n");
  // By its stem a.h would share a.QXB with a.c and overwrite that backup, so it gets its full name
  // with ".QXB" added.
  EXPECT_EQ(read_file("a.h.QXB"), "h text\n");
  EXPECT_TRUE(keys().seen("Backup on a.h.QXB"));
}

TEST_F(FunctionEditTest, AFullDiskEndsTheProgramWithTheModuleUntouched) {
  document("\r\n");
  // The limits are picked from the sizes written in turn. The function file takes 64 bytes, or 70
  // with CR LF, the backup 116 and the new module 126. So 10 bytes end inside the first, 170
  // inside the second and 250 inside the third. A changed kModule or kEdited needs new limits.
  struct Case {
    const char* what;
    int64_t bytes;  // written before the disk is full
    const char* message;
  } cases[] = {
      {"function file", 10, "save_function:Disk may be full"},
      {"backup", 170, "The backup a.QXB of a.c could not be written \\(No space left on device\\); a.c is unchanged"},
      {"new module", 250, "a.c could not be replaced \\(No space left on device\\); it is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TERMINATES(
        {
          script_edit("y");
          keys().type(" ");
          fail_writes_after(c.bytes);
          Cedit_function(card("first").c_str());
        },
        c.message);
    EXPECT_EQ(read_file("a.c"), original_);
    EXPECT_FALSE(std::filesystem::exists(kAssemblyFile));
    EXPECT_FALSE(std::filesystem::exists("a.QXB.new"));
    // In the last case the backup is complete before the disk is full; it is removed so that the
    // next case would start without one.
    std::filesystem::remove("a.QXB");
  }
}

TEST_F(FunctionEditTest, AProgramKilledDuringTheReplacementLeavesTheOldOrTheNewModule) {
  document("\n");
  const std::string edited = module_text(kEdited, "\n");
  // Static because the hook, a plain function pointer, cannot capture the step it has to stop at.
  static ReplaceStep stop_at;
  for (ReplaceStep step : {ReplaceStep::kBackupWritten, ReplaceStep::kBackupInPlace, ReplaceStep::kAssemblyWritten,
                           ReplaceStep::kAssemblySynced, ReplaceStep::kModuleInPlace}) {
    SCOPED_TRACE(static_cast<int>(step));
    // The child's work on disk outlasts it, so the files are put back for each step. The list of
    // files backed up changes in the child's memory alone, and each child therefore makes its
    // backup anew.
    write_file("a.c", original_);
    std::filesystem::remove("a.QXB");
    stop_at = step;
    EXPECT_EXIT(
        {
          set_replace_step_hook([](ReplaceStep s) {
            // SIGKILL cannot be caught, so no clean-up code runs and the files stay just as the
            // step left them.
            if (s == stop_at) raise(SIGKILL);
          });
          script_edit("y");
          keys().type(" ");
          Cedit_function(card("first").c_str());
        },
        ::testing::KilledBySignal(SIGKILL), "");
    std::string module = read_file("a.c");
    EXPECT_TRUE(module == original_ || module == edited) << module;
    // The new text may appear under the module's name at the last step and not before it.
    EXPECT_EQ(module == edited, step == ReplaceStep::kModuleInPlace);
    // After an early step there may be no backup yet, but one that has its final name must be
    // complete.
    if (std::filesystem::exists("a.QXB")) {
      EXPECT_EQ(read_file("a.QXB"), original_);
    }
  }
}

TEST(FunctionFileNames, FromTheNamesAndTheFilesOwnName) {
  EXPECT_EQ(backup_name_of("a.c"), "a.QXB");
  // The dot in the directory name does not count, and the cut is at the first dot of the file's
  // own name, not the last.
  EXPECT_EQ(backup_name_of("src.d/main.tab.c"), "src.d/main.QXB");
  EXPECT_EQ(backup_name_of("Makefile"), "Makefile.QXB");
  FunctionRecord f;
  char name[] = "a_long_function_name";
  f.name = name;
  // The first 8 characters, "a_long_f", the underscores counted.
  EXPECT_EQ(function_file_name(&f), "a_long_f.QXT");
}

}  // namespace
}  // namespace qx
