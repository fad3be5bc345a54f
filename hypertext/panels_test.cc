// Tests of custom data-entry panels: field order, the edit keys, validation,
// item help and pick lists, failures to show, and what a panel leaves behind.
#include "hypertext/panels.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/keys_actions.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"
#include "screen/testing/scripted_keys.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using testing_support::ScriptedKeys;
using testing_support::TempDir;
using testing_support::write_file;

// Packs a colour role the way the tests compare it with script.attr: foreground in the low part,
// background times 16, so foreground 7 on background 1 gives 23.
int attribute(int role) { return colour_table[role].foreground + 16 * colour_table[role].background; }

// Collects the fields in the order they were added. After a run the texts come back trimmed at
// both ends, so expected values carry no padding.
std::vector<std::string> values(const CustomScreen* panel) {
  std::vector<std::string> out;
  for (const CustomEntry* e = panel->entries; e != nullptr; e = e->next) out.push_back(e->value);
  return out;
}

/// A panel at screen row 5, column 5, 40 wide, with one field a row from
/// window row 2 on, at window column 10, 8 wide.
CustomScreen* panel_of(const std::vector<const char*>& initial_texts) {
  // The arguments are row, column, height, width. A field at window row r, column c therefore lies
  // on the screen at row 5 + r, column 5 + c, which is where the tests below look. With height 8,
  // fields on rows 2 to 7 are visible, so at most six initial texts fit.
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_text(panel, "Fill in the fields", 1, 2);
  int row = 2;
  for (const char* text : initial_texts) add_custom_entry(panel, text, row++, 10, 8, nullptr, nullptr, nullptr);
  return panel;
}

// Typing at a field's first position blanks it, so each letter replaces the whole initial text.
// The third Down leads from the last field back to the first, where "d" replaces "a". Up finds no
// previous field and edits the first one again from position 0, so "e" replaces "d".
TEST(Panels, DownWrapsToTheFirstFieldAndUpStopsThere) {
  ScriptedKeys script;
  script.type("a").down().type("b").down().type("c").down().type("d").up().type("e").esc();
  CustomScreen* panel = panel_of({"one", "two", "three"});
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_EQ(values(panel), (std::vector<std::string>{"e", "b", "c"}));
  free_custom_screen(panel);
}

// Enter stores "x" and moves on; Esc stores "y" and ends the run. The third field is not visited,
// but drawing the panel has already copied its initial text into its value, so it reads "three"
// and not the not-yet-accepted mark.
TEST(Panels, EscAcceptsTheCurrentFieldAndTheOthersKeepTheirTexts) {
  ScriptedKeys script;
  script.type("x").enter().type("y").esc();
  std::vector<std::vector<int>> colours;
  // The callback runs at each wait for a key, before that key takes effect, so entry n shows the
  // screen after n keys. Four keys give four entries: 0 is the untouched panel, 2 follows Enter,
  // when the second field has come into edit.
  script.on_each_wait([&](HeadlessTerminal&) {
    colours.push_back({script.attr(5 + 10, 5 + 2), script.attr(5 + 10, 5 + 3), script.attr(5 + 10, 5 + 4)});
  });
  CustomScreen* panel = panel_of({"one", "two", "three"});
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_EQ(values(panel), (std::vector<std::string>{"x", "y", "three"}));
  // The field in edit stands out; the others show as data.
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[0], (std::vector<int>{attribute(Field_in_edit), attribute(Data_Fields), attribute(Data_Fields)}));
  EXPECT_EQ(colours[2], (std::vector<int>{attribute(Data_Fields), attribute(Field_in_edit), attribute(Data_Fields)}));
  free_custom_screen(panel);
}

// A validation is a plain function pointer and cannot capture anything, so the texts it receives
// are recorded in this global. A test that uses it has to clear it first.
std::vector<std::string> validated;

