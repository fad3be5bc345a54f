// The preprocessor interpreter: statement counting, the if stack and the
// skipping flag, left-out stretches of a module, the define table with its
// indexes, #undef, and the state stack of the scanners.
#include "analyser/preprocessor.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "analyser/card_reserve.h"
#include "analyser/conditional_expression.h"
#include "analyser/includes.h"
#include "analyser/macros.h"
#include "analyser/model_effects.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

thread_local bool skipping = false;
thread_local int32_t include_nesting = 0;

namespace {

struct IfLevel {
  int32_t line = 0;
  bool done = false;
  bool outer_skipping = false;
  int32_t include_nesting = 0;
};

thread_local IfLevel if_stack[kIfStackSize];
thread_local int16_t if_index = -1;
thread_local int16_t state_stack[kStateStackSize];
thread_local int16_t state_index = -1;

thread_local StatementContext context;
// Counted on each thread and summed at a module's end: an increment of one
// count shared by the reading threads at every statement would pass its
// cache line from core to core.
std::atomic<int32_t> statements_seen{0};
thread_local int32_t statements_seen_here = 0;

void add_statements_seen_here() {
  statements_seen += statements_seen_here;
  statements_seen_here = 0;
}

bool is_space(char c) { return c != '\n' && Mis_white(static_cast<unsigned char>(c)); }

std::string trimmed(std::string_view text) {
  size_t a = 0;
  while (a < text.size() && Mis_white(static_cast<unsigned char>(text[a]))) ++a;
  size_t b = text.size();
  while (b > a && Mis_white(static_cast<unsigned char>(text[b - 1]))) --b;
  return std::string(text.substr(a, b - a));
}

/// Line breaks of a continued statement shown as blanks, so that a report
/// stays one line of the documentation file.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

const char* file_text() { return context.file.c_str(); }
int line_number() { return static_cast<int>(context.line); }

// ---------------------------------------------------------------------------
// The edges of the trie of constant names: open addressing, so that adding
// a name takes no allocation for each of its characters, and a module's
// start forgets them all at once by a new generation.

class TrieEdges {
 public:
  void clear() {
    count_ = 0;
    if (++generation_ == 0) {
      // Slots of every earlier generation would look taken again.
      slots_.assign(slots_.size(), Slot{});
      generation_ = 1;
    }
  }
  /// The node the edge leads to, 0 when there is none (no edge leads back
  /// to the root).
  uint32_t find(uint64_t key) const {
    if (slots_.empty()) return 0;
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.generation != generation_) return 0;
      if (slot.key == key) return slot.node;
    }
  }
  /// The edge, which is there, leads to `node` from now on.
  void redirect(uint64_t key, uint32_t node) {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.generation == generation_ && slot.key == key) {
        slot.node = node;
        return;
      }
    }
  }
  /// The edge's node; a new edge leads to `node`.
  uint32_t find_or_add(uint64_t key, uint32_t node, bool* added) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.generation != generation_) {
        slot = Slot{key, node, generation_};
        ++count_;
        *added = true;
        return node;
      }
      if (slot.key == key) {
        *added = false;
        return slot.node;
      }
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t node = 0;
    uint32_t generation = 0;
  };
  size_t slot_of(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_; }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const uint32_t live = generation_;
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    generation_ = 1;
    count_ = 0;
    bool added = false;
    for (const Slot& slot : old)
      if (slot.generation == live) find_or_add(slot.key, slot.node, &added);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  uint32_t generation_ = 1;
};

// ---------------------------------------------------------------------------
// The define table of the module being read, on the reading side: the
// constants by name, and beside them a trie of the names, so that the
// constant a new value mentions is found without walking them all. Each
// constant has an ordinal in its module, by which its effects name it.
//
// The trie is compressed: a node stands for the characters from its parent
// on that no other name parts at, so that a name comes in with a node or
// two rather than one for each of its characters.
//
// The names and their places in the trie stay from one module to the next
// (the modules a thread reads include the same headers, whose constants
// come again and again); what the module defines is the constants of its
// round. Past a number of names the table starts over.

// The numbers of the kept statements of an analysis, and which analysis.
std::atomic<uint32_t> next_kept_number{1};
std::atomic<uint32_t> kept_numbers_round{1};

class DefineTable {
  struct Name;

