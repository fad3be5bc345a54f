// Card lookup: the card position list with a name index beside it, the
// forward search for head lines, and the lookup sequence of every card shown.
#include "hypertext/card_lookup.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/card_format.h"

namespace qx {

CardPosition* ffilepos = nullptr;
std::string documentation_file_name;

namespace {

uint64_t positions_generation = 0;

/// The name index of ffilepos: open addressing over the entries by the hash
/// of their names, which the entries hold. It remembers the list's first
/// two entries when it was built: entries put at the front since then are
/// taken in by walking to the first of them, found still followed by the
/// second; any other change rebuilds the index. The list of a large
/// document holds some hundred thousand entries, and the first card shown
/// waits for the index.
class PositionIndex {
 public:
  bool valid = false;
  CardPosition* head = nullptr;
  CardPosition* after_head = nullptr;

  void clear() {
    slots_.clear();
    used_ = 0;
  }
  /// Room for that many names without growing on the way.
  void reserve(size_t names) {
    while ((names + 1) * 2 > slots_.size()) grow();
  }
  CardPosition* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = hash_of(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.entry == nullptr) return nullptr;
      if (s.hash == hash && name == s.entry->name) return s.entry;
    }
  }
  /// The entry is the one of its name: in place of one there when replace
  /// is set, else only when the name has none.
  void put(CardPosition* entry, bool replace) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::string_view name = entry->name;
    const uint64_t hash = hash_of(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      if (s.entry == nullptr) {
        s = Slot{hash, entry};
        ++used_;
        return;
      }
      if (s.hash == hash && name == s.entry->name) {
        if (replace) s.entry = entry;
        return;
      }
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    CardPosition* entry = nullptr;
  };
  static uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }
  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
      if (s.entry == nullptr) continue;
      size_t at = s.hash & mask;
      while (bigger[at].entry != nullptr) at = (at + 1) & mask;
      bigger[at] = s;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

PositionIndex& index() {
  static PositionIndex the_index;
  return the_index;
}

/// Offsets of cards of other documents, by document and card name.
std::unordered_map<std::string, std::unordered_map<std::string, int32_t>>& other_positions() {
  static std::unordered_map<std::string, std::unordered_map<std::string, int32_t>> table;
  return table;
}

void rebuild_index() {
  PositionIndex& ix = index();
  ix.clear();
  size_t entries = 0;
  for (CardPosition* c = ffilepos; c != nullptr; c = c->next) ++entries;
  ix.reserve(entries);
  // The first entry of a name in list order is the one used.
  for (CardPosition* c = ffilepos; c != nullptr; c = c->next)
    if (c->name != nullptr) ix.put(c, false);
  ix.head = ffilepos;
  ix.after_head = ffilepos != nullptr ? ffilepos->next : nullptr;
  ix.valid = true;
}

void refresh_index() {
  PositionIndex& ix = index();
  if (ix.valid && ix.head == ffilepos) return;
  if (ix.valid && ix.head != nullptr) {
    std::vector<CardPosition*> fresh;
    bool reached = false;
    for (CardPosition* c = ffilepos; c != nullptr; c = c->next) {
      if (c == ix.head) {
        reached = true;
        break;
      }
      fresh.push_back(c);
    }
    // A list turned round also meets its old first entry, at its end.
    if (reached && ix.head->next == ix.after_head) {
      // From the back, so that the entry nearest the front wins.
      for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
        if ((*it)->name != nullptr) ix.put(*it, true);
      ix.head = ffilepos;
      ix.after_head = ffilepos->next;
      return;
    }
  }
  rebuild_index();
}

CardPosition* find_position(const std::string& name) {
  refresh_index();
  return index().find(name);
}

std::string trimmed_name(const char* name) { return std::string(trim_back_white(name != nullptr ? name : "")); }

/// True when ffilepos is the list that serves the document.
bool list_serves(const char* document) {
  return documentation_file_name.empty() || documentation_file_name == (document != nullptr ? document : "");
}

bool seek_to(FILE* stream, int32_t offset) { return offset >= 0 && std::fseek(stream, offset, SEEK_SET) == 0; }

/// Positions the document from what is remembered for it.
bool position_in(const char* document, FILE* stream, const char* card_name) {
  if (list_serves(document)) return position_file(stream, card_name) != 0;
  auto doc = other_positions().find(document);
  if (doc == other_positions().end()) return false;
  auto card = doc->second.find(trimmed_name(card_name));
  return card != doc->second.end() && seek_to(stream, card->second);
}

void remember_position(const char* document, int32_t offset, const char* card_name) {
  if (list_serves(document))
    add_read_filepos(offset, card_name);
  else
    other_positions()[document][trimmed_name(card_name)] = offset;
}

}  // namespace

