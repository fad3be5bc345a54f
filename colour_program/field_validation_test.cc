/*
 * Checks the validation of typed field values from the text to the record, the shown text, the
 * message and the change notice. The fixture builds a small data screen on a headless terminal,
 * with columns and entries made by each test and pointing into its own sample records. Most tests
 * send a text through validate and compare what it printed and stored. The screen runs in text
 * mode, because the messages are read from captured standard output. The last test goes without
 * the fixture and provokes the faults that end the program.
 */
#include "colour_program/field_validation.h"

#include <gtest/gtest.h>

#include <string>

#include "colour_program/data_screen.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/testing/termination.h"
#include "platform/headless_terminal.h"
#include "screen/window.h"

namespace qx {
namespace {

/// A record with a member of every kind.
struct Sample : TableRecord {
  std::string text;
  char letter = ' ';
  // Both integer sizes are present because the limits of a 'd' field follow from its member: 16
  // bits here, 32 bits in the next one.
  int16_t small = 0;
  int32_t large = 0;
  double decimal = 0;
};

/// A data screen of its own table, in text mode so that messages come out
/// on standard output.
class ValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_headless_terminal();
    // Set before any message can be given; the expected texts rely on messages being printed, not
    // drawn.
    TAVscreen_state = 'T';
    table_.tablename = "Samples";
    application_.name = "samples";
    application_.tables = {&table_};
    // Appends the table's name at each call, so the string shows how often the notice came as well
    // as for which table.
    application_.data_change = [](const char* name) { changes_seen += name; };
    set_data_application(&application_);
    changes_seen.clear();
    make_vwindow();
  }
  /// Fields are drawn into a window of their own.
  void make_vwindow() { vwindow_create(&screen_.data_vwindow, 80, 5); }
  void TearDown() override {
    // The application registered in SetUp is a member of this fixture and dies with it, so the
    // registration must be taken back first.
    set_data_application(nullptr);
    TAVscreen_state = 'U';
  }

  // The defaults describe a column without rules, so a test names only the rule it is about. The
  // length is 10, which is why an accepted empty number shows ten blanks.
  DataColumn* column(char type, const char* format, const char* mask = "-", const char* range = "-",
                     bool nulls_ok = false, bool convert = false, bool unique = false, FieldCheck check = nullptr) {
    return add_a_column(&screen_, unique, nulls_ok, check, convert, type, mask, range, format, 1, 10, false);
  }
  // Picks the member that suits the column, since store_value ends the program on a mismatch. A
  // format ending in "ld" gets the 32-bit member, any other whole number the 16-bit one.
  FieldMember member_for(char type, const char* format, Sample* s) {
    switch (type) {
      case 's': return &s->text;
      case 'c': return &s->letter;
      case 'd': return std::string(format).ends_with("ld") ? FieldMember(&s->large) : FieldMember(&s->small);
      default: return &s->decimal;
    }
  }
  /// Checks the text in a field first showing "old"; returns what came out.
  bool check(DataEntry* entry, const char* text, std::string* out) {
    ::testing::internal::CaptureStdout();
    // Capturing surrounds only this call, so the output holds nothing but the messages of this one
    // validation.
    bool accepted = validate(entry, &screen_, text);
    *out = ::testing::internal::GetCapturedStdout();
    return accepted;
  }

  // Static because the change callback is a lambda without captures and has no fixture object to
  // reach. It outlives each test, so SetUp clears it.
  static std::string changes_seen;
  TableDescriptor table_;
  DataApplication application_;
  DataScreen screen_;
  Sample records_[3];
};
std::string ValidationTest::changes_seen;