 public:
  /// Starts over with the module's list, its records numbered from the
  /// oldest on.
  void reset(ModuleRecord* module) {
    owner_ = module;
    if (by_name_.size() > kMostNames) forget_names();
    if (const uint32_t round = kept_numbers_round; round != numbers_round_) {
      // The numbers are those of another analysis's statements.
      by_number_.clear();
      numbers_round_ = round;
    }
    ++round_;
    next_ordinal_ = 0;
    // The list's front is the most recent: it gets the highest serial. Of
    // two records of one name the one nearer the front is the one found.
    for (DefineRecord* d : oldest_first(module != nullptr ? module->defines : nullptr)) {
      int32_t ordinal = next_ordinal_++;
      if (d->name == nullptr) continue;
      add(d->name, d->value != nullptr ? d->value : "", d->value != nullptr, ordinal);
    }
  }
  /// Takes up another module's constants.
  void attach(ModuleRecord* module) {
    if (module != owner_) reset(module);
  }

  const DefinedConstant* find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() || it->second.round != round_ ? nullptr : &it->second.constant;
  }
  DefinedConstant* find(std::string_view name) {
    auto it = by_name_.find(name);
    return it == by_name_.end() || it->second.round != round_ ? nullptr : &it->second.constant;
  }

  /// The most recently defined constant whose name occurs in the text, and
  /// where it first occurs.
  const DefinedConstant* most_recent_in(std::string_view text, size_t* at) const {
    const DefinedConstant* best = nullptr;
    uint64_t best_serial = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // The first step, from the root, by table: most positions end there.
      uint32_t node = first_step_[static_cast<unsigned char>(text[i])];
      for (size_t j = i; node != 0;) {
        const TrieNode& n = nodes_[node];
        // The node's characters, the first of which led to it.
        if (n.length > text.size() - j || text.compare(j + 1, n.length - 1, n.label + 1, n.length - 1) != 0) break;
        j += n.length;
        if (n.name != nullptr && n.name->round == round_ && (best == nullptr || n.serial > best_serial)) {
          best = &n.name->constant;
          best_serial = n.serial;
          *at = i;
        }
        if (j == text.size()) break;
        node = edges_.find(edge_key(node, text[j]));
      }
    }
    return best;
  }

  /// The place of a name, found or made by one lookup: its constant when
  /// the module defines it (see `defined`), and where a new one goes.
  struct Place {
    Name* name;
  };
  Place place(std::string_view name) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) it = new_name(name);
    return Place{&it->second};
  }
  /// The same for the name of a kept statement of that number (0 for
  /// none): found the second time by the number alone.
  Place place(std::string_view name, uint32_t number) {
    if (number == 0) return place(name);
    if (number < by_number_.size() && by_number_[number] != nullptr) return Place{by_number_[number]};
    const Place p = place(name);
    if (number >= by_number_.size()) by_number_.resize(std::max<size_t>(number + 1, by_number_.size() * 2));
    by_number_[number] = p.name;
    return p;
  }
  DefinedConstant* defined(Place p) const { return p.name->round == round_ ? &p.name->constant : nullptr; }
  /// A new constant at its place, the most recent; gives its ordinal.
  int32_t add_new(Place p, std::string_view value, bool has_value) {
    int32_t ordinal = next_ordinal_++;
    add_at(*p.name, value, has_value, ordinal);
    return ordinal;
  }

  void remove(DefinedConstant* constant) {
    auto it = by_name_.find(std::string_view(constant->name));
    if (it != by_name_.end()) it->second.round = 0;
  }

 private:
  /// A name the table has met: its constant, defined in the module when
  /// the round is the module's, and the name's node in the trie.
  struct Name {
    DefinedConstant constant;
    uint64_t round = 0;
    bool in_trie = false;
  };
  /// A node of the trie: the characters it stands for, and the name that
  /// ends there, if any, with its serial.
  struct TrieNode {
    const char* label = nullptr;
    uint32_t length = 0;
    const Name* name = nullptr;
    uint64_t serial = 0;
  };
  /// A megabyte or two of names and trie for each reading thread.
  static constexpr size_t kMostNames = 4096;

  static uint64_t edge_key(uint32_t node, char c) {
    return (static_cast<uint64_t>(node) << 8) | static_cast<unsigned char>(c);
  }

  void forget_names() {
    by_name_.clear();
    by_number_.assign(by_number_.size(), nullptr);
    edges_.clear();
    first_step_.fill(0);
    nodes_.assign(1, TrieNode{});
  }

  void add(const std::string& name, const std::string& value, bool has_value, int32_t ordinal) {
    auto it = by_name_.find(std::string_view(name));
    if (it == by_name_.end()) it = new_name(name);
    add_at(it->second, value, has_value, ordinal);
  }
  void add_at(Name& n, std::string_view value, bool has_value, int32_t ordinal) {
    DefinedConstant& d = n.constant;
    if (!n.in_trie) {
      n.in_trie = true;
      d.node = node_of(d.name);
      nodes_[d.node].name = &n;
    }
    d.value = value;
    d.has_value = has_value;
    d.ordinal = ordinal;
    n.round = round_;
    nodes_[d.node].serial = ++serial_;
  }
  /// A node for the characters of the label, led to from `from` by the
  /// first of them.
  uint32_t new_node(uint32_t from, const char* label, size_t length) {
    auto node = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(TrieNode{label, static_cast<uint32_t>(length), nullptr, 0});
    link(from, label[0], node);
    return node;
  }
  void link(uint32_t from, char c, uint32_t to) {
    bool added = false;
    edges_.find_or_add(edge_key(from, c), to, &added);
    if (!added) edges_.redirect(edge_key(from, c), to);
    if (from == 0) first_step_[static_cast<unsigned char>(c)] = to;
  }
  /// The node at which the name ends, made where there is none. The labels
  /// point into the names' own strings, which stay where they are while the
  /// table keeps the names.
  uint32_t node_of(std::string_view name) {
    uint32_t node = 0;
    size_t at = 0;
    while (at < name.size()) {
      const uint32_t child = edges_.find(edge_key(node, name[at]));
      if (child == 0) return new_node(node, name.data() + at, name.size() - at);
      const TrieNode& c = nodes_[child];
      size_t same = 1;
      while (same < c.length && at + same < name.size() && c.label[same] == name[at + same]) ++same;
      if (same < c.length) {
        // The name parts from the child's characters: a node for the
        // characters they share comes between.
        const char* label = c.label;
        const uint32_t middle = new_node(node, label, same);
        nodes_[child].label += same;
        nodes_[child].length -= static_cast<uint32_t>(same);
        link(middle, nodes_[child].label[0], child);
        node = middle;
      } else {
        node = child;
      }
      at += same;
    }
    return node;
  }

  ModuleRecord* owner_ = nullptr;
  /// Looked up by any kind of string without a copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Node-based: a name stays where it is while others come.
  using ByName = std::unordered_map<std::string, Name, Hash, std::equal_to<>>;
  ByName by_name_;
  /// The entry of a name the table has not met; its constant's name is the
  /// table's own copy, which stays where it is while the table keeps it.
  ByName::iterator new_name(std::string_view name) {
    auto it = by_name_.try_emplace(std::string(name)).first;
    it->second.constant.name = it->first;
    return it;
  }
  TrieEdges edges_;
  /// The nodes one step from the root, by character (0 for none).
  std::array<uint32_t, 256> first_step_{};
  std::vector<TrieNode> nodes_ = std::vector<TrieNode>(1);
  /// The names of kept statements by their numbers.
  std::vector<Name*> by_number_;
  uint32_t numbers_round_ = 0;
  uint64_t serial_ = 0;
  uint64_t round_ = 1;
  int32_t next_ordinal_ = 0;
};

