/*
 * Drives card keys, the key bar, the function registry, action cards and mouse clicks through the
 * engine, with scripted keystrokes and a headless terminal. Tests write small documents, queue the
 * keys that the coming waits will consume, and then call the code under test. The registered
 * functions append to one shared list, calls, which shows what ran, in which order and with which
 * card name. Keys must be queued before the call that waits for them.
 */
#include "hypertext/keys_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/testing/termination.h"
#include "hypertext/panels.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::read_file;
using testing_support::write_file;

// The first card fills its bar up to column 62, which leaves no room for the find and jump
// entries. The blank line inside the key block must be skipped, and the second head line must end
// the block.
constexpr const char kFunctionCard[] =
    "#main    (main.c)# HT 2 1 23 80 1 15\n"
    "int main\n"
    "BEGIN KEYS\n"
    " F5  EditC C Cedit_function\n"
    "\n"
    " F6  ClipLines C Cpick_from_card\n"
    " F7  Hierarchy C Chierarchy\n"
    "#Help me# HT 2 1 23 80 1 15\n"
    "help\n";

/// What the program functions of a test were called with.
std::vector<std::string> calls;
void record_call(const char* card) { calls.emplace_back(card); }
// The prefixes tell in calls which function was reached, since they all record in the same list.
void record_list(const char* card) { calls.push_back(std::string("List:") + card); }
void record_table(const char* table) { calls.push_back(std::string("table:") + table); }
void record_report(const char* report) { calls.push_back(std::string("report:") + report); }

class KeysCardTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The list is global and would otherwise carry over the calls of the test before.
    calls.clear();
    static const CFunctionEntry functions[] = {{"Crecord", record_call}, {"List", record_list}};
    // The count has to match the table above. Registering anew for each test replaces whatever an
    // earlier one installed.
    TAVset_Cfunctions(functions, 2);
  }
  void TearDown() override {
    // These flags are globals that change what a click means, so they are put back even when a
    // test ends early.
    custom_item_help_shown = false;
    custom_pick_list_shown = false;
    EngineTest::TearDown();
  }
};

using KeyBarTest = KeysCardTest;
using ActionsTest = KeysCardTest;

TEST_F(KeyBarTest, EntriesFollowEachOtherFromColumnZero) {
  write_file("doc.ht", kFunctionCard);
  CardRecord* card = prepare_card("doc.ht", "main    (main.c)");
  ASSERT_NE(card, nullptr);
  build_card_key_bar(card);
  std::vector<int> starts;
  std::vector<int> ends;
  for (KeyBarEntry* e = card->key_bar; e != nullptr; e = e->next) {
    starts.push_back(e->start_column);
    ends.push_back(e->end_column);
  }
  // "F5" "EditC" starts at 28 and ends at 28 + 2 + 5 + 1 = 36, so "F6" starts at 37; its 2 + 9
  // characters end at 49 and "F7" starts at 50.
  EXPECT_EQ(starts, (std::vector<int>{0, 11, 19, 28, 37, 50}));
  EXPECT_EQ(ends, (std::vector<int>{10, 18, 27, 36, 49, 62}));
  draw_card_key_bar(card);
  EXPECT_EQ(row(24).substr(0, 61), "EscGoBack  F1Help  F2Print  F5EditC  F6ClipLines  F7Hierarchy");
  EXPECT_EQ(keys().attr(0, 24), attribute_of(Function_keys));
  // "Esc" takes columns 0 to 2, so its label begins at 3; "F7" takes 50 and 51, so its label
  // begins at 52.
  EXPECT_EQ(keys().attr(3, 24), attribute_of(Bottom_line));
  EXPECT_EQ(keys().attr(50, 24), attribute_of(Function_keys));
  EXPECT_EQ(keys().attr(52, 24), attribute_of(Bottom_line));
  free_the_card(card);
  EXPECT_EQ(mouse_key_bar().bar, nullptr);  // a released bar serves no clicks

  CardRecord* help = prepare_card("doc.ht", "Help me");
  ASSERT_NE(help, nullptr);
  build_card_key_bar(help);
  draw_card_key_bar(help);
  EXPECT_EQ(row(24).substr(0, 34), "EscGoBack  F2Print  /Find  jJump  ");
  // Choosing from a card offers no jump.
  build_card_key_bar(help, true);
  draw_card_key_bar(help);
  EXPECT_EQ(row(24).substr(0, 27), "EscGoBack  F2Print  /Find  ");
  free_the_card(help);
}