// One table row for each rule and edge. A null message means the value must be accepted and shown
// as given; otherwise it must be refused with exactly that text.
TEST_F(ValidationTest, EachRuleAcceptsOrSaysWhy) {
  struct Case {
    const char* what;
    char type;
    const char* format;
    const char* mask;
    const char* range;
    bool nulls_ok;
    bool convert;
    const char* input;
    const char* shown;    // the field's text once accepted
    const char* message;  // the user message of a refusal
  };
  // The limits follow from the formats and members. 70000 is above 32767, the most a 16-bit member
  // holds, but fits with "%ld". For "%5.2f" the positive limit is 100, so 99.99 passes and 100
  // does not; the sign takes one place, so -9.99 passes and -10.5 does not.
  const Case cases[] = {
      {"low end of a range", 'd', "%2d", "-", "-1-15", false, false, "-1", "-1", nullptr},
      {"zero in a range", 'd', "%2d", "-", "-1-15", false, false, "0", " 0", nullptr},
      {"high end of a range", 'd', "%2d", "-", "-1-15", false, false, "15", "15", nullptr},
      {"above a range", 'd', "%2d", "-", "-1-15", false, false, "16", nullptr, "value must satisfy -1-15"},
      {"below a range", 'd', "%2d", "-", "-1-15", false, false, "-2", nullptr, "value must satisfy -1-15"},
      {"second alternative", 'd', "%3d", "-", "1-5,100", false, false, "100", "100", nullptr},
      {"between alternatives", 'd', "%3d", "-", "1-5,100", false, false, "50", nullptr, "value must satisfy 1-5,100"},
      {"two numbers", 'd', "%2d", "-", "-", false, false, "1 2", nullptr, "Fields value 1 2 is not an integer"},
      {"letters for a number", 'd', "%2d", "-", "-", false, false, "4a", nullptr, "Fields value 4a is not an integer"},
      {"blanks around a number", 'd', "%2d", "-", "-", false, false, "  7 ", " 7", nullptr},
      {"beyond 16 bits", 'd', "%d", "-", "-", false, false, "70000", nullptr, "store cant scan 70000 for integer"},
      {"32 bits with ld", 'd', "%ld", "-", "-", false, false, "70000", "70000", nullptr},
      {"beyond 32 bits", 'd', "%ld", "-", "-", false, false, "99999999999", nullptr,
       "store cant scan 99999999999 for long integer"},
      {"decimal that fits", 'f', "%5.2f", "-", "-", false, false, "99.99", "99.99", nullptr},
      {"decimal too wide", 'f', "%5.2f", "-", "-", false, false, "100", nullptr,
       "Value 100 too wide, widest is 100.000000"},
      {"negative that fits", 'f', "%5.2f", "-", "-", false, false, "-9.99", "-9.99", nullptr},
      {"negative too wide", 'f', "%5.2f", "-", "-", false, false, "-10.5", nullptr,
       "Value -10.5 too wide, widest is -10.000000"},
      {"not a decimal", 'f', "%5.2f", "-", "-", false, false, "1.2.3", nullptr,
       "Fields value 1.2.3 is not decimal number"},
      {"decimal range", 'f', "%5.2f", "-", "0.5-1.5", false, false, "2", nullptr, "value must satisfy 0.5-1.5"},
      {"capitals under mask A", 's', "%-10s", "A", "-", false, false, "ABC", "ABC       ", nullptr},
      {"lower case under mask A", 's', "%-10s", "A", "-", false, false, "ABc", nullptr, "c is not one of upper-case"},
      {"words of a mask", 's', "%-10s", "DB", "-", false, false, "12 x", nullptr, "x is not one of digit,blank"},
      {"unknown mask letter", 's', "%-10s", "Dz", "-", false, false, "a", nullptr, "a is not one of digit,UNKNOWN"},
      {"printable mask", 's', "%-10s", "P", "-", false, false, "a b!", "a b!      ", nullptr},
      {"text range", 's', "%-10s", "-", "RED,BLUE", false, false, "BLUE", "BLUE      ", nullptr},
      {"text outside range", 's', "%-10s", "-", "RED,BLUE", false, false, "blue", nullptr,
       "value must satisfy RED,BLUE"},
      {"converted to capitals", 's', "%-10s", "A", "RED,BLUE", false, true, "blue", "BLUE      ", nullptr},
      {"character range", 'c', "%c", "-", "Y,N", false, true, "no", "NO", nullptr},
      {"character outside range", 'c', "%c", "-", "Y,N", false, false, "x", nullptr, "value must satisfy Y,N"},
      {"empty allowed", 'd', "%2d", "D", "1-5", true, false, "   ", "          ", nullptr},
      {"empty refused", 'd', "%2d", "-", "-", false, false, "  ", nullptr, "Enter a value"},
  };
  for (const Case& c : cases) {
    // Adds the description of the case to a failure, as the checks below are the same lines for
    // all cases.
    SCOPED_TRACE(c.what);
    // A new screen for each case, so that the changed flag and the edit text of the previous one
    // cannot decide this one. It has no window yet, hence the call that follows.
    screen_ = DataScreen{};
    make_vwindow();
    records_[0] = Sample{};
    DataColumn* col = column(c.type, c.format, c.mask, c.range, c.nulls_ok, c.convert);
    // The starting text "old" differs from every expected result, so each acceptance must count as
    // a change and each refusal must bring "old" back.
    DataEntry* entry = add_an_entry(&screen_, "old", member_for(c.type, c.format, &records_[0]), &records_[0], 0, col);
    std::string out;
    bool accepted = check(entry, c.input, &out);
    if (c.message == nullptr) {
      EXPECT_TRUE(accepted) << out;
      EXPECT_EQ(out, "");
      EXPECT_EQ(entry->shown, c.shown);
      EXPECT_TRUE(screen_.changed);
    } else {
      EXPECT_FALSE(accepted);
      // In text mode a user message comes out with a line break and "USER:" in front.
      EXPECT_EQ(out, std::string("\nUSER:") + c.message);
      EXPECT_EQ(entry->shown, "old");
      EXPECT_EQ(screen_.edit_text, "old");  // the last accepted value again
      EXPECT_FALSE(screen_.changed);
    }
    vwindow_destroy(&screen_.data_vwindow);
    list_free_records(screen_.columns);
    for (DataEntry* e : screen_.order) free_record(e);
  }
}