thread_local DefineTable define_table;

// ---------------------------------------------------------------------------
// The model side of the define table, on the main thread: the records of
// the module's list by ordinal, linked both ways, so that a constant changed
// or undefined is found and taken out of the list at once.

class DefineList {
 public:
  void attach(ModuleRecord* module) {
    if (module == owner_ && (module == nullptr || module->defines == head_)) return;
    owner_ = module;
    head_ = module != nullptr ? module->defines : nullptr;
    entries_.clear();
    front_ = -1;
    for (DefineRecord* d : oldest_first(head_)) link_front(d);
  }
  void add_front(DefineRecord* record) {
    record->next = owner_->defines;
    owner_->defines = record;
    head_ = record;
    link_front(record);
  }
  DefineRecord* at(int32_t ordinal) const {
    return ordinal >= 0 && ordinal < static_cast<int32_t>(entries_.size()) ? entries_[ordinal].record : nullptr;
  }
  /// Takes the record out of the list and gives it back.
  void remove(int32_t ordinal) {
    DefineRecord* record = at(ordinal);
    if (record == nullptr) return;
    Entry& e = entries_[ordinal];
    if (e.previous < 0) {
      owner_->defines = record->next;
    } else {
      entries_[e.previous].record->next = record->next;
      entries_[e.previous].next = e.next;
    }
    if (e.next >= 0) entries_[e.next].previous = e.previous;
    if (front_ == ordinal) front_ = e.next;
    e = Entry{};
    head_ = owner_->defines;
    free_define_record(record);
  }