// Refuses an empty text as well: a field of blanks arrives here as "" because the panel trims the
// tail before calling.
bool digits_after_blanks(const char* text) {
  validated.push_back(text);
  const char* p = Mtrim_front(text);
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The first field is checked twice, on Enter and again on the closing Esc, after the accepted "7"
// has wrapped round to it. Both calls see "  5" because leading blanks stay in the value during
// the run; they go only when the run ends, which is why the final value is "5".
TEST(Panels, ValidationSeesTheTextWithoutTrailingBlanksAndARefusalRestoresTheInitialText) {
  validated.clear();
  ScriptedKeys script;
  script.enter().type("ab").enter().type("7").enter().esc();
  std::vector<std::string> second_field;
  // Six cells are the field's full width, so the padding blanks are compared too. Leftovers of
  // "ab" behind a shorter text would show here.
  script.on_each_wait([&](HeadlessTerminal&) { second_field.push_back(script.cells(5 + 10, 5 + 3, 6)); });
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "  5", 2, 10, 6, digits_after_blanks, nullptr, nullptr);
  add_custom_entry(panel, "10", 3, 10, 6, digits_after_blanks, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_EQ(validated, (std::vector<std::string>{"  5", "ab", "7", "  5"}));
  EXPECT_EQ(values(panel), (std::vector<std::string>{"5", "7"}));
  // The wait after the refused "ab" shows the initial text again, in edit.
  ASSERT_GE(second_field.size(), 5u);
  EXPECT_EQ(second_field[3], "ab    ");
  EXPECT_EQ(second_field[4], "10    ");
  free_custom_screen(panel);
}

// Traces one field of width 6 through 24 keys, with shown[n] and cursor[n] taken after n keys.
// Right twice puts the cursor on "c"; the deletions give "abdef " and "adef  "; "Z" overwrites the
// "d". Three Lefts from position 2 stop at 0 and nine Rights stop at 5, so "Q" lands in the last
// cell.
TEST(Panels, EditKeysWorkOnTheFieldInPlace) {
  ScriptedKeys script;
  const int field_column = 5 + 10, field_row = 5 + 2;
  script.right().right().del().backspace().type("Z");
  script.left().left().left();
  for (int i = 0; i < 9; ++i) script.right();
  // These keys fall through every branch of the editor: characters 9 and 200 lie outside the
  // printable range 32 to 126, and the others carry character 0 with a scan code that the editor
  // does not handle.
  script.key(0, 82).key(0, 71).key(9, 15).key(200, 0).key(0, 60);  // Ins, Home, Tab, a non-ASCII byte, F2
  // With a single field, Enter ends the run instead of moving on.
  script.type("Q").enter();
  std::vector<std::string> shown;
  std::vector<int> cursor;
  script.on_each_wait([&](HeadlessTerminal& t) {
    shown.push_back(script.cells(field_column, field_row, 6));
    // Subtracting the field's screen column turns the terminal's cursor column into a position
    // within the field, from 0 to 5.
    cursor.push_back(t.cursor_column() - field_column);
  });
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "abcdef", 2, 10, 6, nullptr, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_EQ(values(panel), (std::vector<std::string>{"aZef Q"}));
  ASSERT_EQ(shown.size(), 24u);
  EXPECT_EQ(cursor[2], 2);
  EXPECT_EQ(shown[3], "abdef ");   // Del took the "c" under the cursor
  EXPECT_EQ(shown[4], "adef  ");   // Backspace the "b" before it
  EXPECT_EQ(cursor[4], 1);
  EXPECT_EQ(shown[5], "aZef  ");   // typing past the first position overwrites
  EXPECT_EQ(cursor[5], 2);
  EXPECT_EQ(cursor[8], 0);         // Left stops at the first position
  EXPECT_EQ(cursor[17], 5);        // Right at the last
  EXPECT_EQ(shown[22], "aZef  ");  // the ignored keys changed nothing
  EXPECT_EQ(cursor[22], 5);
  free_custom_screen(panel);
}

// What pick_answer is to return and what it saw when called. Both flags start as true, so a test
// expecting false passes only if the function really ran and overwrote them.
struct PickState {
  int calls = 0;
  bool panel_mode = true;
  bool marks = true;
  const char* answer = nullptr;
};
// Shared through a global because a pick list function takes no arguments. Each test resets it
// before use, or calls and answers would carry over from the previous one.
PickState pick_state;

// Stands in for a pick list and reads the panel state at the moment of the call, after the panel
// has handed over the screen. The answer is a fresh copy because the panel releases it; nullptr
// means nothing was chosen.
char* pick_answer() {
  ++pick_state.calls;
  pick_state.panel_mode = custom_panel_mode();
  pick_state.marks = custom_item_help_shown || custom_pick_list_shown;
  return pick_state.answer != nullptr ? Mcopyof(pick_state.answer) : nullptr;
}

// Nine waits are expected, and one of them, number 2, belongs to the item help box. So wait 3 is
// the first field again, 4 to 7 are the second field and 8 is the third. The picked "main.c"
// leaves the cursor at position 6, where "x" extends it to "main.cx".
TEST(Panels, ItemHelpAndPickListEntriesFollowTheCurrentField) {
  pick_state = {};
  pick_state.answer = "main.c";
  ScriptedKeys script;
  script.ctrl_p().ctrl_h().enter();  // Ctrl+P does nothing here; the help box waits for a key
  script.down().ctrl_h().ctrl_p().type("x").down().esc();
  struct Seen {
    std::string item_help, pick_list;
    bool item_help_mark, pick_list_mark;
  };
  std::vector<Seen> seen;
  // pick_answer reads no key, so this callback does not run while it has the screen; that moment
  // is checked through pick_state instead.
  script.on_each_wait([&](HeadlessTerminal&) {
    seen.push_back({script.cells(45, 24, 14), script.cells(60, 24, 14), custom_item_help_shown,
                    custom_pick_list_shown});
  });
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "", 2, 10, 8, nullptr, nullptr, "Type the name of a module");
  add_custom_entry(panel, "", 3, 10, 8, nullptr, pick_answer, nullptr);
  add_custom_entry(panel, "", 4, 10, 8, nullptr, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_EQ(values(panel), (std::vector<std::string>{"", "main.cx", ""}));
  EXPECT_TRUE(script.seen("Type the name of a module"));
  EXPECT_EQ(pick_state.calls, 1);
  EXPECT_FALSE(pick_state.panel_mode);  // a pick list gets the screen to itself
  EXPECT_FALSE(pick_state.marks);

  // An entry is 14 cells wide: 5 for the key name and 9 for its label.
  const std::string blank(14, ' ');
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[0].item_help, "CtrlHITEM HELP");  // first field
  EXPECT_EQ(seen[0].pick_list, blank);
  EXPECT_TRUE(seen[0].item_help_mark);
  EXPECT_FALSE(seen[0].pick_list_mark);
  EXPECT_EQ(seen[4].item_help, blank);  // second field
  EXPECT_EQ(seen[4].pick_list, "CtrlPPICK LIST");
  EXPECT_TRUE(seen[4].pick_list_mark);
  EXPECT_FALSE(seen[4].item_help_mark);
  EXPECT_EQ(seen[6].pick_list, "CtrlPPICK LIST");  // back after the pick list
  EXPECT_TRUE(seen[6].pick_list_mark);
  EXPECT_EQ(seen[8].item_help, blank);  // third field
  EXPECT_EQ(seen[8].pick_list, blank);
  EXPECT_FALSE(seen[8].item_help_mark || seen[8].pick_list_mark);
  // The run puts back the marks it found at its start, and no outer panel had set them.
  EXPECT_FALSE(custom_item_help_shown || custom_pick_list_shown);

  free_custom_screen(panel);
}