// One row with a text, a 32-bit number and a decimal, to compare what the record receives with
// what the field shows.
TEST_F(ValidationTest, StoredValuesReachTheRecordAndChangesAreTold) {
  DataColumn* text = column('s', "%-10s");
  DataColumn* number = column('d', "%4ld");
  DataColumn* decimal = column('f', "%6.2f");
  DataEntry* a = add_an_entry(&screen_, "x", &records_[0].text, &records_[0], 0, text);
  DataEntry* b = add_an_entry(&screen_, "   0", &records_[0].large, &records_[0], 0, number);
  DataEntry* c = add_an_entry(&screen_, "  0.00", &records_[0].decimal, &records_[0], 0, decimal);
  std::string out;
  // The blanks around the word are trimmed before storing, so the record gets "hello".
  ASSERT_TRUE(check(a, " hello ", &out));
  ASSERT_TRUE(check(b, "-123", &out));
  ASSERT_TRUE(check(c, "3.14159", &out));
  EXPECT_EQ(records_[0].text, "hello");
  EXPECT_EQ(records_[0].large, -123);
  // The record keeps the full 3.14159, while "%6.2f" shows it rounded, as two blanks and 3.14.
  EXPECT_DOUBLE_EQ(records_[0].decimal, 3.14159);
  EXPECT_EQ(c->shown, "  3.14");
  // Three accepted changes, so the table's name was told three times.
  EXPECT_EQ(changes_seen, "SamplesSamplesSamples");
  // The same value again changes nothing.
  screen_.changed = false;
  // Formatting -123 again gives the text already shown, so store_value reports no change and the
  // callback stays silent.
  ASSERT_TRUE(check(b, "-123", &out));
  EXPECT_FALSE(screen_.changed);
  EXPECT_EQ(changes_seen, "SamplesSamplesSamples");
  for (DataEntry* e : screen_.order) free_record(e);
  list_free_records(screen_.columns);
}