 private:
  struct Entry {
    DefineRecord* record = nullptr;
    int32_t previous = -1;
    int32_t next = -1;
  };
  void link_front(DefineRecord* record) {
    auto ordinal = static_cast<int32_t>(entries_.size());
    entries_.push_back(Entry{record, -1, front_});
    if (front_ >= 0) entries_[front_].previous = ordinal;
    front_ = ordinal;
  }

  ModuleRecord* owner_ = nullptr;
  DefineRecord* head_ = nullptr;
  std::vector<Entry> entries_;
  int32_t front_ = -1;
};

DefineList define_list;
// The left-out stretch of the module's own lines still waiting for its end.
SkipRange* open_skip = nullptr;

// Effects on a module's constants: text[0] the name, text[1] the value;
// n[0] the ordinal, n[1] whether there is a value.
/// The text of the model's record: the lasting copy the reading thread
/// made, or a copy of the text.
char* define_text(const Effect& e, int which) {
  return e.is_lasting(which) ? take_lasting_text(e.text[which]) : copy_of_lasting_text(e.text[which]);
}
/// New constants: `records`, the chain of their records in the order they
/// were defined, made by the reading thread. A header defines hundreds of
/// constants one after another, and each module that includes it defines
/// them again: one effect takes them all.
void apply_defines_added(const Effect& e) {
  define_list.attach(e.module);
  // Counted all at once as the chain is taken in, unless the memory's trace
  // lines are to stay among the records' own.
  const bool one_by_one = memory_traced();
  thread_local std::vector<int32_t> sizes;
  sizes.clear();
  const bool traced = Mtrace_wanted(trace_flags.preprocessor);
  for (auto* d = static_cast<DefineRecord*>(e.records); d != nullptr;) {
    // The records of a chain were made one after another, each with its
    // texts, in a block of the thread that read the module, long before:
    // the memory some records on is fetched while this one is taken in (by
    // its address alone: a fetch of memory past the block does no harm).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(d) + 512), 1);
    DefineRecord* next = d->next;
    d->next = nullptr;
    if (one_by_one)
      count_define_records(d);
    else
      note_define_record_sizes(d, &sizes);
    define_list.add_front(d);
    if (traced) Mtrace(trace_flags.preprocessor, "define %s = %s", d->name, d->value != nullptr ? d->value : "(none)");
    d = next;
  }
  if (!one_by_one) count_taken_each(sizes.data(), sizes.size());
}
/// The chain the effect of new constants this thread kept last takes, by
/// its first and last records.
thread_local DefineRecord* kept_chain_first = nullptr;
thread_local DefineRecord* kept_chain_last = nullptr;
/// Takes the new constant's record into the model, or into the chain of
/// the effect kept last when nothing was kept or said since.
void add_define_record(DefineRecord* record, std::string_view name, std::string_view value) {
  if (kept_chain_first != nullptr &&
      extend_kept_effect(apply_defines_added, kept_chain_first, name.size() + value.size() + 3)) {
    kept_chain_last->next = record;
    kept_chain_last = record;
    return;
  }
  Effect e;
  e.apply = apply_defines_added;
  e.module = context.module;
  e.records = record;
  // Only for the memory bound of a kept effect: the record holds its texts.
  e.text[0] = name;
  e.text[1] = value;
  take_effect(e);
  if (effects_kept()) kept_chain_first = kept_chain_last = record;
}
void apply_define_changed(const Effect& e) {
  define_list.attach(e.module);
  DefineRecord* d = define_list.at(e.n[0]);
  if (d == nullptr) return;
  d->value = free_lasting_text(d->value);
  if (e.n[1] != 0) d->value = define_text(e, 1);
  Mtrace(trace_flags.preprocessor, "define %s again: %s", d->name, d->value != nullptr ? d->value : "(none)");
}
void apply_define_dropped(const Effect& e) {
  model_incomplete = true;
  Mtrace(trace_flags.preprocessor, "define %.*s dropped: short of memory", static_cast<int>(e.text[0].size()),
         e.text[0].data());
}
void apply_undefined(const Effect& e) {
  define_list.attach(e.module);
  define_list.remove(e.n[0]);
}

