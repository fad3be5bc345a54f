// Checks of the installed hypertext documents, qxkit.hlp and kelpix.doc, read
// with the card grammar: the cards the programs ask for are display cards,
// every button, file card and key leads to a card that exists, every card
// can be reached, and every row fits the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hypertext/card_format.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The path comes from this source file's own location, two levels up and then into data, so the
// test needs the source tree at run time but does not depend on the working directory.
fs::path data_dir() { return fs::path(__FILE__).parent_path().parent_path() / "data"; }

/// A card as the document holds it: its head, its lines and what they lead to.
struct Card {
  std::string name;
  // A head whose remainder cannot be classified keeps this default, so its body is still read and
  // its further faults are collected as well.
  CardKind kind = CardKind::kDisplay;
  // Kept trimmed and unparsed; targets() parses it as a file card and the last test as a display
  // head, depending on kind.
  std::string remainder;
  int head_line = 0;  // line number in the document, from 1
  std::vector<std::string> lines;
  std::vector<std::string> buttons;  // button names, in reading order
  std::vector<CardKey> keys;
  std::vector<std::string> faults;   // syntax faults, with the fatal texts
};

// The index holds positions and not pointers, because cards is still growing while by_name is
// being filled.
struct Document {
  std::string file;
  std::vector<Card> cards;
  std::unordered_map<std::string, size_t> by_name;  // the first card of a name wins
  std::vector<std::string> faults;

  // Returns nullptr for an unknown name. The pointer leads into cards, so it holds as long as the
  // document is neither changed nor destroyed.
  const Card* find(const std::string& name) const {
    // As the engine looks cards up: trailing white space of a name goes.
    std::string wanted(trim_back_white(name));
    auto it = by_name.find(wanted);
    return it == by_name.end() ? nullptr : &cards[it->second];
  }
};

// Sorts the lines of a display card into buttons and keys. The first BEGIN line switches to key
// definitions, and nothing switches back: from there to the end of the card a non-blank line is
// parsed as a key, and what fails to parse becomes a fault.
void read_body(Card* card) {
  bool in_keys = false;
  for (const std::string& line : card->lines) {
    if (in_keys) {
      if (trim_white(line).empty()) continue;
      // Definitions may be indented, so leading white space goes before parsing.
      CardParse<CardKey> key = parse_key_definition(trim_front_white(line));
      if (key.ok())
        card->keys.push_back(key.value);
      else
        card->faults.push_back(key.error);
      continue;
    }
    switch (classify_body_line(line, false)) {
      case BodyLineKind::kRow:
        // Rows are taken from top to bottom and their pieces in the order parsed; plain text
        // pieces are passed over, since they lead nowhere.
        for (const RowPiece& piece : parse_body_row(line, false).pieces)
          if (piece.button) card->buttons.push_back(piece.text);
        break;
      case BodyLineKind::kComment:
        break;
      case BodyLineKind::kBegin: {
        std::string fault = begin_line_error(line);
        if (!fault.empty()) card->faults.push_back(fault);
        // Set even after a faulty BEGIN line, so that the definitions below it are not mistaken
        // for rows of text.
        in_keys = true;
        break;
      }
      case BodyLineKind::kNextCard:
        // read_document has already split the text at the lines is_head_line accepts, so this
        // reports a line on which the two classifiers disagree.
        card->faults.push_back("a head line inside the body: " + line);
        break;
    }
  }
}

