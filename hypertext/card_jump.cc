// Jumping to a card by name: the name index of a document, the matches in
// three groups, the list card written to a scratch document of its own, and
// the replay of the line editor met where the jump stands for a parent card.
#include "hypertext/card_jump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "hypertext/navigation.h"
#include "hypertext/prompts.h"

namespace qx {

namespace {

constexpr const char* kJumpQuestion = "Jump to a card by its name";
constexpr const char* kJumpPrompt = "Name:";
constexpr int kJumpWidth = 40;
constexpr const char* kJumpNothing = "No card is named like \"%s\"";
constexpr const char* kJumpUnwritten = "Cannot write the list of cards named like \"%s\": %s";
constexpr const char* kListCardPrefix = "Jump to ";
constexpr size_t kFileColumnWidth = 40;  // longer files push their row on

JumpCardFilter card_filter = nullptr;

/// The names of one document's cards in its order, with their keys. A name
/// written twice is kept twice here and counted once in a match.
struct NameIndex {
  // Names of the card position list, which lives while its generation
  // stays the same; or names kept in `read`.
  std::vector<std::string_view> cards;
  std::vector<uint32_t> key_lengths;
  std::deque<std::string> read;
  // What the index was made from: the position list's generation, or the
  // file's size and time.
  uint64_t generation = 0;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  bool made = false;
};

NameIndex& position_index() {
  static NameIndex the_index;
  return the_index;
}

std::unordered_map<std::string, NameIndex>& read_indexes() {
  static std::unordered_map<std::string, NameIndex> table;
  return table;
}

void add_name(NameIndex* ix, std::string_view card) {
  ix->cards.push_back(card);
  ix->key_lengths.push_back(static_cast<uint32_t>(jump_key_of(card).size()));
}

/// The card position list changes only as cards are written or found; the
/// index follows it by its generation.
const NameIndex& index_of_positions() {
  NameIndex& ix = position_index();
  if (ix.made && ix.generation == card_positions_generation()) return ix;
  ix = NameIndex{};
  for (const CardPosition* c = ffilepos; c != nullptr; c = c->next) {
    if (c->name == nullptr || c->name[0] == '\0') continue;
    std::string_view name = c->name;
    if (card_filter == nullptr || card_filter(name)) add_name(&ix, name);
  }
  ix.generation = card_positions_generation();
  ix.made = true;
  return ix;
}

/// Another document's display cards, from its head lines.
const NameIndex& index_by_reading(const std::string& document) {
  static const NameIndex kNone;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(document, error);
  if (error || !Mfile_exists(document.c_str())) return kNone;
  std::filesystem::file_time_type time = std::filesystem::last_write_time(document, error);
  if (error) return kNone;
  NameIndex& ix = read_indexes()[document];
  if (ix.made && ix.size == size && ix.time == time) return ix;
  ix = NameIndex{};
  FILE* in = open_read_file(document.c_str());
  DocumentLine line;
  while (read_document_line(in, &line)) {
    if (!is_head_line(line.text)) continue;
    std::optional<HeadLine> head = split_head_line(line.text);
    if (!head || head->name.empty()) continue;
    CardParse<CardKind> kind = classify_remainder(head->name, document, trim_white(head->remainder));
    if (!kind.ok() || kind.value != CardKind::kDisplay) continue;
    // A lookup takes trailing blanks off the name it is given, so a head
    // line with them is never found.
    if (trim_back_white(head->name).size() != head->name.size()) continue;
    ix.read.push_back(std::move(head->name));
    add_name(&ix, ix.read.back());
  }
  finish_input_file(in);
  ix.size = size;
  ix.time = time;
  ix.made = true;
  return ix;
}

const NameIndex& index_for(const char* document) {
  if (!documentation_file_name.empty() && documentation_file_name == document) return index_of_positions();
  return index_by_reading(document);
}

/// The scratch documents of lists being shown. A run that ends while one is
/// on the screen (Ctrl+C, a fatal error) leaves through exit, which removes
/// them.
struct ScratchDocuments {
  std::vector<std::string> names;
  ~ScratchDocuments() {
    for (const std::string& name : names) unlink(name.c_str());
  }
};

ScratchDocuments& scratch_documents() {
  static ScratchDocuments the_documents;
  return the_documents;
}

/// A document of the list card alone, under a name no other file has; false
/// with the reason when it cannot be written.
bool write_scratch_document(const std::string& text, std::string* name, std::string* reason) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/qxjump-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *reason = std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      unlink(pattern.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    *reason = std::strerror(errno);
    unlink(pattern.c_str());
    return false;
  }
  *name = pattern;
  scratch_documents().names.push_back(pattern);
  return true;
}

void remove_scratch_document(const std::string& name) {
  unlink(name.c_str());
  forget_card_positions_of(name.c_str());
  std::vector<std::string>& names = scratch_documents().names;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

/// Once a card the jump showed has been left: true when the line editor's
/// replay asks for that card again. The jump stands where the card's parent
/// would: the replay's follow into the parent is taken here, and when the
/// replay was also to leave the parent, its follow back into the card as
/// well.
bool replay_asks_again() {
  if (replay_index == 1 && replay_slots[1] == 2) {
    replay_index = 0;
    return true;
  }
  if (replay_index == 2 && replay_slots[2] == 1 && replay_slots[1] == 2) {
    replay_index = -1;
    reenter_name = Mfree_copy(reenter_name);
    return true;
  }
  return false;
}

void show_list(const std::string& scratch, const std::string& card, const char* document) {
  do {
    CardRecord* list = new_card(scratch.c_str(), card.c_str());
    list->button_document = Mcopyof(document);
    list->own_colours = true;
    TAVshow_ht(list, 0, nullptr);
  } while (replay_asks_again());
}

}  // namespace

void set_jump_card_filter(JumpCardFilter filter) {
  card_filter = filter;
  position_index().made = false;
}

std::string_view jump_key_of(std::string_view card_name) {
  // name, blanks, "(", file, blanks, ")": the name is a C name, or one
  // with "*" before it for calls through a pointer.
  size_t end = card_name.find_first_of(" (");
  if (end == 0 || end == std::string_view::npos || card_name.back() != ')') return card_name;
  size_t open = card_name.find_first_not_of(' ', end);
  if (open == std::string_view::npos || card_name[open] != '(') return card_name;
  std::string_view name = card_name.substr(0, end);
  if (name.find_first_of("/.") != std::string_view::npos) return card_name;
  return name;
}

namespace {

/// The file of a qualified name, without the blanks it is padded with;
/// empty for any other card name.
std::string_view file_of(std::string_view card_name) {
  const size_t key = jump_key_of(card_name).size();
  if (key == card_name.size()) return {};
  std::string_view inside = card_name.substr(key);
  inside = inside.substr(inside.find('(') + 1);
  inside.remove_suffix(1);
  return trim_white(inside);
}

}  // namespace

JumpMatches find_jump_matches(const char* document, std::string_view text, int most) {
  JumpMatches result;
  // No card name holds "#".
  if (text.empty() || text.find('#') != std::string_view::npos || document == nullptr) return result;
  const NameIndex& ix = index_for(document);
  std::vector<uint32_t> exact, prefix, inside;
  for (size_t i = 0; i < ix.cards.size(); ++i) {
    std::string_view key = ix.cards[i].substr(0, ix.key_lengths[i]);
    if (key.size() < text.size()) continue;
    if (key.compare(0, text.size(), text) == 0)
      (key.size() == text.size() ? exact : prefix).push_back(static_cast<uint32_t>(i));
    else if (key.find(text, 1) != std::string_view::npos)
      inside.push_back(static_cast<uint32_t>(i));
  }
  // A name written twice names one card, counted where it comes first.
  std::unordered_set<std::string_view> seen;
  seen.reserve(exact.size() + prefix.size() + inside.size());
  for (const std::vector<uint32_t>* group : {&exact, &prefix, &inside}) {
    for (uint32_t i : *group) {
      if (!seen.insert(ix.cards[i]).second) continue;
      ++result.total;
      if (group != &inside) ++result.leading;
      if (static_cast<int>(result.cards.size()) < most) result.cards.emplace_back(ix.cards[i]);
    }
  }
  return result;
}

std::string jump_list_text(const std::string& card_name, std::string_view text, const JumpMatches& matches,
                           int background, int foreground) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::string out = "#" + card_name + "# HT 2 1 23 80 " + std::to_string(background) + " " +
                    std::to_string(foreground) + "\n";
  const int64_t listed = static_cast<int64_t>(matches.cards.size());
  out += " " + std::to_string(matches.total) + " cards are named like " + quoted;
  out += "\n";
  if (listed < matches.total) out += " The first " + std::to_string(listed) + " are listed; a longer name lists fewer.\n";
  // Qualified names are padded far to the right in a large program: their
  // files stand in a column before them, so that the user sees which is which.
  std::vector<std::string_view> files;
  size_t file_width = 0;
  for (const std::string& card : matches.cards) {
    files.push_back(file_of(card));
    file_width = std::max(file_width, std::min(files.back().size(), kFileColumnWidth));
  }
  for (int64_t i = 0; i < listed; ++i) {
    if (i == 0 || i == matches.leading) {
      const bool leading = i < matches.leading;
      const int64_t in_group = leading ? matches.leading : matches.total - matches.leading;
      out += "\n " + std::string(leading ? "Beginning with " : "Holding ") + quoted + " (" +
             std::to_string(in_group) + "):\n";
    }
    const std::string_view file = files[static_cast<size_t>(i)];
    out += "   ";
    if (file_width > 0) {
      out += file;
      out.append(file_width + 1 - std::min(file.size(), file_width), ' ');
    }
    out += "#*" + matches.cards[static_cast<size_t>(i)] + "*#\n";
  }
  return out;
}

void jump_to_card(CardRecord* from) {
  std::string text;
  get_anything(kJumpQuestion, kJumpPrompt, kJumpWidth, "", &text, nullptr);
  if (text.empty()) return;
  // A whole file is no document of cards: its jump names those of the
  // documentation file.
  const std::string document = from->whole_file && !documentation_file_name.empty() ? documentation_file_name
                                                                                     : document_of_buttons(from);
  JumpMatches matches = find_jump_matches(document.c_str(), text);
  if (matches.total == 0) {
    Muser(kJumpNothing, text.c_str());
    return;
  }
  write_title_row(from, false);
  if (matches.total == 1) {
    do {
      tavht(document.c_str(), matches.cards.front().c_str());
    } while (replay_asks_again());
  } else {
    const std::string card = kListCardPrefix + text;
    std::string scratch;
    std::string reason;
    if (write_scratch_document(jump_list_text(card, text, matches, from->background, from->foreground), &scratch,
                               &reason)) {
      show_list(scratch, card, document.c_str());
      remove_scratch_document(scratch);
    } else {
      Muser(kJumpUnwritten, text.c_str(), reason.c_str());
    }
  }
  write_title_row(from, true);
}

}  // namespace qx