// Effects on the left-out stretches: n[0] the line.
void apply_skip_opens(const Effect& e) {
  ModuleRecord* m = e.module;
  SkipRange* range = make_record<SkipRange>();
  range->first_line = e.n[0];
  range->last_line = e.n[0] + 1;
  range->next = m->skips;
  m->skips = range;
  open_skip = range;
}
void apply_skip_closes(const Effect& e) {
  ModuleRecord* m = e.module;
  if (m->skips == nullptr) return;
  m->skips->last_line = e.n[0];
  open_skip = nullptr;
}
void apply_module_begins(const Effect& e) {
  open_skip = nullptr;
  define_list.attach(e.module);
}
/// n[0]: whether lines were being left out at the end; n[1] the module's lines.
void apply_module_ends(const Effect& e) {
  ModuleRecord* m = e.module;
  if (e.n[0] != 0 && open_skip != nullptr && m != nullptr && m->skips == open_skip) open_skip->last_line = e.n[1];
  open_skip = nullptr;
}

// ---------------------------------------------------------------------------
// Statements.

enum class Kind { kIfdef, kIfndef, kIf, kElif, kElse, kEndif, kDefine, kUndef, kInclude, kPragma, kOther };

struct Word {
  const char* text;
  Kind kind;
  size_t operand;  // where the operand starts in the statement
};

// Longer words first where one begins with another.
constexpr Word kWords[] = {
    {"IFDEF", Kind::kIfdef, 6},   {"IFNDEF", Kind::kIfndef, 7},   {"IF", Kind::kIf, 3},
    {"ELIF", Kind::kElif, 5},     {"ELSE", Kind::kElse, 0},       {"ENDIF", Kind::kEndif, 0},
    {"DEFINE", Kind::kDefine, 7}, {"UNDEF", Kind::kUndef, 6},     {"INCLUDE", Kind::kInclude, 8},
    {"PRAGMA", Kind::kPragma, 0},
};

/// The statement's word, by its first letters in upper case.
const Word* word_of(std::string_view upper) {
  for (const Word& w : kWords)
    if (upper.substr(0, std::strlen(w.text)) == w.text) return &w;
  return nullptr;
}

void define_named(std::string_view name, bool has_value, std::string_view value, int32_t lines, uint32_t number);

IfLevel* top_level() { return if_index >= 0 ? &if_stack[if_index] : nullptr; }

bool condition_true(const char* operand) {
  std::string expression = operand;
  expression_steps = 0;
  return value_of(expression.data()) != 0;
}

void elif_rule(const char* operand) {
  IfLevel* top = top_level();
  if (top == nullptr) {
    analysis_error(file_text(), "Unexpected #elif at %s,line %d", file_text(), line_number());
    skipping = false;
  } else if (top->done) {
    skipping = true;
  } else if (condition_true(operand)) {
    top->done = true;
    skipping = false;
  } else {
    skipping = true;
  }
}

void else_rule() {
  IfLevel* top = top_level();
  if (top == nullptr) {
    analysis_error(file_text(), "Unexpected #else at %s,line %d", file_text(), line_number());
    skipping = true;
  } else if (top->done) {
    skipping = true;
  } else {
    // A further #else or #elif of this level is left out.
    top->done = true;
    skipping = false;
  }
}

/// Opens a level taken or left out by the test.
void open_level(bool taken) {
  push_ifstack(false);
  if (taken)
    if_stack[if_index].done = true;
  else
    skipping = true;
}

void undef_rule(const char* operand) {
  std::string name = trimmed(operand);
  size_t blank = 0;
  while (blank < name.size() && !Mis_white(static_cast<unsigned char>(name[blank]))) ++blank;
  name.resize(blank);
  if (name.empty()) return;
  DefinedConstant* d = define_table.find(name);
  if (d == nullptr) {
    Mtrace(trace_flags.preprocessor, "undef %s: not defined in %s", name.c_str(), file_text());
    return;
  }
  Effect e;
  e.apply = apply_undefined;
  e.module = context.module;
  e.n[0] = d->ordinal;
  take_effect(e);
  define_table.remove(d);
  Mtrace(trace_flags.preprocessor, "undef %s", name.c_str());
}

void note_left_out_stretch(bool skipping_before, ModuleRecord* m, const char* file, int32_t line) {
  if (m == nullptr || m->name == nullptr || std::strcmp(file, m->name) != 0) return;
  if (skipping_before == skipping) return;
  Effect e;
  e.apply = skipping ? apply_skip_opens : apply_skip_closes;
  e.module = m;
  e.n[0] = line;
  take_effect(e);
}