// Reads the whole document in one pass and gathers faults instead of stopping, so that a failing
// test can list them together. Bodies are parsed at the end, when the lines of the cards are
// complete.
Document read_document(const std::string& file) {
  Document doc;
  doc.file = file;
  FILE* stream = std::fopen((data_dir() / file).c_str(), "rb");
  if (stream == nullptr) {
    // A file that cannot be opened yields a document without cards and with one fault, which
    // DocumentsReadWithoutFaults then reports.
    doc.faults.push_back("cannot open " + file);
    return doc;
  }
  DocumentLine line;
  int number = 0;
  while (read_document_line(stream, &line)) {
    ++number;
    if (!is_head_line(line.text)) {
      // Lines before the first head belong to no card and are dropped.
      if (!doc.cards.empty()) doc.cards.back().lines.push_back(line.text);
      continue;
    }
    std::optional<HeadLine> head = split_head_line(line.text);
    if (!head) {
      // The broken head starts no card, so the lines below it are added to the body of the card
      // before it.
      doc.faults.push_back("line " + std::to_string(number) + " has no closing #: " + line.text);
      continue;
    }
    Card card;
    card.name = head->name;
    card.remainder = std::string(trim_white(head->remainder));
    card.head_line = number;
    CardParse<CardKind> kind = classify_remainder(card.name, file, card.remainder);
    if (kind.ok())
      card.kind = kind.value;
    else
      card.faults.push_back(kind.error);
    // The index is taken before the card is appended, when size() is exactly the position it will
    // get. For a repeated name emplace changes nothing and the first card stays the one found; the
    // second is still stored and checked.
    if (!doc.by_name.emplace(card.name, doc.cards.size()).second)
      doc.faults.push_back("card " + card.name + " is there twice");
    doc.cards.push_back(std::move(card));
  }
  std::fclose(stream);
  // Only display cards have rows and key blocks; the lines of other kinds stay unparsed, so those
  // cards have no buttons or keys.
  for (Card& card : doc.cards)
    if (card.kind == CardKind::kDisplay) read_body(&card);
  return doc;
}

/// The documents, read once.
const Document& document(const std::string& file) {
  // A std::map leaves its elements in place when it grows, so a Document reference held by a test
  // stays valid while a link loads another document.
  static std::map<std::string, Document> read;
  auto it = read.find(file);
  if (it == read.end()) it = read.emplace(file, read_document(file)).first;
  return it->second;
}

const char* const kDocuments[] = {"qxkit.hlp", "kelpix.doc"};

/// Where one card leads: the cards of its buttons, of its file card and of
/// its keys' "HT" actions, as (document, card).
std::vector<std::pair<std::string, std::string>> targets(const Document& doc, const Card& card) {
  std::vector<std::pair<std::string, std::string>> out;
  // A button names a card of its own document, whereas file cards and "HT" keys name the document
  // too.
  for (const std::string& button : card.buttons) out.emplace_back(doc.file, button);
  if (card.kind == CardKind::kFile) {
    FileCardTarget target = parse_file_card(card.remainder, card.name);
    out.emplace_back(target.document, target.card);
  }
  for (const CardKey& key : card.keys) {
    KeyAction action = parse_key_action(key.action);
    // Keys that call a program function lead to no card, and invalid actions are left to
    // DocumentsReadWithoutFaults.
    if (action.kind == KeyActionKind::kShowCard) out.emplace_back(action.document, action.card);
  }
  return out;
}

TEST(HelpDocuments, DocumentsReadWithoutFaults) {
  for (const char* file : kDocuments) {
    SCOPED_TRACE(file);
    const Document& doc = document(file);
    // Comparing with an empty list, and not just asking empty(), makes a failure print the fault
    // texts.
    EXPECT_EQ(doc.faults, std::vector<std::string>{});
    EXPECT_FALSE(doc.cards.empty());
    for (const Card& card : doc.cards) {
      SCOPED_TRACE(card.name);
      EXPECT_EQ(card.faults, std::vector<std::string>{});
      EXPECT_NE(card.kind, CardKind::kAction);  // nothing is to be carried out
      for (const CardKey& key : card.keys) {
        SCOPED_TRACE(key.key_name);
        EXPECT_NE(parse_key_action(key.action).kind, KeyActionKind::kInvalid);
      }
    }
  }
}