// The five entries cover columns 0 to 10, 11 to 18, 19 to 27, 28 to 34 and 35 to 41. The cases try
// their edges, the page marks shown and hidden, and a click off the bar.
TEST_F(KeyBarTest, ClicksBecomeTheKeysUnderThem) {
  KeyBarEntry* bar = nullptr;
  add_key_bar_entry(&bar, "Esc", "GoBack");
  add_key_bar_entry(&bar, "F1", "Help");
  add_key_bar_entry(&bar, "F2", "Print");
  add_key_bar_entry(&bar, kFindKeyName, kFindLabel);
  add_key_bar_entry(&bar, kJumpKeyName, kJumpLabel);
  struct Case {
    const char* what;
    int row;
    int column;
    bool page_up;
    bool page_down;
    int character;
    int scan;
  };
  // Character 0 means a key known only by its scan code: 59 is F1, 73 PgUp and 81 PgDn. 26 with 44
  // is Ctrl+Z, the code for a click on nothing listed here.
  const Case cases[] = {
      {"a key name", 24, 0, false, false, 27, 1},
      {"the blank just after a label", 24, 9, false, false, 27, 1},
      {"the end column", 24, 10, false, false, 27, 1},
      {"the next entry", 24, 11, false, false, 0, 59},
      {"the find entry, typed", 24, 28, false, false, '/', 53},
      {"the jump entry, typed", 24, 39, false, false, 'j', 36},
      {"no PgU shown, no entry there", 24, 66, false, false, 26, 44},
      {"PgU shown", 24, 68, true, false, 0, 73},
      {"PgD shown", 24, 70, true, true, 0, 81},
      {"beside PgD", 24, 73, true, true, 26, 44},
      {"the card", 5, 3, true, true, 26, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drawing makes the bar the one clicks are matched against and sets the page marks for this
    // case.
    draw_key_bar(bar, c.page_up, c.page_down);
    TAVmouse_row = c.row;
    TAVmouse_column = c.column;
    TAVstuff_buffer_for_mouse();
    int scan = 0;
    EXPECT_EQ(key_read(&scan), c.character);
    EXPECT_EQ(scan, c.scan);
    // One click must leave exactly one key.
    EXPECT_EQ(key_waiting(nullptr, nullptr), 0);
  }
  // A panel's item-help and pick-list entries, while they are shown.
  draw_key_bar(bar, false, false);
  custom_item_help_shown = true;
  custom_pick_list_shown = true;
  TAVmouse_row = 24;
  // The first and last columns of both entries. Ctrl+H is character 8 and Ctrl+P is 16.
  for (int column : {45, 59, 60, 74}) {
    TAVmouse_column = column;
    TAVstuff_buffer_for_mouse();
    int scan = 0;
    int character = key_read(&scan);
    EXPECT_EQ(character, column < 60 ? 8 : 16) << column;
    EXPECT_EQ(scan, column < 60 ? 35 : 25) << column;
  }
  free_key_bar(bar);
}

TEST_F(KeysCardTest, OnlyTheTenFunctionKeysCanBeDefined) {
  KeyDefinition* key = TAVnew_key("F10", "Last", "C Crecord");
  // 58 + 10, the highest scan code a definition can have.
  EXPECT_EQ(key->scan_code, 68);
  EXPECT_STREQ(key->label, "Last");
  free_key_definitions(key);
  // One number past the range, a key that is no function key, a small letter, and a number below
  // the range.
  for (const char* name : {"F11", "Esc", "f5", "F0"}) {
    SCOPED_TRACE(name);
    EXPECT_TERMINATES(TAVnew_key(name, "Lab", "C x"),
                      std::string("Termination:Invalid key ") + name + ", display Lab, what C x");
  }
}

TEST_F(KeysCardTest, TheRegistryCallsByExactName) {
  EXPECT_EQ(TAVcall_Cfunction("Crecord", "a card"), 1);
  // Neither a difference in case nor a trailing blank is forgiven, so just the first call is
  // recorded.
  EXPECT_EQ(TAVcall_Cfunction("crecord", "a card"), 0);
  EXPECT_EQ(TAVcall_Cfunction("Crecord ", "a card"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"a card"}));
}