/// Every branch of a conditional is read: the walk over the module's text
/// learns where each begins and ends.
void note_branch(Kind kind, int32_t line) {
  switch (kind) {
    case Kind::kIf:
    case Kind::kIfdef:
    case Kind::kIfndef:
      note_branch_mark(BranchMark::kOpens, line);
      break;
    case Kind::kElif:
    case Kind::kElse:
      note_branch_mark(BranchMark::kNext, line);
      break;
    case Kind::kEndif:
      note_branch_mark(BranchMark::kCloses, line);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void reset_preprocessor(ModuleRecord* module) {
  if_index = -1;
  state_index = -1;
  skipping = false;
  include_nesting = 0;
  context = StatementContext{};
  context.module = module;
  context.file = module != nullptr && module->name != nullptr ? module->name : "";
  define_table.reset(module);
  Effect e;
  e.apply = apply_module_begins;
  e.module = module;
  take_effect(e);
  reset_include_table(module);
}

void define_command_line_constants() {
  for (const CommandDefine& d : settings.command_defines)
    add_define(d.name, d.value.empty() ? nullptr : d.value.c_str(), 1);
}

void end_preprocessor_module(int32_t module_lines) {
  add_statements_seen_here();
  Effect e;
  e.apply = apply_module_ends;
  e.module = context.module;
  e.n[0] = skipping ? 1 : 0;
  e.n[1] = module_lines;
  take_effect(e);
}

void define_prepared(const PreparedStatement& p);

void forget_kept_statements() {
  next_kept_number = 1;
  ++kept_numbers_round;
}

void PreparedStatement::prepare(std::string_view raw, bool kept) {
  size_t a = 0;
  size_t b = raw.size();
  while (b > 0 && Mis_white(static_cast<unsigned char>(raw[b - 1]))) --b;
  while (a < b && Mis_white(static_cast<unsigned char>(raw[a]))) ++a;
  text_.assign(raw.substr(a, b - a));
  // The longest word has seven letters.
  char upper[8];
  size_t letters = 0;
  for (; letters < sizeof upper && letters < text_.size(); ++letters)
    upper[letters] = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[letters])));
  const Word* word = word_of(std::string_view(upper, letters));
  word_ = static_cast<uint8_t>(word != nullptr ? word->kind : Kind::kOther);
  operand_ = static_cast<uint16_t>(word != nullptr ? std::min(word->operand, text_.size()) : text_.size());
  joined_ = nullptr;
  number_ = 0;
  if (static_cast<Kind>(word_) != Kind::kDefine) return;

  // The #define rule's split of the operand into name and value. A
  // continued line is collected as two line breaks: the backslash's and its
  // own.
  std::string_view operand = std::string_view(text_).substr(operand_);
  size_t breaks = std::count(operand.begin(), operand.end(), '\n');
  define_lines_ = static_cast<int32_t>(1 + (breaks + 1) / 2);
  if (breaks > 0) {
    joined_ = std::make_unique<std::string>();
    for (char c : operand)
      if (c != '\n') *joined_ += c;
  }
  const std::string_view source = define_source();
  size_t start = 0;
  while (start < source.size() && Mis_white(static_cast<unsigned char>(source[start]))) ++start;
  define_start_ = static_cast<uint16_t>(start);
  names_nothing_ = start == source.size();
  int depth = 0;
  size_t end = start;
  for (; end < source.size(); ++end) {
    char c = source[end];
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (is_space(c) && depth <= 0)
      break;
  }
  unbalanced_ = depth != 0;
  name_end_ = static_cast<uint16_t>(end);
  size_t value = end < source.size() ? end + 1 : end;
  while (value < source.size() && Mis_white(static_cast<unsigned char>(source[value]))) ++value;
  value_start_ = static_cast<uint16_t>(value);
  if (kept && !names_nothing_ && source.substr(start, end - start).find('(') == std::string_view::npos)
    number_ = next_kept_number++;
}

