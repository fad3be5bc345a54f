// The static web site of a card document: reading the cards with the
// engine's card reader, planning the pages, and writing them.
#include "documentation/html_site.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

#include "documentation/html_script.h"
#include "documentation/html_style.h"
#include "documentation/html_text.h"
#include "documentation/site_files.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/stop_signals.h"
#include "hypertext/card_format.h"
#include "screen/colour_table.h"

namespace qx {

namespace {

/// Rows of cards on one page, and lines of a module on one page: enough to
/// read on, little enough to open at once.
constexpr int32_t kRowsPerPage = 2500;
constexpr int32_t kLinesPerModulePage = 5000;

constexpr const char kStyleFile[] = "kelpix.css";
constexpr const char kScriptFile[] = "kelpix.js";
constexpr const char kHierarchyPrefix[] = "Hierarchy from ";

/// The table cards of the documentation file, each on pages of its own.
constexpr const char* kTableCards[] = {"Modules", "Functions", "Macros", "Undefined functions",
                                       "Uncalled functions"};

/// What a name stands for in the search.
enum class NameKind : char { kCard = 'c', kModule = 'm', kFunction = 'f', kMacro = 'd' };

struct Card {
  std::string name;  // as in the head line
  CardKind kind = CardKind::kDisplay;
  std::string remainder;
  int64_t body = 0;  // offset of the line after the head line
  int32_t rows = 0;  // body rows as the card reader numbers them
  DisplayHead head;
  FileCardTarget file_target;  // of a file card
  std::string id;
  int32_t page = -1;  // the page where the card begins
  NameKind name_kind = NameKind::kCard;
  int32_t module = -1;  // the module card that lists a function or macro
  int32_t line = 0;     // its line in that module
  int32_t module_source = -1;  // of a module card: its whole-module pages
};

/// A run of a card's rows on a page.
struct PagePiece {
  int32_t card;
  int32_t first_row;
  int32_t last_row;
};

struct Page {
  std::string file;
  std::string title;
  int32_t number = 1;  // within its group
  int32_t count = 1;
  std::string previous;
  std::string next;
  std::vector<PagePiece> pieces;
};

/// The pages of one module's whole text.
struct ModuleSource {
  int32_t card;
  std::string path;  // the module's file, as the card names it
  std::string base;  // file name of the first page, less ".html"
};

std::string page_file(const std::string& base, int32_t number) {
  return number <= 1 ? base + ".html" : base + "~p" + std::to_string(number) + ".html";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The function's or macro's own name in a qualified name, as the name of
/// its hierarchy card holds it: the first word, before any "(" unless the
/// name stands for calls through a pointer ("*...").
std::string_view record_name(std::string_view card_name) {
  std::string_view name = trim_white(card_name);
  if (!name.empty() && name[0] != '*') name = name.substr(0, name.find('('));
  return trim_white(name.substr(0, name.find_first_of(" \t")));
}

/// The first whole number in a text, or 0.
int32_t first_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  int64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < INT32_MAX) n = n * 10 + (text[i++] - '0');
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

class SiteBuilder {
 public:
  SiteBuilder(std::string document, SiteFiles* files) : document_(std::move(document)), files_(files) {}

  bool build(std::string* error);
  const std::vector<Card>& cards() const { return cards_; }

 private:
  /// A page made apart from the writing, on a helper thread or the main one.
  struct PageText {
    std::string file;
    std::string text;
  };
  struct CardStretch;
  void read_stretch(CardStretch* stretch) const;
  bool read_cards(std::string* error);
  bool card_fault(const std::string& text, std::string* error);
  int32_t find(std::string_view name) const;
  struct Button {
    int32_t target;
    int32_t number;  // the first number after the button on its row
  };
  std::vector<Button> buttons_of(FILE* stream, int32_t card) const;
  void classify(FILE* stream);
  void plan_pages();
  void plan_group(const std::string& base, const std::string& title, const std::vector<int32_t>& cards);
  void plan_sources();
  int32_t link_target(int32_t card) const;
  std::string href(int32_t card, int32_t from_page) const;
  std::string source_href(int32_t module_card, int32_t line) const;

  // Making the pages reads only what the plan holds, so that helper
  // threads may make them while the main thread writes them out.
  void page_head(const std::string& title, std::string* out) const;
  void page_foot(const Page* page, std::string* out) const;
  void make_card_page(int32_t page_index, std::vector<PageText>* out) const;
  void make_piece(FILE* stream, const PagePiece& piece, int32_t page_index, CardColours* last_shown,
                  std::string* out) const;
  void make_row(std::string_view line, int32_t page_index, std::string* out) const;
  void make_keys(int32_t card, const std::vector<CardKey>& keys, int32_t page_index, std::string* out) const;
  void make_source_pages(int32_t source, std::vector<PageText>* out) const;
  void make_search_piece(const std::string& key, const std::vector<int32_t>& members,
                         std::vector<PageText>* out) const;
  void write_pages();