TEST_F(KeysCardTest, KeyActionsShowCardsCallFunctionsOrSayWhatIsWrong) {
  write_file("other.ht", "#Pick Help# HT 2 1 23 80 1 15\npicking\n");
  struct Case {
    const char* action;
    const char* message;  // nullptr: no message
    bool shows_card;
  };
  const Case cases[] = {
      {"HT other.ht  Pick Help", nullptr, true},
      {"C  Crecord", nullptr, false},
      {"C Cnope", "TAVdo_function:No C function Cnope,The card", false},
      {"HT other.ht", "TAVdo_function:Invalid what HT other.ht", false},
      {"XY z", "TAVdo_function:Invalid what XY z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    calls.clear();
    // Cleared so that a case without a message cannot pass or fail on the text of the one before.
    Mmessage_buffer[0] = '\0';
    size_t waits = screens().size();
    // A message or a shown card waits for one key, so one is queued for it. The other case queues
    // none, and the check for leftover keys at the end of the pass shows that the expected wait
    // took place.
    if (c.message != nullptr || c.shows_card) keys().esc();
    KeyDefinition* key = TAVnew_key("F5", "Do", c.action);
    do_function_for_key(key, "The card");
    free_key_definitions(key);
    EXPECT_STREQ(Mmessage_buffer, c.message != nullptr ? c.message : "");
    if (c.shows_card) {
      ASSERT_EQ(screens().size(), waits + 1);
      EXPECT_NE(screens().back().find("picking"), std::string::npos);
    }
    EXPECT_EQ(keys().keys_left(), 0u);
  }
  // calls is emptied at the start of each pass and the last action calls nothing. The good
  // function action is therefore run once more below to see the card name it receives.
  EXPECT_EQ(calls, (std::vector<std::string>{}));
  KeyDefinition* key = TAVnew_key("F5", "Do", "C  Crecord");
  do_function_for_key(key, "The card");
  free_key_definitions(key);
  EXPECT_EQ(calls, (std::vector<std::string>{"The card"}));
}

TEST_F(KeysCardTest, ACardsOwnKeyCallsItsFunctionWithTheCardName) {
  write_file("doc.ht", "#Keyed card# HT 2 1 23 80 1 15\ntext\nBEGIN KEYS\n F5 Go C Crecord\n F2 Mine C List\n");
  // Scan codes 63 and 64 are F5 and F6. F5 calls the function, F6 must do nothing, and Esc leaves
  // the card.
  keys().key(0, 63).key(0, 64).esc();
  EXPECT_EQ(tavht("doc.ht", "Keyed card"), 1);
  // F6 is no key of the card; F2 stays the engine's own (no printer prompt
  // was scripted, so it was not pressed).
  EXPECT_EQ(calls, (std::vector<std::string>{"Keyed card"}));
  EXPECT_NE(screens()[0].find("F5Go  F2Mine"), std::string::npos);
}

TEST_F(ActionsTest, ARunOfCommandsRestoresTheScreenOnceBeforeTheMessage) {
  write_file("act.ht",
             "#Top# HT 2 1 23 80 1 15\n #*Run*#\n"
             "#Run# DOIT\n"
             "  BAT echo one > log.txt  \n"
             "\n"
             "BAT echo two >> log.txt\n"
             "MESSAGE Both ran\n");
  // The counters run on from earlier tests, so the checks are made against these starting values.
  int32_t restores = action_screen_restores();
  int suspends = keys().terminal().suspends();
  int32_t restores_at_message = -1;
  int suspends_at_message = -1;
  int32_t threads_at_message = -1;
  keys().on_each_wait([&](HeadlessTerminal& t) {
    // The second recorded screen is the message, after both commands have run. The values are
    // taken at that moment because they may have changed by the time tavht returns.
    if (screens().size() == 2) {
      restores_at_message = action_screen_restores();
      suspends_at_message = t.suspends();
      threads_at_message = thread_length();
    }
  });
  // Enter follows the button, Enter closes the message and Esc leaves the top card.
  keys().enter().enter().esc();
  EXPECT_EQ(tavht("act.ht", "Top"), 1);
  EXPECT_EQ(read_file("log.txt"), "one\ntwo\n");
  // The terminal is given up once for each of the two commands, while the screen is restored once
  // for the pair.
  EXPECT_EQ(suspends_at_message, suspends + 2);
  EXPECT_EQ(restores_at_message, restores + 1);
  // Still one: neither the message nor the return to the card adds a restore.
  EXPECT_EQ(action_screen_restores(), restores + 1);
  EXPECT_NE(screens()[1].find("Both ran"), std::string::npos);
  EXPECT_EQ(threads_at_message, 1);  // action cards are not part of the way
  EXPECT_EQ(ht_thread_list, nullptr);
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(ActionsTest, FunctionsHooksAndMessagesOfActionCards) {
  write_file("act.ht",
             "#Calls# DOIT\n"
             "C Crecord\n"
             "CList\n"
             "C Cnope\n"
             "EDIT table\n"
             "REPORT summary\n");
  // The unknown function, the missing data-edit hook and the missing report hook each show a
  // message that waits for a key.
  keys().enter().enter().enter();  // three messages
  EXPECT_EQ(tavht("act.ht", "Calls"), 1);
  // "CList" reaches List, so the blank after the "C" is optional on an action card. Both functions
  // receive the name of the action card.
  EXPECT_EQ(calls, (std::vector<std::string>{"Calls", "List:Calls"}));
  EXPECT_TRUE(keys().seen("Cannot execute_C_program -Cnope-"));
  EXPECT_TRUE(keys().seen("EDIT:No generated code"));
  // The buffer keeps the last message, so the card went on to its final line after the two
  // failures before it.
  EXPECT_STREQ(Mmessage_buffer, "REPORT:No generated code");

  calls.clear();
  set_data_edit_hook(record_table);
  set_report_hook(record_report);
  // With both hooks installed only the unknown function still shows a message.
  keys().enter();
  EXPECT_EQ(tavht("act.ht", "Calls"), 1);
  // The hooks receive the text after the word as it stands, including the leading blank.
  EXPECT_EQ(calls, (std::vector<std::string>{"Calls", "List:Calls", "table: table", "report: summary"}));
  // Both depths must be back at zero after the failed actions too, or later calls would seem to be
  // nested.
  EXPECT_EQ(ht_nesting_depth, 0);
  EXPECT_EQ(ht_action_depth, 0);
}

}  // namespace
}  // namespace qx