// With width 4, "ABCDEFG" becomes "ABCD" and the cursor is held at position 3, so "Z" replaces the
// "D". "AB" leaves the cursor at 2, so "Z" follows it. Without a pick the text in edit is left
// alone.
TEST(Panels, PickedTextIsCutToTheFieldAndTheCursorStaysInIt) {
  struct Case {
    const char* answer;
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"ABCDEFG", "Z", "ABCZ"},  // cut to 4, cursor on the last cell
      {"AB", "Z", "ABZ"},        // cursor after the picked text
      {nullptr, "", "init"},     // nothing picked: the text stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    pick_state = {};
    pick_state.answer = c.answer;
    ScriptedKeys script;
    script.ctrl_p().type(c.typed).esc();
    CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
    add_custom_entry(panel, "init", 2, 10, 4, nullptr, pick_answer, nullptr);
    add_custom_entry(panel, "", 3, 10, 4, nullptr, nullptr, nullptr);
    EXPECT_EQ(custom_data_entry(panel), 0);
    EXPECT_EQ(values(panel)[0], c.want);
    free_custom_screen(panel);
  }
}

// Runs a complete panel inside the outer panel's pick list call. Freeing it must leave the shared
// entries alive, which works because the outer panel still counts as live and the inner bar is cut
// before its own entries are freed.
char* pick_from_a_panel_of_its_own() {
  // A panel whose field has both entries links the shared entries into its
  // own bar while the outer panel still uses them.
  CustomScreen* inner = Mcreate_custom_screen(12, 12, 4, 30);
  add_custom_entry(inner, "", 2, 2, 10, nullptr, pick_answer, "Inner help");
  custom_data_entry(inner);
  // The copy has to be made before the panel is freed, since the value lies inside the field's
  // record.
  char* answer = Mcopyof(inner->entries->value);
  free_custom_screen(inner);
  return answer;
}