  std::string document_;
  SiteFiles* files_;
  std::vector<Card> cards_;
  std::unordered_map<std::string_view, int32_t> by_name_;  // names in cards_, trailing white space removed
  std::vector<Page> pages_;
  std::vector<ModuleSource> sources_;
  std::vector<int32_t> modules_;  // module cards in the order of the Modules card
  std::unordered_map<int32_t, std::vector<int32_t>> module_cards_;  // the cards each module card lists
  std::vector<int32_t> tables_;   // table cards present, for the header
  UniqueNames files_taken_{true};
  std::vector<bool> placed_;
  std::string header_;  // the header every page shares
};

bool SiteBuilder::card_fault(const std::string& text, std::string* error) {
  *error = text;
  return false;
}

int32_t SiteBuilder::find(std::string_view name) const {
  auto it = by_name_.find(trim_back_white(name));
  return it == by_name_.end() ? -1 : it->second;
}

/// The cards of one stretch of the document, read apart from the others: a
/// stretch begins at a line that begins with "#", where the reading of every
/// card starts afresh.
struct SiteBuilder::CardStretch {
  int64_t begin = 0;
  int64_t end = 0;
  std::vector<Card> cards;
  std::string fault;                // the first fault of the stretch
  std::vector<std::string> traces;  // heads of no kind, for the trace
};

// Every card's head and the size of its body over one stretch of the file,
// with every fault the engine would stop at when showing the card. Runs on
// helper threads: its own stream, no messages.
void SiteBuilder::read_stretch(CardStretch* stretch) const {
  FILE* stream = std::fopen(document_.c_str(), "rb");
  if (stream == nullptr || std::fseek(stream, static_cast<long>(stretch->begin), SEEK_SET) != 0) {
    stretch->fault = document_ + " cannot be read any more";
    if (stream != nullptr) std::fclose(stream);
    return;
  }
  std::vector<Card>& cards = stretch->cards;
  enum class State { kOutside, kRows, kKeys, kOther };
  State state = State::kOutside;
  DocumentLine line;
  int64_t offset = stretch->begin;
  auto fault = [stretch, stream](std::string text) {
    stretch->fault = std::move(text);
    std::fclose(stream);
  };
  while (offset < stretch->end && read_document_line(stream, &line)) {
    offset += line.stored_length;
    std::string_view text = line.text;
    if (state == State::kKeys && !is_head_line(text)) {
      std::string_view key = trim_front_white(text);
      if (key.empty()) continue;
      if (key[0] == '#') {
        state = State::kOutside;  // the block ends; nothing is read up to the next head line
        continue;
      }
      if (key.substr(0, 5) == "BEGIN") {
        std::string text_fault = begin_line_error(key);
        if (!text_fault.empty()) return fault(text_fault);
        continue;
      }
      CardParse<CardKey> parsed = parse_key_definition(key);
      if (!parsed.ok()) return fault(parsed.error);
      continue;
    }
    if (is_head_line(text)) {
      std::optional<HeadLine> head = split_head_line(text);
      if (!head) {
        state = State::kOutside;  // no card carries this line
        continue;
      }
      Card card;
      card.name = head->name;
      card.remainder = head->remainder;
      card.body = offset;
      CardParse<CardKind> kind = classify_remainder(card.name, document_, card.remainder);
      if (!kind.ok()) {
        // A head of no kind, as the mark card after the generated cards,
        // is never shown: it gets no section, and buttons to it stay text.
        stretch->traces.push_back(kind.error);
        state = State::kOutside;
        continue;
      }
      card.kind = kind.value;
      if (card.kind == CardKind::kDisplay) {
        CardParse<DisplayHead> display = parse_display_head(trim_front_white(card.remainder));
        if (!display.ok()) return fault(display.error);
        card.head = display.value;
        state = State::kRows;
      } else {
        if (card.kind == CardKind::kFile) card.file_target = parse_file_card(card.remainder, card.name);
        state = State::kOther;
      }
      cards.push_back(std::move(card));
      continue;
    }
    if (state != State::kRows) continue;
    BodyLineKind kind = classify_body_line(text, false);
    if (kind == BodyLineKind::kBegin) {
      std::string text_fault = begin_line_error(text);
      if (!text_fault.empty()) return fault(text_fault);
      state = State::kKeys;
    } else if (cards.back().rows < INT32_MAX) {
      ++cards.back().rows;
    }
  }
  std::fclose(stream);
}

namespace {

/// Where the document is cut into stretches read apart: about equal parts,
/// each beginning at a line that begins with "#". A document too small to
/// pay for the helpers is one stretch.
int64_t stretch_bytes = 0;

std::vector<int64_t> stretch_starts(const std::string& document) {
  std::vector<int64_t> starts{0};
  struct stat st;
  if (stat(document.c_str(), &st) != 0) return starts;
  const int64_t least = stretch_bytes > 0 ? stretch_bytes : 8 << 20;
  const int64_t size = st.st_size;
  const int64_t parts = std::min<int64_t>(16, size / least);
  if (parts < 2) return starts;
  FILE* stream = std::fopen(document.c_str(), "rb");
  if (stream == nullptr) return starts;
  std::vector<char> block(1 << 16);
  for (int64_t part = 1; part < parts; ++part) {
    // The first "\n#" from a byte before the part's own start.
    int64_t at = std::max(size * part / parts - 1, starts.back());
    int64_t found = -1;
    while (found < 0 && at < size && std::fseek(stream, static_cast<long>(at), SEEK_SET) == 0) {
      size_t got = std::fread(block.data(), 1, block.size(), stream);
      if (got < 2) break;
      std::string_view view(block.data(), got);
      size_t mark = view.find("\n#");
      if (mark != std::string_view::npos) found = at + static_cast<int64_t>(mark) + 1;
      at += static_cast<int64_t>(got) - 1;
    }
    if (found < 0) break;
    if (found > starts.back()) starts.push_back(found);
  }
  std::fclose(stream);
  return starts;
}

}  // namespace

// The stretches read on helper threads, their cards put together in order;
// the first fault in the file is the one said.
bool SiteBuilder::read_cards(std::string* error) {
  std::vector<int64_t> starts = stretch_starts(document_);
  std::vector<CardStretch> stretches(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    stretches[i].begin = starts[i];
    stretches[i].end = i + 1 < starts.size() ? starts[i + 1] : INT64_MAX;
  }
  for_each_piece_apart(stretches.size(), 1, [this, &stretches](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) read_stretch(&stretches[i]);
  });
  for (CardStretch& stretch : stretches) {
    for (const std::string& trace : stretch.traces) Mtrace(0, "site: no section for %s", trace.c_str());
    if (!stretch.fault.empty()) return card_fault(stretch.fault, error);
    for (Card& card : stretch.cards) cards_.push_back(std::move(card));
  }
  // The first card of a name is the one lookup finds.
  by_name_.reserve(cards_.size());
  for (size_t c = 0; c < cards_.size(); ++c) by_name_.emplace(trim_back_white(cards_[c].name), static_cast<int32_t>(c));
  return true;
}

std::vector<SiteBuilder::Button> SiteBuilder::buttons_of(FILE* stream, int32_t card) const {
  std::vector<Button> buttons;
  if (card < 0 || cards_[card].kind != CardKind::kDisplay) return buttons;
  std::fseek(stream, static_cast<long>(cards_[card].body), SEEK_SET);
  read_card_body(
      stream, false, 1, INT32_MAX,
      [&](int32_t, std::string_view line) {
        BodyRow row = parse_body_row(line, false);
        for (size_t i = 0; i < row.pieces.size(); ++i) {
          if (!row.pieces[i].button) continue;
          int32_t number = 0;
          if (i + 1 < row.pieces.size() && !row.pieces[i + 1].button) number = first_number(row.pieces[i + 1].text);
          buttons.push_back(Button{find(row.pieces[i].text), number});
        }
      },
      nullptr);
  return buttons;
}

// What the tables say of each name: modules, functions and macros, and the
// module and line where each function and macro is defined.
void SiteBuilder::classify(FILE* stream) {
  for (const Button& b : buttons_of(stream, find("Modules"))) {
    if (b.target < 0 || cards_[b.target].kind != CardKind::kDisplay) continue;
    if (cards_[b.target].name_kind == NameKind::kModule) continue;
    cards_[b.target].name_kind = NameKind::kModule;
    modules_.push_back(b.target);
  }
  // The buttons of the tables and of every module card, read apart (each
  // piece with a stream of its own), then taken in this order.
  const NameKind table_kinds[] = {NameKind::kFunction, NameKind::kFunction, NameKind::kMacro};
  std::vector<int32_t> read{find("Functions"), find("Undefined functions"), find("Macros")};
  read.insert(read.end(), modules_.begin(), modules_.end());
  std::vector<std::vector<Button>> buttons(read.size());
  constexpr size_t kCardsPerPiece = 64;
  for_each_piece_apart(read.size(), kCardsPerPiece, [this, &read, &buttons](size_t begin, size_t end) {
    FILE* own = std::fopen(document_.c_str(), "rb");
    if (own == nullptr) return;  // the pieces' cards then have no buttons
    for (size_t i = begin; i < end; ++i) buttons[i] = buttons_of(own, read[i]);
    std::fclose(own);
  });
  for (size_t t = 0; t < 3; ++t)
    for (const Button& b : buttons[t])
      if (b.target >= 0 && cards_[b.target].name_kind == NameKind::kCard) cards_[b.target].name_kind = table_kinds[t];
  for (size_t i = 3; i < read.size(); ++i) {
    const int32_t m = read[i];
    for (const Button& b : buttons[i]) {
      if (b.target < 0 || b.target == m) continue;
      Card& c = cards_[b.target];
      if (c.name_kind == NameKind::kModule || c.module >= 0) continue;
      c.module = m;
      c.line = b.number;
      module_cards_[m].push_back(b.target);
      if (c.name_kind == NameKind::kCard) c.name_kind = NameKind::kFunction;
    }
  }
}

void SiteBuilder::plan_group(const std::string& base_wanted, const std::string& title,
                             const std::vector<int32_t>& cards) {
  std::vector<int32_t> todo;
  for (int32_t c : cards)
    if (c >= 0 && !placed_[c]) {
      placed_[c] = true;
      todo.push_back(c);
    }
  if (todo.empty()) return;
  std::string base = files_taken_.take(base_wanted);
  size_t first = pages_.size();
  int32_t rows_on_page = 0;
  auto new_page = [&]() {
    Page page;
    page.number = static_cast<int32_t>(pages_.size() - first) + 1;
    page.file = page_file(base, page.number);
    page.title = title;
    pages_.push_back(std::move(page));
    rows_on_page = 0;
  };
  new_page();
  for (int32_t c : todo) {
    int32_t rows = std::max<int32_t>(cards_[c].rows, 1);
    if (rows_on_page > 0 && rows_on_page + rows > kRowsPerPage) new_page();
    cards_[c].page = static_cast<int32_t>(pages_.size() - 1);
    for (int32_t from = 1; from <= rows; from += kRowsPerPage) {
      if (from > 1) new_page();
      int32_t to = rows - from + 1 > kRowsPerPage ? from + kRowsPerPage - 1 : rows;
      pages_.back().pieces.push_back(PagePiece{c, from, to == rows ? INT32_MAX : to});
      rows_on_page += to - from + 1;
    }
  }
  int32_t count = static_cast<int32_t>(pages_.size() - first);
  for (size_t p = first; p < pages_.size(); ++p) {
    pages_[p].count = count;
    if (p > first) pages_[p].previous = pages_[p - 1].file;
    if (p + 1 < pages_.size()) pages_[p].next = pages_[p + 1].file;
  }
}

void SiteBuilder::plan_sources() {
  for (int32_t m : modules_) {
    std::string path(trim_back_white(cards_[m].name));
    if (!is_regular_file(path) || access(path.c_str(), R_OK) != 0) continue;
    cards_[m].module_source = static_cast<int32_t>(sources_.size());
    sources_.push_back(ModuleSource{m, path, files_taken_.take("s-" + safe_name(path))});
  }
}

void SiteBuilder::plan_pages() {
  files_taken_.take("index");
  placed_.assign(cards_.size(), false);

  // The first card opens the site.
  if (!cards_.empty()) {
    placed_[0] = true;
    Page index;
    index.file = "index.html";
    index.title = cards_[0].name;
    cards_[0].page = 0;
    index.pieces.push_back(PagePiece{0, 1, INT32_MAX});
    pages_.push_back(std::move(index));
  }
  for (const char* table : kTableCards) {
    int32_t t = find(table);
    if (t < 0 || placed_[t]) continue;
    tables_.push_back(t);
    plan_group(lower(safe_name(table)), table, {t});
  }
  for (int32_t m : modules_) {
    std::vector<int32_t> cards{m};
    auto listed = module_cards_.find(m);
    if (listed != module_cards_.end()) cards.insert(cards.end(), listed->second.begin(), listed->second.end());
    plan_group("m-" + safe_name(trim_back_white(cards_[m].name)), cards_[m].name, cards);
  }
  auto group_of = [&](const char* base, const char* title, auto wanted) {
    std::vector<int32_t> cards;
    for (size_t c = 0; c < cards_.size(); ++c)
      if (!placed_[c] && wanted(cards_[c])) cards.push_back(static_cast<int32_t>(c));
    plan_group(base, title, cards);
  };
  group_of("functions-more", "Functions", [](const Card& c) { return c.name_kind == NameKind::kFunction; });
  group_of("macros-more", "Macros", [](const Card& c) { return c.name_kind == NameKind::kMacro; });
  group_of("hierarchies", "Hierarchies",
           [](const Card& c) { return c.name.compare(0, sizeof kHierarchyPrefix - 1, kHierarchyPrefix) == 0; });
  group_of("cards", "Cards", [](const Card&) { return true; });
  plan_sources();

  // Sections are named within their page: a function or macro by its own
  // name, any other card by its whole name.
  for (Page& page : pages_) {
    UniqueNames ids(false);
    for (const PagePiece& piece : page.pieces) {
      if (piece.first_row != 1) continue;
      Card& c = cards_[piece.card];
      bool named_record = c.name_kind == NameKind::kFunction || c.name_kind == NameKind::kMacro;
      c.id = ids.take(safe_name(named_record ? record_name(c.name) : trim_white(c.name)));
    }
  }
}

/// The card a button to this card leads to: itself, or for a file card
/// the card it names in this same document; -1 when the button can only be
/// text (a file card of another document).
int32_t SiteBuilder::link_target(int32_t card) const {
  for (int hops = 0; card >= 0 && hops < 8; ++hops) {
    const Card& c = cards_[card];
    if (c.kind != CardKind::kFile) return card;
    std::string_view other = c.file_target.document;
    std::string_view own = document_;
    auto base_name = [](std::string_view path) {
      size_t slash = path.find_last_of('/');
      return slash == std::string_view::npos ? path : path.substr(slash + 1);
    };
    if (other != own && base_name(other) != base_name(own)) return -1;
    int32_t next = find(c.file_target.card);
    if (next == card) return card;
    card = next;
  }
  return card;
}

std::string SiteBuilder::href(int32_t card, int32_t from_page) const {
  const Card& c = cards_[card];
  std::string h = c.page == from_page ? std::string() : pages_[c.page].file;
  return h + "#" + c.id;
}

std::string SiteBuilder::source_href(int32_t module_card, int32_t line) const {
  const ModuleSource& s = sources_[cards_[module_card].module_source];
  if (line < 1) return page_file(s.base, 1);
  return page_file(s.base, (line - 1) / kLinesPerModulePage + 1) + "#L" + std::to_string(line);
}

void SiteBuilder::page_head(const std::string& title, std::string* out) const {
  std::string& head = *out;
  head +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
  append_html_text(title, &head);
  head += " - ";
  append_html_text(document_, &head);
  head += "</title>\n<link rel=\"stylesheet\" href=\"kelpix.css\">\n</head>\n<body>\n";
  head += header_;
  head += "<main>\n";
}

void SiteBuilder::page_foot(const Page* page, std::string* out) const {
  std::string& foot = *out;
  foot += "</main>\n";
  if (page != nullptr && (!page->previous.empty() || !page->next.empty())) {
    foot += "<nav>Page " + std::to_string(page->number) + " of " + std::to_string(page->count) + " ";
    if (!page->previous.empty()) foot += "<a href=\"" + page->previous + "\" rel=\"prev\">previous</a>";
    if (!page->next.empty()) foot += "<a href=\"" + page->next + "\" rel=\"next\">next</a>";
    foot += "</nav>\n";
  }
  foot += "<script src=\"kelpix.js\"></script>\n</body>\n</html>\n";
}

void SiteBuilder::make_row(std::string_view line, int32_t page_index, std::string* out) const {
  BodyRow row = parse_body_row(line, false);
  out->append(static_cast<size_t>(row.column), ' ');
  for (const RowPiece& piece : row.pieces) {
    if (!piece.button) {
      append_html_text(piece.text, out);
      continue;
    }
    int32_t target = link_target(find(piece.text));
    if (target < 0) {
      append_html_text(piece.text, out);
      continue;
    }
    *out += "<a href=\"";
    *out += href(target, page_index);
    *out += "\">";
    append_html_text(piece.text, out);
    *out += "</a>";
  }
}

// Keys that mean something on the web become links; the others are named
// in a short note as keys of the terminal browser.
void SiteBuilder::make_keys(int32_t card_index, const std::vector<CardKey>& keys, int32_t page_index,
                            std::string* out) const {
  const Card& card = cards_[card_index];
  std::string links;
  std::string terminal;
  for (const CardKey& key : keys) {
    KeyAction action = parse_key_action(key.action);
    std::string link;
    if (action.kind == KeyActionKind::kCallFunction && action.function == "Cshow_module") {
      if (card.module_source >= 0) link = source_href(card_index, 0);
    } else if (action.kind == KeyActionKind::kCallFunction && action.function == "Chierarchy") {
      int32_t h = find(kHierarchyPrefix + std::string(record_name(card.name)));
      if (h >= 0) link = href(h, page_index);
    } else if (action.kind == KeyActionKind::kShowCard) {
      int32_t target = find(action.card);
      if (target >= 0 && (action.document == document_)) target = link_target(target);
      else target = -1;
      if (target >= 0) link = href(target, page_index);
    }
    std::string label;
    append_html_text(key.label, &label);
    if (!link.empty()) {
      links += "<a href=\"" + link + "\">" + label + "</a> ";
    } else {
      terminal += " <kbd>";
      append_html_text(key.key_name, &terminal);
      terminal += "</kbd> " + label;
    }
  }
  if (links.empty() && terminal.empty()) return;
  *out += "<p class=\"keys\">" + links;
  if (!terminal.empty()) *out += "Keys of the terminal browser:" + terminal;
  *out += "</p>\n";
}

void SiteBuilder::make_piece(FILE* stream, const PagePiece& piece, int32_t page_index, CardColours* last_shown,
                            std::string* page) const {
  const Card& card = cards_[piece.card];
  bool first = piece.first_row == 1;
  std::string& out = *page;
  CardColours colours = *last_shown;
  if (card.kind == CardKind::kDisplay) colours = choose_card_colours(card.head, *last_shown, true);
  *last_shown = colours;
  out += "<section class=\"card f" + std::to_string(colours.foreground) + " b" +
         std::to_string(colours.background) + "\"";
  if (first) out += " id=\"" + card.id + "\"";
  out += "><h2>";
  append_html_text(card.name, &out);
  if (!first) out += " (continued)";
  out += "</h2>\n";
  if (first && card.module >= 0 && cards_[card.module].module_source >= 0 && card.line > 0) {
    out += "<p class=\"keys\"><a href=\"" + source_href(card.module, card.line) + "\">";
    append_html_text(trim_back_white(cards_[card.module].name), &out);
    out += ", line " + std::to_string(card.line) + "</a></p>\n";
  }
  if (card.kind == CardKind::kAction) {
    out += "<p class=\"keys\">An action card: the terminal browser carries out its actions.</p>\n";
  } else if (card.kind == CardKind::kFile) {
    int32_t target = link_target(piece.card);
    out += "<p class=\"keys\">";
    if (target >= 0) {
      out += "Shows <a href=\"" + href(target, page_index) + "\">";
      append_html_text(cards_[target].name, &out);
      out += "</a>";
    } else {
      out += "Shows the card ";
      append_html_text(card.file_target.card, &out);
      out += " of ";
      append_html_text(card.file_target.document, &out);
      out += ", a document this site does not hold.";
    }
    out += "</p>\n";
  } else {
    out += "<pre>\n";  // a line break right after the tag is no row
    std::vector<CardKey> keys;
    int32_t blank_rows = 0;  // held back until text follows them
    bool any = false;
    std::fseek(stream, static_cast<long>(card.body), SEEK_SET);
    read_card_body(
        stream, false, piece.first_row, piece.last_row,
        [&](int32_t, std::string_view line) {
          if (trim_back_white(line).empty()) {
            ++blank_rows;
            return;
          }
          if (any) out += '\n';
          out.append(static_cast<size_t>(blank_rows), '\n');
          blank_rows = 0;
          any = true;
          make_row(line, page_index, &out);
        },
        piece.last_row == INT32_MAX ? &keys : nullptr);
    out += "</pre>\n";
    make_keys(piece.card, keys, page_index, &out);
  }
  out += "</section>\n";
}

CardColours generated_report_colours() {
  return CardColours{colour_table[Generated_reports].foreground, colour_table[Generated_reports].background};
}

// Helpers read with streams of their own: the file registry belongs to the
// main thread.
void SiteBuilder::make_card_page(int32_t page_index, std::vector<PageText>* out) const {
  const Page& page = pages_[page_index];
  PageText text{page.file, std::string()};
  page_head(page.title, &text.text);
  FILE* stream = std::fopen(document_.c_str(), "rb");
  CardColours last_shown = generated_report_colours();
  for (const PagePiece& piece : page.pieces) {
    if (stream == nullptr) {
      text.text += "<p>The document cannot be read any more.</p>\n";
      break;
    }
    make_piece(stream, piece, page_index, &last_shown, &text.text);
  }
  if (stream != nullptr) std::fclose(stream);
  page_foot(&page, &text.text);
  out->push_back(std::move(text));
}

// A module's text on pages of numbered lines, every line a link to itself.
void SiteBuilder::make_source_pages(int32_t source_index, std::vector<PageText>* out) const {
  const ModuleSource& source = sources_[source_index];
  const std::string title(trim_back_white(cards_[source.card].name));
  CardColours colours = generated_report_colours();
  std::string section = "<section class=\"card f" + std::to_string(colours.foreground) + " b" +
                        std::to_string(colours.background) + "\"><h2>";
  append_html_text(title, &section);
  int32_t number = 0;
  auto begin_page = [&]() {
    ++number;
    out->push_back(PageText{page_file(source.base, number), std::string()});
    std::string& text = out->back().text;
    page_head(title, &text);
    text += section;
    if (number > 1) text += " (continued)";
    text += "</h2>\n<pre class=\"src\" style=\"counter-reset:line " +
            std::to_string((number - 1) * kLinesPerModulePage) + "\">\n";
  };
  auto end_page = [&](bool more) {
    std::string& text = out->back().text;
    text += "</pre>\n</section>\n";
    Page nav;
    nav.number = number;
    nav.count = number + (more ? 1 : 0);
    if (number > 1) nav.previous = page_file(source.base, number - 1);
    if (more) nav.next = page_file(source.base, number + 1);
    page_foot(&nav, &text);
  };
  begin_page();
  FILE* stream = std::fopen(source.path.c_str(), "rb");
  if (stream == nullptr) {
    out->back().text += "The module cannot be read.\n";
  } else {
    char number_text[64];
    read_card_body(
        stream, true, 1, INT32_MAX,
        [&](int32_t row, std::string_view line) {
          if (row > 1 && (row - 1) % kLinesPerModulePage == 0) {
            end_page(true);
            begin_page();
          }
          std::string& text = out->back().text;
          std::snprintf(number_text, sizeof number_text, "<a id=L%d href=#L%d></a>", row, row);
          text += number_text;
          append_html_text(line, &text);
          text += '\n';
        },
        nullptr);
    std::fclose(stream);
  }
  end_page(false);
}

// The pages are made in order, by helper threads a little ahead of the
// main thread, which writes each out as its turn comes.
void SiteBuilder::write_pages() {
  // The name index in pieces by first character.
  std::map<std::string, std::vector<int32_t>> pieces;
  for (size_t c = 0; c < cards_.size(); ++c)
    if (cards_[c].page >= 0) pieces[search_piece_key(trim_white(cards_[c].name))].push_back(static_cast<int32_t>(c));
  std::vector<const std::pair<const std::string, std::vector<int32_t>>*> piece_list;
  std::vector<std::string> keys;
  for (const auto& piece : pieces) {
    piece_list.push_back(&piece);
    keys.push_back(piece.first);
  }

  size_t jobs = pages_.size() + sources_.size() + piece_list.size();
  // Whoever makes a job's pages writes them, each a file of its own; the
  // main thread records them in order.
  struct Made {
    std::string file;
    int64_t bytes;
    std::string failure;
    bool kept;
  };
  std::vector<std::vector<Made>> made(jobs);
  auto make = [&](size_t job) {
    std::vector<PageText> pages;
    const size_t source = job - std::min(job, pages_.size());
    if (job < pages_.size())
      make_card_page(static_cast<int32_t>(job), &pages);
    else if (source < sources_.size())
      make_source_pages(static_cast<int32_t>(source), &pages);
    else
      make_search_piece(piece_list[source - sources_.size()]->first, piece_list[source - sources_.size()]->second,
                        &pages);
    for (const PageText& page : pages) {
      bool kept = false;
      std::string failure = files_->write_apart(page.file, page.text, &kept);
      made[job].push_back(Made{page.file, static_cast<int64_t>(page.text.size()), std::move(failure), kept});
    }
  };
  constexpr size_t kAhead = 32;
  constexpr unsigned kMostHelpers = 7;
  OrderedWork helpers(jobs, kAhead, kMostHelpers, make);
  for (size_t job = 0; job < jobs; ++job) {
    act_on_stop_signal();
    if (helpers.main_does(job)) make(job);
    for (const Made& page : made[job]) files_->add_written(page.file, page.bytes, page.failure, page.kept);
    made[job] = std::vector<Made>();
    helpers.done_with(job);
  }
  if (pages_.empty()) {
    std::string text;
    page_head(document_, &text);
    text += "<p>The document holds no cards.</p>\n";
    page_foot(nullptr, &text);
    files_->begin("index.html");
    files_->write(text);
  }
  files_->begin(kScriptFile);
  files_->write(site_search_script(keys));
}

/// A name as the search shows it: the padding of qualified names closed up.
std::string search_name(std::string_view name) {
  std::string shown;
  bool blank = false;
  for (char c : trim_white(name)) {
    bool white = c == ' ' || c == '\t';
    if (white) {
      blank = true;
      continue;
    }
    if (blank && c != ')') shown += ' ';
    blank = false;
    shown += c;
  }
  return shown;
}

// One piece of the name index: the names of one first character, sorted,
// each with its page and section.
void SiteBuilder::make_search_piece(const std::string& key, const std::vector<int32_t>& members,
                                    std::vector<PageText>* out) const {
  std::vector<std::pair<std::string, int32_t>> sorted;
  sorted.reserve(members.size());
  for (int32_t c : members) sorted.emplace_back(search_name(cards_[c].name), c);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    int order = strcasecmp(a.first.c_str(), b.first.c_str());
    return order != 0 ? order < 0 : a.second < b.second;
  });
  std::unordered_map<int32_t, int32_t> page_numbers;
  std::string page_list;
  std::string entries;
  for (const auto& [name, c] : sorted) {
    const Card& card = cards_[c];
    auto [it, added] = page_numbers.emplace(card.page, static_cast<int32_t>(page_numbers.size()));
    if (added) {
      if (!page_list.empty()) page_list += ',';
      append_script_string(pages_[card.page].file, &page_list);
    }
    if (!entries.empty()) entries += ",\n";
    entries += '[';
    append_script_string(name, &entries);
    entries += ",\"";
    entries += static_cast<char>(card.name_kind);
    entries += "\"," + std::to_string(it->second) + ",";
    append_script_string(card.id, &entries);
    entries += ']';
  }
  PageText piece{search_piece_file(key), "kelpixIndex("};
  append_script_string(key, &piece.text);
  piece.text += ",[" + page_list + "],[\n" + entries + "]);\n";
  out->push_back(std::move(piece));
}