int16_t interpret_prep(const char* text, int16_t state, int32_t line, int32_t filepos, const char* file_name,
                       ModuleRecord* module, int32_t* if_count, int32_t* first_if_line) {
  // Kept on each thread for each depth (a module's #include interprets the
  // include file's statements within its own), so that their strings' room
  // serves statement after statement.
  thread_local std::vector<std::unique_ptr<PreparedStatement>> prepared;
  thread_local size_t depth = 0;
  if (depth == prepared.size()) prepared.push_back(std::make_unique<PreparedStatement>());
  PreparedStatement& statement = *prepared[depth];
  statement.prepare(text);
  // A fatal error on a reading thread leaves by an exception.
  struct Deeper {
    Deeper() { ++depth; }
    ~Deeper() { --depth; }
  } deeper;
  return interpret_prepared(statement, state, line, filepos, file_name, module, if_count, first_if_line);
}

int16_t interpret_prepared(const PreparedStatement& prepared, int16_t state, int32_t line, int32_t filepos,
                           const char* file_name, ModuleRecord* module, int32_t* if_count, int32_t* first_if_line) {
  ++statements_seen_here;
  // The name stays valid through the call: it is the module's, or that of
  // the include file being scanned.
  const char* own_file = file_name != nullptr ? file_name : "";
  context.file.assign(own_file);
  context.line = line;
  context.filepos = filepos;
  context.module = module;
  define_table.attach(module);
  const bool skipping_before = skipping;

  const char* statement = prepared.text_.c_str();
  Mtrace(trace_flags.preprocessor, "prep %s,line %d (pos %ld)%s: %s", file_text(), static_cast<int>(line),
         static_cast<long>(filepos), skipping ? " skipping" : "", statement);
  const auto kind = static_cast<Kind>(prepared.word_);
  const char* operand = statement + prepared.operand_;

  if (kind == Kind::kIf || kind == Kind::kIfdef || kind == Kind::kIfndef) {
    if (++*if_count == 1) *first_if_line = line;
  } else if (kind == Kind::kEndif) {
    if (*if_count == 0)
      analysis_error(file_text(), "Unexpected #endif st %s,line %d", file_text(), static_cast<int>(line));
    else
      --*if_count;
  }

  int16_t result = kStateCode;
  if (skipping) {
    switch (kind) {
      case Kind::kEndif:
        skipping = pop_ifstack();
        break;
      case Kind::kInclude:
        get_include(own_file, operand, true, state);
        result = state;
        break;
      case Kind::kElif:
        elif_rule(operand);
        break;
      case Kind::kElse:
        else_rule();
        break;
      case Kind::kIfdef:
      case Kind::kIfndef:
      case Kind::kIf:
        // Its #elif and #else keep the lines left out.
        push_ifstack(true);
        if_stack[if_index].done = true;
        break;
      default:
        result = state;
        break;
    }
  } else {
    switch (kind) {
      case Kind::kDefine:
        define_prepared(prepared);
        break;
      case Kind::kPragma:
        break;
      case Kind::kUndef:
        undef_rule(operand);
        break;
      case Kind::kInclude:
        get_include(own_file, operand, false, state);
        break;
      default:
        if (settings.analyse_all_code) {
          result = state;
          if (include_nesting == 0) note_branch(kind, line);
        } else if (kind == Kind::kIfdef || kind == Kind::kIfndef) {
          bool defined = is_defined(trimmed(operand));
          open_level(kind == Kind::kIfdef ? defined : !defined);
        } else if (kind == Kind::kIf) {
          open_level(condition_true(operand));
        } else if (kind == Kind::kElif) {
          elif_rule(operand);
        } else if (kind == Kind::kElse) {
          else_rule();
        } else if (kind == Kind::kEndif) {
          skipping = pop_ifstack();
        } else if (*statement != '\0') {
          // A lone "#" is the null statement of the language.
          analysis_error(file_text(), "Unknown preproc. st. %s, %s,line %d", one_line(statement).c_str(), file_text(),
                         static_cast<int>(line));
        }
        break;
    }
  }
  // An include file's statements have replaced the context meanwhile.
  context.file.assign(own_file);
  context.line = line;
  context.filepos = filepos;
  context.module = module;
  define_table.attach(module);
  note_left_out_stretch(skipping_before, module, own_file, line);
  return result;
}

void push_state_stack(int16_t state) {
  if (state_index + 1 >= kStateStackSize) Mfatal("QX:stack is too deep");
  state_stack[++state_index] = state;
}

int16_t pop_state_stack() {
  if (state_index < 0) {
    analysis_error(file_text(), "Unexpected pop at %s,line %d", file_text(), line_number());
    return kStateCode;
  }
  return state_stack[state_index--];
}

int16_t state_stack_depth() { return static_cast<int16_t>(state_index + 1); }