TEST(Panels, APanelOpenedFromAPickListLeavesTheOuterBarWhole) {
  pick_state = {};
  ScriptedKeys script;
  // Taken before the first panel exists, so the comparison at the end covers the panels, their
  // fields, the picked text and the shared bar entries.
  int32_t bytes_before = Mbytes_used;
  script.ctrl_p();                   // outer: opens the inner panel
  script.type("inner").esc();        // inner: answered
  script.type("!").esc();            // outer: typed after the picked text
  std::vector<std::string> bars;
  // The 29 cells from column 45 cover both shared entries and the blank between them: 14 + 1 + 14.
  // The inner field has both entries too, so only the last wait, back in the outer panel, tells
  // whether the outer bar survived.
  script.on_each_wait([&](HeadlessTerminal&) { bars.push_back(script.cells(45, 24, 29)); });
  CustomScreen* outer = Mcreate_custom_screen(3, 3, 6, 40);
  add_custom_entry(outer, "", 2, 2, 10, nullptr, pick_from_a_panel_of_its_own, "Outer help");
  EXPECT_EQ(custom_data_entry(outer), 0);
  EXPECT_EQ(values(outer)[0], "inner!");
  ASSERT_EQ(bars.size(), 9u);
  EXPECT_EQ(bars.back(), "CtrlHITEM HELP CtrlPPICK LIST");
  free_custom_screen(outer);
  EXPECT_EQ(Mbytes_used, bytes_before);  // the shared entries went with the last panel
}

// Covers both early exits: a window that cannot be created, before anything is drawn, and a panel
// without fields, found after its window is already up.
TEST(Panels, PanelsThatCannotBeShownSaySo) {
  struct Case {
    const char* name;
    int width;
    bool with_field;
    const char* message;
  };
  const Case cases[] = {
      {"no fields", 40, false, "Custom screen has no entries"},
      {"no window", 0, true, "No space for custom window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys script;
    script.enter();  // dismisses the message
    CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, c.width);
    // Lies inside the 40-wide window, and with width 0 the run fails before texts are drawn, so no
    // "Invisible text" message takes the single scripted key.
    add_custom_text(panel, "A text", 1, 1);
    if (c.with_field) add_custom_entry(panel, "x", 2, 2, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(custom_data_entry(panel), -1);
    EXPECT_TRUE(script.seen(c.message));
    // The one key was used up by the message, so the failed run did not go on to edit a field.
    EXPECT_EQ(script.keys_left(), 0u);
    EXPECT_FALSE(custom_panel_mode());
    free_custom_screen(panel);
  }
}

// Messages come while the panel is being drawn, before any field is edited. The hidden field keeps
// the not-yet-accepted mark as its value, so editing starts from its initial text, and "zz" is
// stored although it is not drawn.
TEST(Panels, InvisibleTextsAndFieldsAreReportedAndTheFieldIsStillEdited) {
  ScriptedKeys script;
  script.enter().enter().enter();  // the three messages
  script.type("a").down().type("zz").esc();
  std::string cut_text;
  char32_t frame = 0, outside = 0;
  // Each wait overwrites these, so the checks see the last one. The ten cells start at the text's
  // first column, 22, and end on the frame at column 31: nine characters fit, and the tenth cell
  // is the frame, which the cell text gives as "?". Its real character is read separately.
  script.on_each_wait([&](HeadlessTerminal& t) {
    cut_text = script.cells(2 + 20, 2 + 2, 10);
    frame = t.char_at(2 + 29, 2 + 2);
    outside = t.char_at(2 + 30, 2 + 2);
  });
  CustomScreen* panel = Mcreate_custom_screen(2, 2, 5, 30);
  add_custom_text(panel, "far right", 1, 30);
  add_custom_text(panel, "too low", 5, 1);
  add_custom_text(panel, "a text reaching the frame", 2, 20);
  add_custom_entry(panel, "", 1, 2, 5, nullptr, nullptr, nullptr);
  // The message names the whole word because it is shown before the initial text is cut to the
  // field's width of 5.
  add_custom_entry(panel, "hidden", 3, 25, 5, nullptr, nullptr, nullptr);  // 25 + 5 is not below 30
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_TRUE(script.seen("Invisible text far right"));
  EXPECT_TRUE(script.seen("Invisible text too low"));
  EXPECT_TRUE(script.seen("Invisible data field hidden"));
  EXPECT_EQ(values(panel), (std::vector<std::string>{"a", "zz"}));
  // The text is cut before the right-hand frame, and nothing lies outside.
  EXPECT_EQ(cut_text, "a text re?");
  EXPECT_EQ(frame, U'│');
  EXPECT_EQ(outside, U' ');
  free_custom_screen(panel);
}

// Points QXKIT at a temporary directory for each test, so that the test decides whether a help
// file is there, and puts the variable back afterwards.
class PanelsHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("QXKIT");
    had_home_ = home != nullptr;
    // Copied now because the pointer from getenv may no longer be valid once setenv has changed
    // the variable.
    if (had_home_) old_home_ = home;
    setenv("QXKIT", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_home_)
      setenv("QXKIT", old_home_.c_str(), 1);
    else
      unsetenv("QXKIT");
  }
  TempDir dir_;  // also the current directory
  // Keeps a variable that was unset apart from one that was set but empty, so TearDown can restore
  // either state.
  bool had_home_ = false;
  std::string old_home_;
};