bool SiteBuilder::build(std::string* error) {
  FILE* stream = open_read_file(document_.c_str());
  bool ok = read_cards(error);
  if (ok) {
    classify(stream);
    plan_pages();
    header_ = "<header><a href=\"index.html\">";
    append_html_text(cards_.empty() ? std::string("DOCUMENTATION") : cards_[0].name, &header_);
    header_ += "</a>";
    for (int32_t t : tables_) {
      header_ += "<a href=\"" + href(t, -1) + "\">";
      append_html_text(cards_[t].name, &header_);
      header_ += "</a>";
    }
    header_ +=
        "<input id=\"kelpix~q\" type=\"search\" placeholder=\"Search functions, macros, modules\" "
        "autocomplete=\"off\" aria-label=\"Search names\"><ol id=\"kelpix~r\"></ol></header>\n";
  }
  finish_input_file(stream);
  if (!ok) return false;
  write_pages();
  files_->begin(kStyleFile);
  files_->write(site_style_sheet(colour_table));
  files_->end();
  return true;
}

}  // namespace

void set_site_stretch_bytes(int64_t bytes) { stretch_bytes = bytes; }

bool write_html_site(const std::string& document, const std::string& folder, SiteSummary* summary,
                     std::string* error) {
  SiteFiles files;
  if (!files.open(folder, error)) return false;
  SiteBuilder builder(document, &files);
  if (!builder.build(error)) {
    files.abandon();
    return false;
  }
  if (!files.commit(error)) return false;
  *summary = SiteSummary{};
  summary->cards = static_cast<int32_t>(builder.cards().size());
  for (const SiteFiles::Written& file : files.written()) {
    ++summary->files;
    summary->bytes += file.bytes;
    if (file.name.size() > 5 && file.name.compare(file.name.size() - 5, 5, ".html") == 0) {
      ++summary->pages;
      if (file.bytes > summary->largest_page_bytes) {
        summary->largest_page_bytes = file.bytes;
        summary->largest_page = file.name;
      }
    }
  }
  return true;
}

void export_documentation_site(const char* document, const char* folder) {
  Mdisplay_progress("Writing the web site into %s", folder);
  SiteSummary summary;
  std::string error;
  if (!write_html_site(document, folder, &summary, &error)) {
    Mserious("Web site not written: %s", error.c_str());
    return;
  }
  Mtrace(0, "site %s: %d cards, %d pages, %lld bytes, largest page %s (%lld bytes)", folder, summary.cards,
         summary.pages, static_cast<long long>(summary.bytes), summary.largest_page.c_str(),
         static_cast<long long>(summary.largest_page_bytes));
  Mdisplay_progress("Web site in %s: open %s/index.html", folder, folder);
}

}  // namespace qx
