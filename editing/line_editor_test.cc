// Tests of the line editor: the key table as cases of start text, keys,
// resulting lines and cursor, and the screen it draws.
#include "editing/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/keys_actions.h"
#include "hypertext/navigation.h"
#include "hypertext/program_start.h"
#include "hypertext/testdata/engine_fixture.h"
#include "screen/window.h"

namespace qx {
namespace {

using testing_support::EngineTest;
using testing_support::write_file;

/// What the test save routine saw at the last save.
struct Seen {
  // Lines are kept as text plus length, so trailing blanks that the buffer counts, as in
  // "abcdefghij " of the key table, are compared too.
  std::vector<std::string> lines;
  // The value -1 is no real row or column, so a case whose save never ran fails on the position as
  // well as on the lines.
  int32_t row = -1;
  int32_t column = -1;
  int saves = 0;
};
Seen seen;

// The buffer's save routine. It has to copy everything it wants to compare, because the edit
// releases the buffer before the test gets control back.
void capture(EditorBuffer* b) {
  seen.lines.clear();
  for (EditorLine* l = b->first; l != nullptr; l = l->next) {
    seen.lines.emplace_back(l->text, static_cast<size_t>(l->length));
    // The line has just been added, so its expected index is the size less one: 0 for the first
    // line, 1 for the second. This checks the renumbering in every case that saves.
    EXPECT_EQ(l->index, static_cast<int32_t>(seen.lines.size()) - 1) << "index of line " << seen.lines.back();
  }
  seen.row = b->row;
  seen.column = b->column;
  ++seen.saves;
  // This flag is what edit_buffer_in_window returns, and so what run() returns; without it a save
  // would look like a refused one.
  b->saved = 1;
}

class LineEditorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The record is a global shared by all tests, so a save made in an earlier test would
    // otherwise still be in it.
    seen = Seen{};
  }

  /// Keys in a small notation: plain characters are typed, <Name> is a key.
  void script(const std::string& keys) {
    // Keys that produce no character carry 0 and are told apart by their scan code alone; the
    // others, such as Enter with 13, carry both.
    static const struct {
      const char* name;
      int character;
      int scan;
    } kNamed[] = {
        {"Up", 0, kScanUp},       {"Down", 0, kScanDown},     {"Left", 0, kScanLeft},    {"Right", 0, kScanRight},
        {"Home", 0, kScanHome},   {"End", 0, kScanEnd},       {"PgUp", 0, kScanPgUp},    {"PgDn", 0, kScanPgDn},
        {"Del", 0, kScanDel},     {"Ins", 0, kScanIns},       {"BS", 8, kScanBackspace}, {"Enter", 13, kScanEnter},
        {"Tab", 9, kScanTab},     {"Esc", 27, kScanEsc},      {"F1", 0, kScanF1},        {"F4", 0, kScanF4},
        {"F8", 0, kScanF8},       {"F9", 0, kScanF9},         {"F10", 0, kScanF10},      {"CPgUp", 0, kScanCtrlPgUp},
        {"CPgDn", 0, kScanCtrlPgDn}, {"CtrlZ", 26, kScanCtrlZ},
    };
    // All keys are queued before the edit starts, since run() returns only when the edit is over.
    // A '<' opens a name wherever it stands, so that character itself cannot be typed in this
    // notation.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '<') {
        size_t end = keys.find('>', i);
        std::string name = keys.substr(i + 1, end - i - 1);
        bool found = false;
        for (const auto& k : kNamed)
          if (name == k.name) {
            keys_->key(k.character, k.scan);
            found = true;
          }
        // In a helper this assertion leaves only script(), not the test that called it; the
        // failure is still recorded, with the unknown name.
        ASSERT_TRUE(found) << name;
        // The index is left on the '>', and the loop's own increment steps past it.
        i = end;
      } else {
        keys_->type(std::string(1, keys[i]));
      }
    }
  }

  /// A buffer of the lines at the given width, with the function editor's keys.
  EditorBuffer* buffer(const std::vector<std::string>& lines, int32_t width) {
    // The edit releases the buffer, its lines, title, card name and key list. That is why the
    // strings are copies, and why a test must not touch the buffer after run().
    EditorBuffer* b = make_record<EditorBuffer>();
    b->width = width;
    b->save = capture;
    b->title = Mcopyof("EDITING test");
    b->card_name = Mcopyof("f (a.c)");
    for (const char* k : {"Esc", "F1", "F4", "F9", "F8", "F10"}) {
      static const char* labels[] = {"Quit", "Help", "Save", "GetDoc", "FrClp", "DelLine"};
      // The counter is never reset, but each call adds six keys, so the labels stay in step: the
      // second call starts at 6, and 6 % 6 is 0, "Quit" again. A key added to one list needs a
      // label in the other and a new modulus.
      static int i = 0;
      add_key_bar_entry(&b->keys, k, labels[i++ % 6]);
    }
    for (const std::string& text : lines) {
      EditorLine* l = EDadd_line(b);
      // The start text must not be longer than the width, because that is all a caller may fill;
      // the copy itself does not check.
      std::memcpy(l->text, text.data(), text.size());
      l->length = static_cast<int32_t>(text.size());
      // A new line goes in after the current one, which does not move by itself. Without this step
      // later lines would land ahead of earlier ones.
      b->current = l;
    }
    b->current = b->first;
    return b;
  }

  // The window covers screen rows 6 to 23, just above the key bar on row 24; the tests' screen
  // positions rest on this. The page rows are set before create_editor, as the client's part of
  // the job.
  int run(EditorBuffer* b) {
    int w = 0;
    window_create(&w, 80, kEditorRows);
    window_clear(w, nullptr, 7, 1, ' ');
    window_show(w, 0, 6, 1);
    b->page_rows = kEditorRows;
    create_editor(w, b);
    int saved = edit_buffer_in_window(b, w);
    window_destroy(&w);
    return saved;
  }
};

