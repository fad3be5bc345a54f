// Tests of the yes/no and integer prompts and the one-field prompt, run in
// window mode over the headless terminal.
#include "hypertext/prompts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "screen/colour_table.h"
#include "screen/testing/scripted_keys.h"

namespace qx {
namespace {

using testing_support::ScriptedKeys;

// Packs a role's two colours into one value as the terminal's cells hold them: foreground 7 on
// background 1 gives 7 + 16 * 1 = 23. Expected colours are looked up by role, so a changed colour
// table does not break the tests.
int attribute(int role) { return colour_table[role].foreground + 16 * colour_table[role].background; }

// The yes/no panel: 60 wide at screen row 10, column 10; its field sits
// after "Answer Y or N:" at window column 17 of row 4.
constexpr int kYesNoFieldColumn = 10 + 17;
// get_anything puts the question on window row 2 and the prompt with its field on row 4, both from
// window column 2. That is why the tests below read the question at column 12, row 12 and the
// prompt at column 12, row 14.
constexpr int kYesNoFieldRow = 10 + 4;

TEST(Prompts, YesOrNoIsAnsweredByItsLetterAlone) {
  struct Case {
    const char* keys;
    bool want;
  };
  const Case cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"N", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedKeys script;
    script.type(c.keys);  // no Enter: a second wait would run out of keys
    EXPECT_EQ(Mget_yes_or_no("Is the printer on?"), c.want);
    // One screen is recorded per wait for a key, so a count of one shows that the letter itself
    // closed the panel.
    EXPECT_EQ(script.screens().size(), 1u);
  }
}

TEST(Prompts, YesOrNoShowsQuestionPromptAndExecBar) {
  ScriptedKeys script;
  script.type("y");
  std::vector<std::string> at_wait;
  script.on_each_wait([&](HeadlessTerminal&) {
    // The arguments are column, row and length. Everything is read during the wait, because the
    // panel is gone once the question returns.
    at_wait = {script.cells(12, 12, 18), script.cells(12, 14, 14), script.cells(0, 24, 15)};
    EXPECT_EQ(script.attr(kYesNoFieldColumn, kYesNoFieldRow), attribute(Field_in_edit));
    EXPECT_EQ(script.attr(12, 12), attribute(Text_Fields));
    EXPECT_EQ(script.terminal().cursor_column(), kYesNoFieldColumn);
    EXPECT_EQ(script.terminal().cursor_row(), kYesNoFieldRow);
    EXPECT_TRUE(script.terminal().cursor_visible());
    EXPECT_TRUE(custom_panel_mode());
  });
  EXPECT_TRUE(Mget_yes_or_no("Is the printer on?"));
  // Also proves that the callback ran; had there been no wait, its expectations would have been
  // skipped without a failure.
  ASSERT_EQ(at_wait.size(), 3u);
  EXPECT_EQ(at_wait[0], "Is the printer on?");
  EXPECT_EQ(at_wait[1], "Answer Y or N:");
  EXPECT_EQ(at_wait[2], "EscExec  F1Help");  // labels follow their keys' names
  EXPECT_FALSE(custom_panel_mode());
  EXPECT_FALSE(script.terminal().cursor_visible());
}

// Each case gives one answer that yes_or_no_answer refuses, then "n" to close the panel.
TEST(Prompts, YesOrNoRefusesOtherAnswersAndEmptyEscWithAnEmptyField) {
  struct Case {
    const char* name;
    std::function<void(ScriptedKeys&)> wrong;
  };
  const Case cases[] = {
      {"x", [](ScriptedKeys& s) { s.type("x"); }},
      {"Esc", [](ScriptedKeys& s) { s.esc(); }},
      {"Enter", [](ScriptedKeys& s) { s.enter(); }},
      {"blank", [](ScriptedKeys& s) { s.type(" "); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys script;
    c.wrong(script);
    script.type("n");
    std::vector<std::string> fields;
    script.on_each_wait([&](HeadlessTerminal&) {
      // One cell of the field joined to the first seven characters of the question, so a single
      // string shows both that the field is blank and that the panel still stands.
      fields.push_back(script.cells(kYesNoFieldColumn, kYesNoFieldRow, 1) + script.cells(12, 12, 7));
    });
    // False is also what an unanswered panel gives, so the result alone proves little; the count
    // of two waits below shows that the first answer was refused.
    EXPECT_FALSE(Mget_yes_or_no("Save changes?"));
    // Still open after the wrong answer, its field empty again.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1], " Save ch");
  }
}

TEST(Prompts, IntegerAnswers) {
  struct Case {
    const char* name;
    std::function<void(ScriptedKeys&)> keys;
    int16_t want;
    const char* message;  // shown on the way, or nullptr
  };
  // A refused answer takes three Enters: the first submits it, the second dismisses the message,
  // and the third accepts the "1" that was put back. "below range" types 7 over that restored text
  // instead of the third Enter.
  const Case cases[] = {
      {"lowest", [](ScriptedKeys& s) { s.type("-32768").enter(); }, -32768, nullptr},
      {"highest", [](ScriptedKeys& s) { s.type("32767").enter(); }, 32767, nullptr},
      {"typing clears the 1", [](ScriptedKeys& s) { s.type("5").enter(); }, 5, nullptr},
      {"Esc takes the field", [](ScriptedKeys& s) { s.type("42").esc(); }, 42, nullptr},
      {"initial kept", [](ScriptedKeys& s) { s.enter(); }, 1, nullptr},
      {"out of range",
       [](ScriptedKeys& s) { s.type("32768").enter().enter().enter(); },
       1,
       "Integers must be between -32768 and 32767 inc."},
      {"below range",
       [](ScriptedKeys& s) { s.type("-40000").enter().enter().type("7").enter(); },
       7,
       "Integers must be between -32768 and 32767 inc."},
      {"second word", [](ScriptedKeys& s) { s.type("12 x").enter().enter().enter(); }, 1, "Not a valid integer 12 x"},
      {"not a number", [](ScriptedKeys& s) { s.type("abc").enter().enter().enter(); }, 1, "Not a valid integer abc"},
      {"emptied", [](ScriptedKeys& s) { s.del().enter().enter().enter(); }, 1, "Not a valid integer "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys script;
    c.keys(script);
    EXPECT_EQ(Mget_an_integer("File contains 150 records: ", "Enter starting record"), c.want);
    // No key may be left over: a refusal that did not happen, or a message that did not wait,
    // would leave some of the Enters unread.
    EXPECT_EQ(script.keys_left(), 0u);
    if (c.message != nullptr) {
      EXPECT_TRUE(script.seen(c.message));
    }
  }
}

TEST(Prompts, RefusedIntegerPutsTheInitialTextBack) {
  ScriptedKeys script;
  script.type("99999").enter().enter().enter();
  std::vector<std::string> fields;
  // The field: prompt "Enter starting record" (21) at window column 2, so
  // the field starts at window column 24, screen column 34.
  script.on_each_wait([&](HeadlessTerminal&) { fields.push_back(script.cells(34, 14, 6)); });
  // Wait i comes before key i is taken. Five digits and three Enters make eight waits: 0 shows the
  // initial text, 5 the full number, 6 the message, and 7 the restored field.
  EXPECT_EQ(Mget_an_integer("How many?", "Enter starting record"), 1);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], "1     ");
  EXPECT_EQ(fields[1], "9     ");
  EXPECT_EQ(fields[5], "99999 ");
  EXPECT_EQ(fields[7], "1     ");  // after the message was dismissed
}

TEST(Prompts, ValidateInteger) {
  struct Case {
    const char* text;
    bool accepted;
    const char* message;
  };
  // The number is read in base 10, so "0x10" stops at the "x" and fails as trailing text. The
  // 23-digit case overflows long, which strtol reports through ERANGE, so it gets the range
  // message and not the other one.
  const Case cases[] = {
      {"0", true, ""},
      {"  42", true, ""},
      {"+7", true, ""},
      {"-32768", true, ""},
      {"32767", true, ""},
      {"32768", false, "Integers must be between -32768 and 32767 inc."},
      {"-32769", false, "Integers must be between -32768 and 32767 inc."},
      {"99999999999999999999999", false, "Integers must be between -32768 and 32767 inc."},
      {"", false, "Not a valid integer "},
      {"-", false, "Not a valid integer -"},
      {"12abc", false, "Not a valid integer 12abc"},
      {"0x10", false, "Not a valid integer 0x10"},
      {"1 2", false, "Not a valid integer 1 2"},
  };
  TAVscreen_state = 'T';  // messages go to standard output
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ::testing::internal::CaptureStdout();
    bool accepted = validate_integer(c.text);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(accepted, c.accepted);
    // An accepted number must print nothing at all; a refused one prints exactly its message
    // behind the text-mode prefix.
    EXPECT_EQ(out, *c.message == '\0' ? "" : std::string("\nUSER:") + c.message);
  }
  // The state is a global that outlives the test. The checks above are EXPECTs, which do not
  // return early, so this line is reached even when a case fails.
  TAVscreen_state = 'U';
}

TEST(Prompts, PanelGrowsAndMovesLeftForLongPrompts) {
  struct Case {
    int prompt_length;
    int width;
    int want_column;  // of the frame's left edge
  };
  // The panel is prompt + width + 4 wide, at least 60 and at most 79, and moves to column 1 when
  // 10 + its width exceeds 80. For {60, 6} that is 70, and 80 still fits; {60, 20} and {90, 10}
  // pass the limit, so the prompt is cut and the panel starts at column 1.
  const Case cases[] = {{10, 6, 10}, {50, 10, 10}, {60, 6, 10}, {60, 20, 1}, {90, 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt_length * 100 + c.width);
    ScriptedKeys script;
    script.type("ok").esc();
    std::string prompt(static_cast<size_t>(c.prompt_length), 'p');
    std::string answer;
    std::string top_left;
    script.on_each_wait([&](HeadlessTerminal& t) {
      // Only the first wait is judged; later ones keep its result.
      if (top_left.empty()) top_left = t.char_at(c.want_column, 10) == U'┌' ? "corner" : "none";
    });
    get_anything("Question", prompt.c_str(), c.width, "", &answer, nullptr);
    EXPECT_EQ(top_left, "corner");
    EXPECT_EQ(answer, "ok");
    EXPECT_FALSE(script.seen("Invisible"));
  }
}

TEST(Prompts, StatusLineComesBackAfterThePrompt) {
  ScriptedKeys script;
  Mdisplay_progress("Reading the modules");
  std::string before = script.row(24);
  script.type("y");
  std::string during;
  // Read while the panel is open, when the bottom row shows the panel's key bar in place of the
  // progress text.
  script.on_each_wait([&](HeadlessTerminal& t) { during = t.row_text(24); });
  EXPECT_TRUE(Mget_yes_or_no("Proceed?"));
  EXPECT_NE(during, before);
  EXPECT_EQ(script.row(24), before);
}

TEST(Prompts, OutsideWindowModeNothingIsAsked) {
  TAVscreen_state = 'T';
  ::testing::internal::CaptureStdout();
  // Starts non-empty to show that a panel that cannot be shown clears the answer: neither the old
  // value nor the initial text "x" comes back.
  std::string answer = "old";
  get_anything("Question", "Prompt", 5, "x", &answer, nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  TAVscreen_state = 'U';
  EXPECT_EQ(answer, "");
  EXPECT_NE(out.find("QX:custom panel outside window mode"), std::string::npos);
}

}  // namespace
}  // namespace qx
