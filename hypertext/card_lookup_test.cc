#include "hypertext/card_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/testdata/engine_fixture.h"

namespace qx {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

// Three cards as the documentation writer lays them out: an empty line
// before every head line but the first.
constexpr const char kDocument[] =
    "#DOCUMENTATION# HT 2 1 23 80 1 15\n"
    "  #*Alpha*#\n"
    "\n"
    "#Alpha# HT 2 1 23 80 1 15\n"
    "alpha body\n"
    "\n"
    "#Beta# HT 2 1 23 80 1 15 extra words\n"
    "beta body\n"
    "\n"
    "#Alpha# HT 2 1 23 80 3 4\n"
    "second alpha\n";

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    setenv("QXNODELAY", "1", 1);
    testing_support::reset_engine_state();
    write_file("doc.ht", kDocument);
  }
  void TearDown() override {
    testing_support::reset_engine_state();
    TAVscreen_state = 'U';
  }
  static int32_t offset_of(const std::string& bytes, const std::string& text) {
    return static_cast<int32_t>(bytes.find(text));
  }
  TempDir dir_;
};

TEST_F(LookupTest, RemembersPositionsAndCountsTheLinesRead) {
  struct Case {
    const char* what;
    int32_t offset;
    int32_t lines;
  };
  const std::string bytes = kDocument;
  const Case cases[] = {
      {"the head line itself", offset_of(bytes, "#Beta#"), 1},
      {"the empty line before it", offset_of(bytes, "#Beta#") - 1, 2},
      {"the beginning", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::reset_engine_state();
    add_read_filepos(c.offset, "Beta");
    FILE* doc = open_read_file("doc.ht");
    EXPECT_EQ(position_file(doc, "Beta  "), 1);  // trailing blanks do not count
    std::string remainder;
    EXPECT_EQ(TAVfind_card("doc.ht", doc, "#Beta#", &remainder), c.lines);
    EXPECT_EQ(remainder, " HT 2 1 23 80 1 15 extra words");
    finish_input_file(doc);
  }
}

TEST_F(LookupTest, UnknownNamesLeaveThePositionAlone) {
  FILE* doc = open_read_file("doc.ht");
  std::fseek(doc, 5, SEEK_SET);
  EXPECT_EQ(position_file(doc, "Gamma"), 0);
  EXPECT_EQ(std::ftell(doc), 5);
  finish_input_file(doc);
}

TEST_F(LookupTest, SearchFromAPointFindsTheFirstCardOfTheNameAfterIt) {
  const std::string bytes = kDocument;
  FILE* doc = open_read_file("doc.ht");
  std::string remainder;
  EXPECT_EQ(TAVfind_card("doc.ht", doc, "#Alpha#", &remainder), 4);
  EXPECT_EQ(remainder, " HT 2 1 23 80 1 15");
  std::fseek(doc, offset_of(bytes, "#Beta#"), SEEK_SET);
  EXPECT_EQ(TAVfind_card("doc.ht", doc, "#Alpha#", &remainder), 4);
  EXPECT_EQ(remainder, " HT 2 1 23 80 3 4");
  finish_input_file(doc);
}

TEST_F(LookupTest, NamesKeepLeadingBlanksAndAMissingCardIsReported) {
  std::string remainder;
  FILE* doc = open_card("doc.ht", "Alpha   ", &remainder);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(remainder, "HT 2 1 23 80 1 15");  // leading white space removed
  finish_input_file(doc);

  EXPECT_EQ(open_card("doc.ht", " Alpha", &remainder), nullptr);
  EXPECT_STREQ(Mmessage_buffer, "cannot find card # Alpha# on file doc.ht");
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(LookupTest, TheWholeFileCardReadsNothing) {
  FILE* doc = open_read_file("doc.ht");
  std::string remainder;
  EXPECT_EQ(TAVfind_card("doc.ht", doc, "#WHOLEFILE#", &remainder), 1);
  EXPECT_EQ(remainder, " HT 2 1 23 80 -2 -2");
  EXPECT_EQ(std::ftell(doc), 0);
  finish_input_file(doc);
  // Nothing remembered for the name moves the whole file's start.
  add_read_filepos(40, "WHOLEFILE");
  doc = open_card("doc.ht", "WHOLEFILE", &remainder);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(std::ftell(doc), 0);
  finish_input_file(doc);
}

TEST_F(LookupTest, AMissingDocumentIsASeriousMessage) {
  std::string remainder;
  EXPECT_EQ(open_card("absent.ht", "Alpha", &remainder), nullptr);
  EXPECT_STREQ(Mmessage_buffer, "HT error - Unable to open absent.ht");
  EXPECT_EQ(open_file_count(), 0);
}

TEST_F(LookupTest, HaveCardRemembersWhatItFinds) {
  const std::string bytes = kDocument;
  EXPECT_EQ(Mhave_card("doc.ht", "Gamma", nullptr), -1);
  EXPECT_EQ(ffilepos, nullptr);
  EXPECT_EQ(Mhave_card("absent.ht", "Alpha", nullptr), -1);

  int32_t beta = offset_of(bytes, "#Beta#");
  EXPECT_EQ(Mhave_card("doc.ht", "Beta", nullptr), beta);
  ASSERT_NE(ffilepos, nullptr);
  EXPECT_STREQ(ffilepos->name, "Beta");
  EXPECT_EQ(ffilepos->offset, beta);

  // A head line of the same name and length put before the card in place:
  // a reader from the beginning would find that one.
  std::string changed = bytes;
  changed.replace(offset_of(bytes, "alpha body"), 10, "#Beta# new");
  write_file("doc.ht", changed);
  EXPECT_EQ(Mhave_card("doc.ht", "Beta", nullptr), beta);
  EXPECT_EQ(list_count(ffilepos), 1);
}

TEST_F(LookupTest, HaveCardReadsOnFromTheHint) {
  const std::string bytes = kDocument;
  add_read_filepos(offset_of(bytes, "#Beta#"), "Xrefs");
  // From the hint the first Alpha lies behind: the second one is found.
  EXPECT_EQ(Mhave_card("doc.ht", "Alpha", "Xrefs"), offset_of(bytes, "#Alpha# HT 2 1 23 80 3 4"));
  EXPECT_EQ(list_count(ffilepos), 2);
  EXPECT_STREQ(ffilepos->name, "Alpha");
}

TEST_F(LookupTest, OffsetsAreTrueBytesInFilesWithCarriageReturns) {
  std::string crlf = "#One# HT 2 1 23 80 1 15\r\nbody of one\r\n\r\n#Two# HT 2 1 23 80 1 15\r\nbody\r\n";
  write_file("crlf.ht", crlf);
  int32_t two = Mhave_card("crlf.ht", "Two", nullptr);
  EXPECT_EQ(two, static_cast<int32_t>(crlf.find("#Two#")));
  std::string remainder;
  FILE* doc = open_card("crlf.ht", "Two", &remainder);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(remainder, "HT 2 1 23 80 1 15");  // the carriage return is no part of it
  EXPECT_EQ(std::ftell(doc), two + static_cast<long>(std::strlen("#Two# HT 2 1 23 80 1 15\r\n")));
  finish_input_file(doc);
}

TEST_F(LookupTest, PositionsOfTheDocumentationFileServeNoOtherDocument) {
  const std::string bytes = kDocument;
  documentation_file_name = "doc.ht";
  add_read_filepos(offset_of(bytes, "#Beta#"), "Alpha");
  // In the documentation file the entry is used (and the first Alpha lies
  // behind it); another document is searched from its beginning.
  write_file("other.ht", kDocument);
  std::string remainder;
  FILE* doc = open_card("doc.ht", "Alpha", &remainder);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(remainder, "HT 2 1 23 80 3 4");
  finish_input_file(doc);
  doc = open_card("other.ht", "Alpha", &remainder);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(remainder, "HT 2 1 23 80 1 15");
  finish_input_file(doc);
  // What is found in another document is remembered for it alone.
  EXPECT_EQ(Mhave_card("other.ht", "Beta", nullptr), offset_of(bytes, "#Beta#"));
  EXPECT_EQ(list_count(ffilepos), 1);
  EXPECT_EQ(Mhave_card("other.ht", "Beta", nullptr), offset_of(bytes, "#Beta#"));
}

TEST_F(LookupTest, TheIndexFollowsTheListAsTheWriterChangesIt) {
  const std::string bytes = kDocument;
  FILE* doc = open_read_file("doc.ht");
  // The writer's entries go to the front and are found at once.
  add_printf_filepos(nullptr, "DOCUMENTATION");
  EXPECT_EQ(position_file(doc, "DOCUMENTATION"), 1);
  std::fseek(doc, offset_of(bytes, "#Beta#") - 1, SEEK_SET);
  add_printf_filepos(doc, "Beta");
  EXPECT_EQ(position_file(doc, "Beta"), 1);
  EXPECT_EQ(std::ftell(doc), offset_of(bytes, "#Beta#") - 1);
  // Turned round into file order, and released and made anew.
  Mreverse(&ffilepos);
  EXPECT_EQ(position_file(doc, "Beta"), 1);
  free_card_positions();
  card_positions_changed();
  EXPECT_EQ(position_file(doc, "Beta"), 0);
  add_read_filepos(7, "Beta");
  EXPECT_EQ(position_file(doc, "Beta"), 1);
  EXPECT_EQ(std::ftell(doc), 7);
  finish_input_file(doc);
}

/// A large list: the first entry of a name in list order is the one found,
/// when the index is built at the first lookup or beforehand on another
/// thread, and an entry put at the front later takes its name over.
TEST_F(LookupTest, AmongManyCardsTheFirstOfANameInListOrderIsFound) {
  FILE* doc = open_read_file("doc.ht");
  auto found_at = [doc](const char* name) -> long {
    return position_file(doc, name) == 1 ? std::ftell(doc) : -1;
  };
  for (bool beforehand : {false, true}) {
    SCOPED_TRACE(beforehand);
    free_card_positions();
    for (int i = 0; i < 3000; ++i) add_filepos_entry(i, ("card " + std::to_string(i)).c_str());
    add_filepos_entry(9000, "card 5");
    card_positions_changed();
    if (beforehand) std::thread(index_card_positions).join();
    EXPECT_EQ(found_at("card 5"), 9000);
    EXPECT_EQ(found_at("card 0"), 0);
    EXPECT_EQ(found_at("card 2999"), 2999);
    EXPECT_EQ(found_at("card 3000"), -1);
    add_filepos_entry(9500, "card 7");
    EXPECT_EQ(found_at("card 7"), 9500);
    EXPECT_EQ(found_at("card 6"), 6);
  }
  free_card_positions();
  finish_input_file(doc);
}

}  // namespace
}  // namespace qx