int position_file(FILE* document, const char* card_name) {
  CardPosition* entry = find_position(trimmed_name(card_name));
  if (entry == nullptr || !seek_to(document, entry->offset)) return 0;
  return 1;
}

int32_t TAVfind_card(const char* document_name, FILE* document, const char* search_text, std::string* remainder) {
  std::string search(trim_back_white(search_text != nullptr ? search_text : ""));
  remainder->clear();
  if (search == "#" + std::string(kWholeFileCard) + "#") {
    *remainder = kWholeFileRemainder;
    return 1;
  }
  int32_t count = 0;
  DocumentLine line;
  while (read_document_line(document, &line)) {
    if (count < INT32_MAX) ++count;
    if (head_line_matches(line.text, search)) {
      *remainder = line.text.substr(search.size());
      return count;
    }
  }
  Muser("cannot find card %s on file %s", search.c_str(), document_name != nullptr ? document_name : "");
  return 0;
}

void add_read_filepos(int32_t offset, const char* card_name) {
  std::string name = trimmed_name(card_name);
  CardPosition* entry = find_position(name);
  if (entry != nullptr) {
    entry->offset = offset;
    return;
  }
  entry = make_record<CardPosition>();
  entry->offset = offset;
  entry->name = record_copy(name.c_str());
  ffilepos = Mcons(entry, ffilepos);
  ++positions_generation;
  PositionIndex& ix = index();
  ix.put(entry, true);
  ix.head = ffilepos;
  ix.after_head = ffilepos->next;
}

int32_t Mhave_card(const char* document_name, const char* card_name, const char* hint_name) {
  if (document_name == nullptr || card_name == nullptr || !Mfile_exists(document_name)) return -1;
  std::string search = card_search_text(card_name);
  FILE* document = open_read_file(document_name);
  bool positioned = position_in(document_name, document, card_name);
  if (!positioned && hint_name != nullptr) positioned = position_in(document_name, document, hint_name);
  int64_t at = 0;
  if (positioned) {
    long here = std::ftell(document);
    at = here < 0 ? 0 : here;
  }
  int64_t found = -1;
  DocumentLine line;
  while (read_document_line(document, &line)) {
    if (head_line_matches(line.text, search)) {
      found = at;
      break;
    }
    at += line.stored_length;
  }
  finish_input_file(document);
  if (found < 0 || found > INT32_MAX) return -1;
  remember_position(document_name, static_cast<int32_t>(found), card_name);
  return static_cast<int32_t>(found);
}

FILE* open_card(const char* document_name, const char* card_name, std::string* remainder) {
  remainder->clear();
  if (!Mfile_exists(document_name)) {
    try_to_unarchive(document_name);
    if (!Mfile_exists(document_name)) {
      Mserious("HT error - Unable to open %s", document_name != nullptr ? document_name : "");
      return nullptr;
    }
  }
  FILE* document = open_read_file(document_name);
  std::string name = trimmed_name(card_name);
  // The whole-file card is read from the first line on.
  if (!is_whole_file_card(name)) position_in(document_name, document, name.c_str());
  std::string search = card_search_text(name);
  if (TAVfind_card(document_name, document, search.c_str(), remainder) == 0) {
    finish_input_file(document);
    return nullptr;
  }
  *remainder = std::string(trim_front_white(*remainder));
  return document;
}

void index_card_positions() { refresh_index(); }

void card_positions_changed() {
  index().valid = false;
  ++positions_generation;
}

uint64_t card_positions_generation() { return positions_generation; }

void forget_other_card_positions() { other_positions().clear(); }

void forget_card_positions_of(const char* document) { other_positions().erase(document != nullptr ? document : ""); }

void add_printf_filepos(FILE* stream, const char* card_name) {
  int32_t offset = 0;
  if (stream != nullptr) {
    Mprintf(stream, nullptr);
    long at = std::ftell(stream);
    if (at < 0 || at > INT32_MAX) Mfatal("Cannot take the position of card %s in the documentation file", card_name);
    offset = static_cast<int32_t>(at);
  }
  add_filepos_entry(offset, card_name);
}

void add_filepos_entry(int32_t offset, std::string_view card_name) {
  CardPosition* entry = make_record<CardPosition>();
  entry->offset = offset;
  entry->name = record_copy(card_name);
  ffilepos = Mcons(entry, ffilepos);
  ++positions_generation;
}

void free_card_positions() {
  while (ffilepos != nullptr) {
    CardPosition* next = ffilepos->next;
    free_record_copy(ffilepos->name);
    free_record(ffilepos);
    ffilepos = next;
  }
  card_positions_changed();
}

}  // namespace qx