void drop_state_stack_to(int16_t depth) {
  if (depth >= 0 && depth < state_index + 1) state_index = static_cast<int16_t>(depth - 1);
}

void push_ifstack(bool outer_skipping) {
  if (if_index + 1 >= kIfStackSize) Mfatal("QX:if stack is too deep file %s,line %d", file_text(), line_number());
  IfLevel& level = if_stack[++if_index];
  level.line = context.line;
  level.done = false;
  level.outer_skipping = outer_skipping;
  level.include_nesting = include_nesting;
}

bool pop_ifstack() {
  if (if_index < 0) {
    analysis_error(file_text(), "Unexpected ENDIF (no stack)at %s,line %d", file_text(), line_number());
    return false;
  }
  bool outer = if_stack[if_index--].outer_skipping;
  return if_index < 0 ? false : outer;
}

int16_t if_stack_index() { return if_index; }

void define_prepared(const PreparedStatement& p) {
  if (p.names_nothing_) return;
  const std::string_view source = p.define_source();
  // The operand from its name on ends the text, or the joined copy of it.
  const char* from_name = source.data() + p.define_start_;
  if (p.unbalanced_)
    analysis_error(file_text(), "Unbalanced () in macro %.40s at %.20s,%d", from_name, file_text(), line_number());
  std::string_view value = source.substr(p.value_start_);
  define_named(source.substr(p.define_start_, p.name_end_ - p.define_start_), !value.empty(), value,
               p.define_lines_, p.number_);
}

void add_define(const std::string& name, const char* value, int32_t lines) {
  define_named(name, value != nullptr, value != nullptr ? value : "", lines, 0);
}

namespace {

/// number: the kept statement's, 0 for none (see PreparedStatement).
void define_named(std::string_view name, bool has_value, std::string_view value, int32_t lines, uint32_t number) {
  define_table.attach(context.module);
  if (size_t paren = name.find('('); paren != std::string_view::npos) {
    size_t close = name.find(')', paren + 1);
    std::string parms(name.substr(paren + 1, close == std::string_view::npos ? close : close - paren - 1));
    add_macro(std::string(name.substr(0, paren)), parms, lines);
    return;
  }
  if (context.module == nullptr) return;
  // One for each thread, so that its room serves constant after constant.
  thread_local std::string text;
  text.assign(has_value ? value : std::string_view());
  if (has_value) {
    size_t at = 0;
    if (const DefinedConstant* d = define_table.most_recent_in(text, &at)) {
      text.replace(at, d->name.size(), d->value);
      Mtrace(trace_flags.preprocessor, "define %.*s: %.*s replaced in %s", static_cast<int>(name.size()), name.data(),
             static_cast<int>(d->name.size()), d->name.data(), text.c_str());
    }
    if (text.size() > kDefineValueLimit) {
      Mserious("QX:Define too long %.30s.. at %.20s,line %d", text.c_str(), file_text(), line_number());
      text.resize(kDefineValueLimit);
    }
    // A replacement by a constant without value leaves no value.
    has_value = !text.empty();
  }
  if (!has_value) text.clear();
  Effect e;
  e.module = context.module;
  e.text[0] = name;
  e.text[1] = text;
  e.n[1] = has_value ? 1 : 0;
  const DefineTable::Place place = define_table.place(name, number);
  if (DefinedConstant* old = define_table.defined(place)) {
    bool same = !old->has_value ? !has_value : has_value && text == old->value;
    if (same) return;
    old->has_value = has_value;
    old->value = text;
    e.apply = apply_define_changed;
    e.model_keeps = 1 << 1;
    e.n[0] = old->ordinal;
    take_effect(e);
    return;
  }
  // A module read apart is read only while memory is far from short (see
  // the analysis loop), so only the main thread finds it short here.
  if (!effects_kept() && free_heap_before_writing() < kDefineHeapReserve) {
    e.apply = apply_define_dropped;
    take_effect(e);
    return;
  }
  define_table.add_new(place, text, has_value);
  add_define_record(lasting_define_record(name, text, has_value), name, text);
}

}  // namespace

const DefinedConstant* find_define(std::string_view name) {
  define_table.attach(context.module);
  return define_table.find(name);
}

bool is_defined(std::string_view name) { return find_define(name) != nullptr; }

const StatementContext& statement_context() { return context; }

int32_t preprocessor_statement_count() {
  add_statements_seen_here();
  return statements_seen;
}

}  // namespace qx