TEST_F(PanelsHelp, F1WithoutTheHelpFileSaysSoAndEditingGoesOn) {
  ScriptedKeys script;
  // The first Enter dismisses the message and the second completes the panel. Had the cursor gone
  // back to position 0, "c" would have blanked the field and the value would be "c".
  script.type("ab").f1().enter().type("c").enter();
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "", 2, 10, 6, nullptr, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_TRUE(script.seen("Cannot find file QXKIT.HLP"));
  EXPECT_EQ(values(panel)[0], "abc");  // the cursor stayed where it was
  free_custom_screen(panel);
}

TEST_F(PanelsHelp, F1ShowsTheHelpCardOverThePanelAndComesBack) {
  // The name between the # signs has to match the card the panel asks for on F1.
  write_file("qxkit.hlp",
             "#Custom Data Entry Help# HT 2 1 23 80 1 15\n"
             "Type over the field; Esc takes the answer.\n");
  ScriptedKeys script;
  script.type("ab").f1().esc().type("c").enter();
  std::vector<std::string> bars;
  std::vector<bool> panel_mode;
  // Six keys give six waits: 2 is the panel just before F1, 3 is the help card waiting for Esc,
  // and 4 is the panel back in edit.
  script.on_each_wait([&](HeadlessTerminal&) {
    bars.push_back(script.cells(0, 24, 7));
    panel_mode.push_back(custom_panel_mode());
  });
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "", 2, 10, 6, nullptr, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_TRUE(script.seen("Type over the field; Esc takes the answer."));
  EXPECT_EQ(values(panel)[0], "abc");
  ASSERT_EQ(bars.size(), 6u);
  EXPECT_EQ(bars[2], "EscExec");
  EXPECT_NE(bars[3], "EscExec");  // the card has the bar to itself
  EXPECT_FALSE(panel_mode[3]);
  EXPECT_EQ(bars[4], "EscExec");
  EXPECT_TRUE(panel_mode[4]);
  free_custom_screen(panel);
}

TEST_F(PanelsHelp, F1ShowsTheInstalledHelpCard) {
  // Climbs from this source file to the directory above its own and takes "data" there, so the
  // test needs the source tree in place. TearDown restores the variable.
  setenv("QXKIT", (fs::path(__FILE__).parent_path().parent_path() / "data").c_str(), 1);
  ScriptedKeys script;
  // The first Esc closes the card, the second completes the panel.
  script.f1().esc().esc();
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "", 2, 10, 6, nullptr, nullptr, nullptr);
  EXPECT_EQ(custom_data_entry(panel), 0);
  EXPECT_TRUE(script.seen("ANSWERING A PANEL"));
  free_custom_screen(panel);
}

// Sets up a caller with its own mouse bar and a progress text on the status line, then checks that
// both are back after the run. The status line returns because the panel's bar is a separate
// window laid over it.
TEST(Panels, TheMouseBarAndStatusLineAreTheCallersAgainAfterwards) {
  ScriptedKeys script;
  KeyBarEntry* card_bar = nullptr;
  add_key_bar_entry(&card_bar, "Esc", "GoBack");
  set_mouse_key_bar(card_bar);
  Mdisplay_progress("Browsing");
  std::string status_before = script.row(24);
  CustomScreen* panel = Mcreate_custom_screen(5, 5, 8, 40);
  add_custom_entry(panel, "", 2, 10, 6, nullptr, nullptr, nullptr);
  const KeyBarEntry* during = nullptr;
  script.on_each_wait([&](HeadlessTerminal&) { during = mouse_key_bar().bar; });
  script.esc();
  EXPECT_EQ(custom_data_entry(panel), 0);
  // The panel's bar is still linked after the run and its first entry stays the same while shared
  // entries come and go, so the pointer seen during the run can be compared here.
  EXPECT_EQ(during, panel->key_bar);
  EXPECT_EQ(mouse_key_bar().bar, card_bar);
  EXPECT_EQ(script.row(24), status_before);
  EXPECT_FALSE(custom_panel_mode());
  free_custom_screen(panel);
  free_key_bar(card_bar);
}

}  // namespace
}  // namespace qx