struct Case {
  const char* what;
  std::vector<std::string> start;
  int32_t width;
  // The position expected below is the one at that F4, not at the end of the edit.
  const char* keys;  // each case ends with <F4> added by the test
  std::vector<std::string> want;
  int32_t row;
  int32_t column;
};

TEST_F(LineEditorTest, KeyTable) {
  // At width 10, X before "aaaa bbbbb" makes 11 characters, so "bbbbb" moves down and joins "cc"
  // as "bbbbb cc". Backspace at the start of "gh ij kl" moves only "gh" up: "abcdef gh" is 9
  // characters, and with " ij" it would be 12. End puts the cursor one blank past the text but not
  // beyond the width, which gives column 3 for "ab" and 10 for ten characters.
  const Case cases[] = {
      {"typing inserts at the cursor", {"abc"}, 10, "<Right>X", {"aXbc"}, 0, 2},
      {"typing past the end fills blanks", {"ab"}, 10, "<End><Right>X", {"ab  X"}, 0, 5},
      {"the last word wraps onto the next line, joined by a blank",
       {"aaaa bbbbb", "cc"}, 10, "<Home>X", {"Xaaaa", "bbbbb cc"}, 0, 1},
      {"a run without blanks is cut in the middle", {"abcdefghij"}, 10, "<End>Z", {"abcde", "fghijZ"}, 1, 6},
      {"a blank typed at the end of the last line opens a new line", {"abcdefghij"}, 10, "<End> ",
       {"abcdefghij ", ""}, 1, 0},
      {"wrapping carries on down the lines", {"aaaa bbbbb", "cccc ddddd"}, 10, "<Home>X",
       {"Xaaaa", "bbbbb cccc", "ddddd"}, 0, 1},
      {"Enter splits the line", {"abcdef"}, 10, "<Right><Right><Enter>", {"ab", "cdef"}, 1, 0},
      {"Tab is three blanks in insert mode", {"ab"}, 10, "<Tab>", {"   ab"}, 0, 3},
      {"overwrite replaces the character", {"abc"}, 10, "<Ins>XY", {"XYc"}, 0, 2},
      {"overwrite stops at the width", {"abcdefghij"}, 10, "<Ins><End>XY", {"abcdefghij"}, 0, 10},
      {"Enter in overwrite mode on the last line does nothing", {"ab"}, 10, "<Ins><Enter>", {"ab"}, 0, 0},
      {"Enter in overwrite mode goes to the next line", {"ab", "cd"}, 10, "<Ins><Right><Enter>", {"ab", "cd"}, 1,
       0},
      {"Backspace deletes before the cursor", {"abc"}, 10, "<End><Left><BS>", {"ab"}, 0, 2},
      {"Backspace beyond the text only moves", {"ab"}, 10, "<End><BS>", {"ab"}, 0, 2},
      {"Backspace joins a line that fits, after a blank", {"ab", "cd"}, 10, "<Down><BS>", {"ab cd"}, 0, 3},
      {"Backspace moves the words that fit", {"abcdef", "gh ij kl"}, 10, "<Down><BS>", {"abcdef gh", "ij kl"}, 0,
       7},
      {"Backspace with no room does nothing", {"abcdefghij", "x"}, 10, "<Down><BS>", {"abcdefghij", "x"}, 1, 0},
      {"Backspace with too little room and no blank does nothing", {"abcdefg", "hijkl"}, 10, "<Down><BS>",
       {"abcdefg", "hijkl"}, 1, 0},
      {"Backspace on a blank line deletes it", {"ab", "   ", "cd"}, 10, "<Down><BS>", {"ab", "cd"}, 1, 0},
      {"Backspace on the first line at column 0 does nothing", {"ab"}, 10, "<BS>", {"ab"}, 0, 0},
      {"Del deletes under the cursor", {"abc"}, 10, "<Del>", {"bc"}, 0, 0},
      {"Del at the end joins the next line", {"ab", "cd"}, 10, "<End><Del>", {"ab cd"}, 0, 3},
      {"Del moves the words that fit", {"abcdef", "gh ij"}, 10, "<End><Del>", {"abcdef gh", "ij"}, 0, 7},
      {"Del with too little room and no blank does nothing", {"abcdefg", "hijkl"}, 10, "<End><Del>",
       {"abcdefg", "hijkl"}, 0, 8},
      {"Del at the end of the last line does nothing", {"ab"}, 10, "<End><Del>", {"ab"}, 0, 3},
      {"F10 deletes the line", {"ab", "cd", "ef"}, 10, "<Down><F10>", {"ab", "ef"}, 1, 0},
      {"F10 on the last line goes to the one before", {"ab", "cd"}, 10, "<Down><F10>", {"ab"}, 0, 0},
      {"F10 on the only line empties it", {"ab"}, 10, "<F10>", {""}, 0, 0},
      {"Down on the last line adds up to five empty lines", {"ab"}, 10, "<Down><Down><Down><Down><Down><Down>",
       {"ab", "", "", "", "", ""}, 5, 0},
      {"Enter is refused with more than five empty lines below", {"ab", "", "", "", "", "", ""}, 10, "<Enter>",
       {"ab", "", "", "", "", "", ""}, 0, 0},
      {"Up and Down keep the column within the line", {"abcdef", "ab"}, 10, "<End><Down>", {"abcdef", "ab"}, 1, 2},
      {"Right at the width goes to the next line", {"abcdefghij", "x"}, 10, "<End><Right>", {"abcdefghij", "x"},
       1, 0},
      {"Ctrl+PgDn goes after the end of the last line", {"a", "b", "cde"}, 10, "<CPgDn>", {"a", "b", "cde"}, 2, 4},
      {"Ctrl+PgUp goes to the first line", {"a", "b", "cde"}, 10, "<CPgDn><CPgUp>", {"a", "b", "cde"}, 0, 4},
      {"PgDn in a buffer shorter than a page does nothing", {"a", "b"}, 10, "<PgDn>", {"a", "b"}, 0, 0},
      {"Ctrl+Z is ignored", {"a"}, 10, "<CtrlZ>", {"a"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old key source is destroyed before the new one is built; a plain assignment would have
    // both alive for a moment. A fresh one also keeps unread keys of one case out of the next.
    keys_.reset();
    keys_ = std::make_unique<testing_support::ScriptedKeys>();
    seen = Seen{};
    script(c.keys);
    script("<F4><Esc>");
    run(buffer(c.start, c.width));
    EXPECT_EQ(seen.lines, c.want);
    EXPECT_EQ(seen.row, c.row);
    EXPECT_EQ(seen.column, c.column);
  }
}

TEST_F(LineEditorTest, PagesMoveByTheWindowsRows) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("line " + std::to_string(i + 1));
  script("<PgDn><PgDn>");
  script("<F4>");
  // This second save replaces what the first one recorded, so the row checked below is the one
  // after PgUp.
  script("<PgUp><F4><Esc>");
  run(buffer(lines, 80));
  // Two pages down go from 0 to 18 to 36, and one page up returns to 18.
  EXPECT_EQ(seen.row, kEditorRows);
  // After the second PgDn the cursor's line is the window's last row.
  EXPECT_EQ(screen_row(2, 6 + kEditorRows - 1).substr(0, 8), "line 37 ");
}

TEST_F(LineEditorTest, DrawsTitleKeysAndStatusFields) {
  script("<Ins><Esc>");
  EditorBuffer* b = buffer({"first line", "second"}, 80);
  // The cursor is a block while inserting, a line while typing over, and
  // the terminal's own once the editor is left.
  std::vector<TextScreen::CursorShape> shapes;
  // The shape is noted at each wait for a key. The script has two keys, so exactly two shapes are
  // expected: one before Ins is read and one before Esc.
  keys_->on_each_wait([&shapes](HeadlessTerminal& t) { shapes.push_back(t.cursor_shape()); });
  run(b);
  using Shape = TextScreen::CursorShape;
  EXPECT_EQ(shapes, (std::vector<Shape>{Shape::block, Shape::line}));
  EXPECT_EQ(keys_->terminal().cursor_shape(), Shape::standard);
  const std::string& start = keys_->screens().at(0);
  EXPECT_NE(start.find("EDITING test"), std::string::npos);
  EXPECT_EQ(keys_->screens().at(0).substr(0, 0), "");
  EXPECT_EQ(screen_row(0, 6).substr(0, 10), "first line");
  EXPECT_EQ(screen_row(0, 7).substr(0, 6), "second");
  EXPECT_EQ(screen_row(0, 24).substr(0, 8), "EscQuit ");
  EXPECT_EQ(screen_row(0, 24).substr(59, 4), "INS ");
  // The status shows positions counted from 1, so the cursor at (0, 0) reads as column 1 and row
  // 1. The field's 14 characters start at column 66 and end at 79, the last column.
  EXPECT_EQ(screen_row(0, 24).substr(66, 14), "Col: 1 Row:  1");
  EXPECT_EQ(screen_row(1, 24).substr(59, 4), "OVER");
}

TEST_F(LineEditorTest, EscAfterChangesAsksAndANoSavesNothing) {
  // The x changes the text, which makes Esc ask; the n is the answer.
  script("x<Esc>n");
  EXPECT_EQ(run(buffer({"ab"}, 10)), 0);
  EXPECT_EQ(seen.saves, 0);
  EXPECT_TRUE(keys_->seen("Save changes?"));
  // The queue is still empty, which the index -1 stands for.
  EXPECT_EQ(replay_index, -1);
}

TEST_F(LineEditorTest, ASavedEditFillsTheReplayQueue) {
  script("x<Esc>y");
  EXPECT_EQ(run(buffer({"ab"}, 10)), 1);
  EXPECT_EQ(seen.lines, std::vector<std::string>{"xab"});
  // The index is that of the last filled slot, so 3 means four entries; from there down to slot 0
  // they are 1, 1, 2, 2.
  EXPECT_EQ(replay_index, 3);
  EXPECT_EQ(replay_slots[3], 1);
  EXPECT_EQ(replay_slots[2], 1);
  EXPECT_EQ(replay_slots[1], 2);
  EXPECT_EQ(replay_slots[0], 2);
  // The queue is global and would otherwise be carried into later tests. The checks above do not
  // stop the test when they fail, so this line is reached either way.
  replay_index = -1;
}

TEST_F(LineEditorTest, F8InsertsTheClipboardBelowTheCurrentLine) {
  write_file(kClipboardFile, "one  \n\ttabbed\nthis line is too long\n");
  script("<F8><F4><Esc>n");
  run(buffer({"top", "bottom"}, 10));
  // The tab expands to 8 blanks, and with "tabbed" that is 14 characters, too long for 10. The
  // line breaks at its last blank, which is dropped, leaving 7 blanks and "tabbed". "this line is"
  // would be 12 characters and "is too long" 11, hence the other two breaks.
  EXPECT_EQ(seen.lines,
            (std::vector<std::string>{"top", "one", "       ", "tabbed", "this line", "is too", "long", "bottom"}));
  EXPECT_EQ(seen.row, 0);
}

TEST_F(LineEditorTest, MissingClipboardHelpAndPickerAreSaid) {
  script("<F8> <F1> <F9> <Esc>");
  run(buffer({"a"}, 10));
  EXPECT_TRUE(keys_->seen("No Clipboard"));
  EXPECT_TRUE(keys_->seen("Cannot find QXKIT.HLP"));
  EXPECT_TRUE(keys_->seen("Picking lines (Cpick_from_card) is not available; card f (a.c)"));
}

TEST_F(LineEditorTest, F9CallsThePickerWithTheCardName) {
  // Being static, the string can be set by a lambda that captures nothing.
  static std::string picked;
  set_clipboard_picker([](const char* card) { picked = card; });
  script("<F9><Esc>");
  run(buffer({"a"}, 10));
  // The picker is shared by all tests, and the one for missing pieces counts on none being
  // installed.
  set_clipboard_picker(nullptr);
  EXPECT_EQ(picked, "f (a.c)");
}

TEST_F(LineEditorTest, ClickOnTheKeyBarIsItsKey) {
  // The click comes while the picker runs; its key is read next.
  set_clipboard_picker([](const char*) { stuff_keys_for_click(24, 17); });  // "F4Save" after "EscQuit F1Help "
  // The x comes first so that there is a change to save. F4 is not in the script, so the one save
  // counted below can only come from the click at column 17: "EscQuit " takes columns 0 to 7,
  // "F1Help " 8 to 14, and "F4Save" starts at 15.
  script("x<F9><Esc>");
  run(buffer({"ab"}, 10));
  set_clipboard_picker(nullptr);
  EXPECT_EQ(seen.saves, 1);
  EXPECT_EQ(seen.lines, std::vector<std::string>{"xab"});
}

TEST(ShownText, TabsExpandToMultiplesOfEight) {
  struct Row {
    // In "ab\tc" the tab stands at column 2 and gives 6 blanks, up to column 8. After eight
    // characters it already stands on a multiple of 8 and gives a full 8, so c lands at column 16.
    const char* bytes;
    const char* shown;
  } rows[] = {{"\tx\r\n", "        x"}, {"ab\tc", "ab      c"}, {"abcdefgh\tc  \n", "abcdefgh        c"}, {"", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    char out[64];
    int32_t n = 0;
    shown_text_of(r.bytes, static_cast<int32_t>(std::strlen(r.bytes)), out, 64, &n);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), r.shown);
    // The length is worked out separately from the text, so the two functions must agree on every
    // row.
    EXPECT_EQ(shown_length_of(r.bytes, static_cast<int32_t>(std::strlen(r.bytes))), n);
  }
}

}  // namespace
}  // namespace qx
