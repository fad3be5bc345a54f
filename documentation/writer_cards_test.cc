// Every card the writer writes reads back through the card format reader:
// heads, kinds, display heads, rows, buttons that lead to cards, key blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "documentation/writer.h"
#include "hypertext/card_format.h"

namespace qx {
namespace {

// Opens stored documentation files from the test data and checks that the card format reader
// understands what they hold. heads_of makes one pass over a file and keeps each card's name, head
// remainder and body offset. The tests then seek to those offsets and read the bodies. One test
// follows the buttons back to the collected heads, and the other compares is_item_card with what a
// card's own lines say it is.
struct Card {
  std::string name;
  std::string remainder;
  long body;
};

std::vector<Card> heads_of(FILE* f) {
  std::vector<Card> cards;
  DocumentLine line;
  std::rewind(f);
  // The offset is taken right after the head line has been read, so body is where the card's first
  // body line starts and a later fseek lands past the head.
  while (read_document_line(f, &line))
    if (auto head = split_head_line(line.text)) cards.push_back({head->name, head->remainder, std::ftell(f)});
  return cards;
}

TEST(WriterCards, EveryWrittenCardReadsBack) {
  const std::string root = QX_SOURCE_DIR;
  for (const char* document : {"/documentation/testdata/small-program.d/kelpixg.ht",
                               "/documentation/testdata/five-modules.d/kelpixg.ht",
                               "/documentation/testdata/six-modules.d/kelpixg.ht",
                               "/tests/cases/document_fixture.d/kelpixg.ht"}) {
    std::string path = root + document;
    SCOPED_TRACE(document);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<Card> cards = heads_of(f);
    ASSERT_GT(cards.size(), 3u);
    EXPECT_EQ(cards.front().name, "DOCUMENTATION");
    EXPECT_EQ(cards.back().name, "Xrefs");
    for (const Card& card : cards) {
      if (card.name == "Xrefs") continue;  // a place finder, never shown
      SCOPED_TRACE(card.name);
      EXPECT_EQ(card_kind_or_fatal(card.name, "kelpixg.ht", card.remainder), CardKind::kDisplay);
      CardParse<DisplayHead> head = parse_display_head(card.remainder);
      ASSERT_TRUE(head.ok()) << head.error;
      EXPECT_EQ(head.value.height, 23);
      EXPECT_EQ(head.value.width, 80);
      std::fseek(f, card.body, SEEK_SET);
      CardSize size = measure_card(f, card.name, false);
      EXPECT_GT(size.height, 0);
      std::vector<CardKey> keys;
      read_card_body(
          f, false, 1, 100000,
          [&](int32_t, std::string_view row) {
            for (const RowPiece& piece : parse_body_row(row, false).pieces) {
              if (!piece.button) continue;
              // A button's text is not compared with card names directly. It is first turned into
              // search text, then matched against each rebuilt head line, Xrefs included.
              std::string search = card_search_text(piece.text);
              bool found = false;
              for (const Card& other : cards)
                found = found || head_line_matches("#" + other.name + "#" + other.remainder, search);
              EXPECT_TRUE(found) << "button without a card: " << piece.text;
            }
          },
          &keys);
      for (const CardKey& key : keys) EXPECT_FALSE(key.label.empty());
    }
    std::fclose(f);
  }
}

TEST(WriterCards, TheJumpNamesTheCardsOfFunctionsMacrosAndModulesOnly) {
  const std::string root = QX_SOURCE_DIR;
  for (const char* document :
       {"/documentation/testdata/small-program.d/kelpixg.ht", "/tests/cases/document_fixture.d/kelpixg.ht"}) {
    SCOPED_TRACE(document);
    FILE* f = std::fopen((root + document).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int items = 0;
    for (const Card& card : heads_of(f)) {
      SCOPED_TRACE(card.name);
      // What the card is, told by its first line or its keys.
      std::fseek(f, card.body, SEEK_SET);
      DocumentLine line;
      bool item = false;
      // The line limit is tested before the read, and the next head line ends the loop, so lines
      // of a following card cannot make this one an item.
      for (int n = 0; n < 400 && read_document_line(f, &line) && !is_head_line(line.text); ++n)
        item = item || line.text.starts_with(" Function type:") || line.text.starts_with(" Macro type:") ||
               line.text == " Not defined in the analysed modules" || line.text == " F5  ShowModule C Cshow_module";
      EXPECT_EQ(is_item_card(card.name), item);
      items += item;
    }
    // Without this, a document in which nothing is recognised would pass, since both sides of the
    // comparison would be false for each card.
    EXPECT_GT(items, 5);
    std::fclose(f);
  }
  // A hierarchy card's name is tested as plain text, without looking for such a card in the two
  // documents.
  EXPECT_FALSE(is_item_card("Hierarchy from main"));
}

}  // namespace
}  // namespace qx