TEST(HelpDocuments, CardsTheProgramsAskForAreDisplayCards) {
  struct Case {
    const char* file;
    const char* card;
  };
  const Case cases[] = {
      {"qxkit.hlp", "HT Help"},        {"qxkit.hlp", "Pick Help"},
      {"qxkit.hlp", "Custom Data Entry Help"}, {"qxkit.hlp", "HT EDIT Help"},
      {"qxkit.hlp", "Clipboard Help"}, {"qxkit.hlp", "Data Entry Help"},
      {"qxkit.hlp", "HELP Colour Definition"},
      {"kelpix.doc", "KELPIX Documentation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.card);
    const Card* card = document(c.file).find(c.card);
    // Fatal because the next checks dereference the card.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind, CardKind::kDisplay);
    EXPECT_FALSE(card->buttons.empty());  // every help card leads on
  }
}

TEST(HelpDocuments, EveryButtonFileCardAndKeyLeadsToADisplayCard) {
  for (const char* file : kDocuments) {
    const Document& doc = document(file);
    for (const Card& card : doc.cards) {
      // The pair is unpacked into copies, because the hops below overwrite target_file with the
      // document reached so far.
      for (auto [target_file, target_card] : targets(doc, card)) {
        SCOPED_TRACE(std::string(file) + ": " + card.name + " -> " + target_file + ": " + target_card);
        const Card* target = document(target_file).find(target_card);
        // A file card sends the reader on to a card of another document.
        for (int hops = 0; target != nullptr && target->kind == CardKind::kFile && hops < 8; ++hops) {
          // At most eight hops are followed. File cards that lead round in a circle therefore end
          // the loop with target still a file card, and the kind check below fails instead of the
          // test hanging.
          FileCardTarget next = parse_file_card(target->remainder, target->name);
          target_file = next.document;
          target = document(target_file).find(next.card);
        }
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->kind, CardKind::kDisplay);
      }
    }
  }
}

// A breadth-first walk from the start cards, following the links that stay in the document. A card
// that can be reached only by way of another document counts as unreached.
TEST(HelpDocuments, EveryCardCanBeReachedFromTheCardsTheProgramsShow) {
  struct Case {
    const char* file;
    std::vector<const char*> starts;
  };
  const Case cases[] = {
      {"qxkit.hlp",
       {"HT Help", "Pick Help", "Custom Data Entry Help", "HT EDIT Help", "Clipboard Help", "Data Entry Help",
        "HELP Colour Definition"}},
      {"kelpix.doc", {"KELPIX Documentation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Document& doc = document(c.file);
    std::set<std::string> reached;
    std::deque<std::string> to_visit(c.starts.begin(), c.starts.end());
    while (!to_visit.empty()) {
      std::string name = to_visit.front();
      to_visit.pop_front();
      const Card* card = doc.find(name);
      // The card's own name is recorded, since find() trims the one asked for and two spellings
      // may mean one card. A name already in the set is not expanded again, which ends the walk
      // where cards link in circles; missing cards are left to the link test.
      if (card == nullptr || !reached.insert(card->name).second) continue;
      for (const auto& [target_file, target_card] : targets(doc, *card))
        if (target_file == c.file) to_visit.push_back(target_card);
    }
    for (const Card& card : doc.cards) EXPECT_TRUE(reached.count(card.name)) << card.name << " cannot be reached";
  }
}

TEST(HelpDocuments, CardsFillTheScreenAndTheirRowsFitIt) {
  for (const char* file : kDocuments) {
    const Document& doc = document(file);
    for (const Card& card : doc.cards) {
      SCOPED_TRACE(std::string(file) + ": " + card.name);
      if (card.kind != CardKind::kDisplay) continue;
      CardParse<DisplayHead> head = parse_display_head(card.remainder);
      // Fatal because head.value means nothing after a failed parse.
      ASSERT_TRUE(head.ok()) << head.error;
      // Row 2 with height 23 ends at row 24, and column 1 with width 80 ends at column 80.
      EXPECT_EQ(head.value.row, 2);
      EXPECT_EQ(head.value.column, 1);
      EXPECT_EQ(head.value.height, 23);
      EXPECT_EQ(head.value.width, 80);
      EXPECT_GE(head.value.background, 0);
      EXPECT_LE(head.value.background, 15);
      EXPECT_GE(head.value.foreground, 0);
      EXPECT_LE(head.value.foreground, 15);
      // Text in the colour of its background could not be read.
      EXPECT_NE(head.value.background, head.value.foreground);
      CardSizer sizer(card.name, false);
      for (const std::string& line : card.lines) {
        // The first line the sizer declines ends the measuring, so the lines after it are not held
        // to the limits below.
        if (!sizer.add(line)) break;
        EXPECT_LE(line.size(), 78u) << line;
        // The range is printable ASCII: a tab (9) fails at the lower end, and a byte such as 0xE9
        // reads as 233 through unsigned char and fails at the upper.
        for (unsigned char ch : line) EXPECT_TRUE(ch >= 32 && ch <= 126) << line;
      }
      EXPECT_LE(sizer.size().width, 80);
    }
  }
}

}  // namespace
}  // namespace qx