// Two rows with a unique number and a unique name each. The names in both rows are the placeholder
// "_", which may repeat.
TEST_F(ValidationTest, UniqueColumnsCompareOtherRowsButNotPlaceholders) {
  DataColumn* code = column('d', "%3d", "-", "-", false, false, true);
  DataColumn* name = column('s', "%-5s", "-", "-", true, false, true);
  DataEntry* first = add_an_entry(&screen_, " 10", &records_[0].small, &records_[0], 0, code);
  DataEntry* first_name = add_an_entry(&screen_, "_    ", &records_[0].text, &records_[0], 0, name);
  add_an_entry(&screen_, " 20", &records_[1].small, &records_[1], 1, code);
  add_an_entry(&screen_, "_    ", &records_[1].text, &records_[1], 1, name);
  std::string out;
  // Typed as 020 but equal to the 20 in the other row, because numbers are compared by value. The
  // message quotes the text as typed and tells row index 1 as row 2.
  EXPECT_FALSE(check(first, "020", &out));
  EXPECT_EQ(out, "\nUSER:Duplicate value 020, compare row 2");
  EXPECT_TRUE(check(first, "10", &out));  // its own row is no duplicate
  EXPECT_TRUE(check(first_name, "_", &out)) << out;
  for (DataEntry* e : screen_.order) free_record(e);
  list_free_records(screen_.columns);
}

// The column has both a range of 1-9 and a check function, so the order of the two can be seen.
TEST_F(ValidationTest, TheApplicationsCheckComesLastAndSeesTheEntries) {
  // Static so that the lambda can write it without a capture. It stays null until the check is
  // called for the first time.
  static DataEntry* entries_seen = nullptr;
  FieldCheck no_sevens = [](DataEntry* entries, DataEntry*, const char* value) {
    entries_seen = entries;
    if (std::string(value) != "7") return true;
    Muser("No sevens");
    return false;
  };
  DataEntry* entry =
      add_an_entry(&screen_, " 1", &records_[0].small, &records_[0], 0, column('d', "%2d", "-", "1-9", false, false,
                                                                             false, no_sevens));
  std::string out;
  EXPECT_FALSE(check(entry, "10", &out));  // the range refuses before the check is asked
  EXPECT_EQ(entries_seen, nullptr);
  // 7 lies within 1-9, so here the check itself refuses, and its message is the only one.
  EXPECT_FALSE(check(entry, "7", &out));
  EXPECT_EQ(out, "\nUSER:No sevens");
  EXPECT_EQ(entries_seen, screen_.entries);
  // The refused 7 must not have reached the record, which still holds its first value.
  EXPECT_EQ(records_[0].small, 0);
  EXPECT_TRUE(check(entry, "8", &out));
  EXPECT_EQ(records_[0].small, 8);
  for (DataEntry* e : screen_.order) free_record(e);
  list_free_records(screen_.columns);
}

// Without an entry validate returns at once, before it looks at the text or the screen.
TEST_F(ValidationTest, NoEntryIsAccepted) { EXPECT_TRUE(validate(nullptr, &screen_, "anything")); }

// validate, is_unique and store_value each have their own test for an unknown type, with different
// messages. No window is needed, because the program ends before anything is drawn.
TEST(ValidationFaults, AColumnOfAnUnknownTypeEndsTheProgram) {
  DataScreen screen;
  Sample record;
  DataColumn* column = add_a_column(&screen, false, false, nullptr, false, 'x', "-", "-", "%s", 1, 5, false);
  DataEntry* entry = add_an_entry(&screen, "a", &record.text, &record, 0, column);
  EXPECT_TERMINATES(validate(entry, &screen, "a"), "Termination:Unknown format x");
  // A second unknown letter, to tell the message of is_unique from that of validate.
  column->type = 'q';
  // is_unique looks at the type only when it has a filled field in another row to compare with, so
  // a second row is needed to get there.
  add_an_entry(&screen, "a", &record.text, &record, 1, column);
  EXPECT_TERMINATES(is_unique("a", entry, &screen), "Termination:Unknown type q");
  EXPECT_TERMINATES(store_value(entry, "a"), "Termination:Invalid type");
  for (DataEntry* e : screen.order) free_record(e);
  free_record(column);
}

}  // namespace
}  // namespace qx
