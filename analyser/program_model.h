// The program model: modules, functions and macros with their call links,
// and per module its defined constants, include files and skipped stretches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/lists.h"

namespace qx {

struct FunctionRecord;
struct DefineRecord;
struct IncludeRecord;
struct SkipRange;

struct ModuleRecord {
  ModuleRecord* next = nullptr;
  char* name = nullptr;
  ListCell<FunctionRecord>* functions = nullptr;
  DefineRecord* defines = nullptr;
  IncludeRecord* includes = nullptr;
  int32_t lines = 0;
  SkipRange* skips = nullptr;
};

/// One per function and one per macro; the list that holds it says which.
struct FunctionRecord {
  FunctionRecord* next = nullptr;
  char* name = nullptr;
  char* type = nullptr;
  char* parms = nullptr;
  char* comments = nullptr;
  ListCell<FunctionRecord>* calls = nullptr;
  ListCell<FunctionRecord>* called_by = nullptr;
  /// A function's module; none while it is only called. Macros use macro_home.
  ModuleRecord* home = nullptr;
  /// A macro's home: "=" followed by the name of the file of its #define.
  char* macro_home = nullptr;
  int32_t filepos = 0;
  int32_t atline = 0;
  int32_t module_line = 0;
  int16_t mark = 0;
  /// Set once the comment pass found a comment, kept after the writer has
  /// released the text.
  bool had_comment = false;
  int32_t nline = 1;
  /// The lengths of `calls` and `called_by` as the writer's check of the
  /// model last counted them, for the tables the writer builds next.
  mutable int32_t calls_counted = 0;
  /// The writer's qualified name, kept once built for the widths in force.
  mutable std::string qualified;
  mutable int32_t qualified_widths = -1;
  mutable int32_t callers_counted = 0;
};

struct DefineRecord {
  DefineRecord* next = nullptr;
  char* name = nullptr;
  char* value = nullptr;
};

enum IncludeStatus : int16_t { INCLUDED = 1, FOUND = 2, NOT_FOUND = 3 };

struct IncludeRecord {
  IncludeRecord* next = nullptr;
  /// A lasting text (copy_of_lasting_text).
  char* name = nullptr;
  int16_t status = NOT_FOUND;
};

struct SkipRange {
  SkipRange* next = nullptr;
  int32_t first_line = 0;
  int32_t last_line = 0;
};

/// The hash the name indexes use: a few multiplications per eight bytes,
/// mixed so that its low bits can pick a slot.
inline uint64_t name_hash(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL * (n + 1);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    w = (static_cast<uint64_t>(a) << 32) | b;
  } else if (n > 0) {
    w = (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[n >> 1]) << 8) | p[n - 1];
  }
  h = (h ^ w) * 0x94D049BB133111EBULL;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 29;
  return h;
}

/// A name with its hash, so that one name looked up in several indexes is
/// hashed once.
struct NameKey {
  std::string_view text;
  uint64_t hash = 0;
  NameKey() = default;
  explicit NameKey(std::string_view t) : text(t), hash(name_hash(t)) {}
};

/// Copies of texts in large blocks, which stay where they are until the
/// arena is cleared.
class TextArena {
 public:
  explicit TextArena(size_t block_size = 16384) : block_size_(block_size) {}
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {"", 0};
    if (text.size() > left_) {
      size_t size = std::max(block_size_, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    char* copy = next_;
    std::memcpy(copy, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {copy, text.size()};
  }
  void clear() {
    blocks_.clear();
    next_ = nullptr;
    left_ = 0;
  }

 private:
  size_t block_size_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

template <class T>
class NameIndex;

/// The records of one name in list order: iterated by the users of an
/// index, grown at either end in amortised constant time.
template <class T>
class NameRecords {
 public:
  NameRecords() = default;
  NameRecords(const NameRecords&) = delete;
  NameRecords& operator=(const NameRecords&) = delete;
  ~NameRecords() {
    if (data_ != &local_) delete[] data_;
  }
  T* const* begin() const { return data_ + head_; }
  T* const* end() const { return data_ + end_; }
  size_t size() const { return end_ - head_; }
  bool empty() const { return head_ == end_; }
  T* front() const { return data_[head_]; }

 private:
  friend class NameIndex<T>;
  void push_front(T* record) {
    if (empty()) head_ = end_ = capacity_;
    if (head_ == 0) grow(true);
    data_[--head_] = record;
  }
  void push_back(T* record) {
    if (empty()) head_ = end_ = 0;
    if (end_ == capacity_) grow(false);
    data_[end_++] = record;
  }
  void remove(T* record) {
    for (uint32_t i = head_; i < end_; ++i)
      if (data_[i] == record) {
        std::copy(data_ + i + 1, data_ + end_, data_ + i);
        --end_;
        return;
      }
  }
  void reverse() { std::reverse(data_ + head_, data_ + end_); }
  /// Room for as many again as it holds, at the end that is full.
  void grow(bool at_front) {
    uint32_t n = end_ - head_;
    uint32_t room = std::max<uint32_t>(n, 2);
    T** bigger = new T*[n + room];
    uint32_t at = at_front ? room : 0;
    std::copy(data_ + head_, data_ + end_, bigger + at);
    if (data_ != &local_) delete[] data_;
    data_ = bigger;
    capacity_ = n + room;
    head_ = at;
    end_ = at + n;
  }

  T** data_ = &local_;
  T* local_ = nullptr;
  uint32_t head_ = 0;
  uint32_t end_ = 0;
  uint32_t capacity_ = 1;
};

/// An index beside a list of records, by name. Each name keeps its records in
/// list order, so the first one is the list's first match. Open addressing
/// over the names; a name stays in the table (with no records) after its
/// last record is removed, until the index is cleared.
template <class T>
class NameIndex {
 public:
  using Records = NameRecords<T>;

  NameIndex() = default;
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  void clear() {
    slots_.clear();
    entries_.clear();
    texts_.clear();
  }
  /// Room for that many names without growing on the way.
  void reserve(size_t names) {
    while ((names + 1) * 2 > slots_.size()) grow();
  }
  /// The record was put at the front of the list.
  void add_front(T* record) { entry_for(NameKey(record->name))->records.push_front(record); }
  /// The record was appended at the end of the list.
  void add_back(T* record) { entry_for(NameKey(record->name))->records.push_back(record); }
  void remove(T* record) {
    if (Entry* e = find(NameKey(record->name))) e->records.remove(record);
  }
  /// The list was reversed.
  void reverse() {
    for (Entry& e : entries_) e.records.reverse();
  }
  T* first(std::string_view name) const { return first(NameKey(name)); }
  T* first(const NameKey& key) const {
    const Entry* e = find(key);
    return e == nullptr || e->records.empty() ? nullptr : e->records.front();
  }
  const Records* all(std::string_view name) const { return all(NameKey(name)); }
  const Records* all(const NameKey& key) const {
    const Entry* e = find(key);
    return e == nullptr || e->records.empty() ? nullptr : &e->records;
  }
  /// Readies the caches for a lookup of the hash some steps later, in three
  /// stages, each a few steps after the one before: the slot where the
  /// search begins, then the entry that slot holds, then the entry's name
  /// and records. A name that is not at its first slot is not warmed.
  void warm(uint64_t hash, int stage) const {
    if (slots_.empty()) return;
    const Slot* s = &slots_[hash & (slots_.size() - 1)];
    if (stage == 0) {
      __builtin_prefetch(s);
      return;
    }
    if (s->entry == nullptr || s->hash != hash) return;
    if (stage == 1) {
      __builtin_prefetch(s->entry);
      return;
    }
    __builtin_prefetch(s->entry->text);
    if (!s->entry->records.empty()) __builtin_prefetch(s->entry->records.begin());
  }
  /// Rebuilds the index from the list, in list order.
  void rebuild(T* list) {
    clear();
    for (T* r = list; r != nullptr; r = r->next) add_back(r);
  }

 private:
  struct Entry {
    uint64_t hash;
    const char* text;
    size_t length;
    Records records;
    Entry(uint64_t h, const char* t, size_t n) : hash(h), text(t), length(n) {}
  };
  struct Slot {
    uint64_t hash = 0;
    Entry* entry = nullptr;
  };

  static bool matches(const Entry* e, const NameKey& key) {
    return e->length == key.text.size() && (e->length == 0 || std::memcmp(e->text, key.text.data(), e->length) == 0);
  }

  Entry* find(const NameKey& key) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t at = key.hash & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.entry == nullptr) return nullptr;
      if (s.hash == key.hash && matches(s.entry, key)) return s.entry;
    }
  }

  Entry* entry_for(const NameKey& key) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t at = key.hash & mask;
    for (;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      if (s.entry == nullptr) break;
      if (s.hash == key.hash && matches(s.entry, key)) return s.entry;
    }
    Entry& e = entries_.emplace_back(key.hash, texts_.copy(key.text).data(), key.text.size());
    slots_[at] = Slot{key.hash, &e};
    return &e;
  }

  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 64 : slots_.size() * 2);
    size_t mask = bigger.size() - 1;
    for (Entry& e : entries_) {
      size_t at = e.hash & mask;
      while (bigger[at].entry != nullptr) at = (at + 1) & mask;
      bigger[at] = Slot{e.hash, &e};
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::deque<Entry> entries_;
  /// The names' copies, which live as long as the index holds them.
  TextArena texts_;
};

/// The records of a list from its last to its first: the oldest first, as
/// the lists of a module grow at the front.
template <class T>
std::vector<T*> oldest_first(T* list) {
  std::vector<T*> records;
  for (T* r = list; r != nullptr; r = r->next) records.push_back(r);
  std::reverse(records.begin(), records.end());
  return records;
}

/// A set of names, each kept as a view of a text that outlives it; emptied
/// in constant time by moving to a new generation.
class NameSet {
 public:
  void clear() {
    count_ = 0;
    if (++generation_ == 0) {
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
  }
  bool contains(const NameKey& key) const {
    if (slots_.empty()) return false;
    size_t mask = slots_.size() - 1;
    for (size_t at = key.hash & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.generation != generation_) return false;
      if (s.hash == key.hash && same_text(s, key.text)) return true;
    }
  }
  /// False when the name was there already.
  bool insert(const NameKey& key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t at = key.hash & mask;
    for (;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.generation != generation_) break;
      if (s.hash == key.hash && same_text(s, key.text)) return false;
    }
    slots_[at] = Slot{key.hash, key.text.data(), key.text.size(), generation_};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* text = nullptr;
    size_t length = 0;
    uint32_t generation = 0;
  };
  static bool same_text(const Slot& s, std::string_view text) {
    return s.length == text.size() && (s.length == 0 || std::memcmp(s.text, text.data(), s.length) == 0);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.generation != generation_) continue;
      size_t at = s.hash & mask;
      while (slots_[at].generation == generation_) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint32_t generation_ = 1;
};

/// A name excluded from calls and macros.
struct ExcludedName {
  ExcludedName* next = nullptr;
  char* name = nullptr;
};

extern ModuleRecord* module_list;
extern FunctionRecord* function_list;
extern FunctionRecord* macro_list;
extern ExcludedName* excluded_list;
extern ModuleRecord* last_analysed_module;
extern bool model_incomplete;

extern NameIndex<ModuleRecord>& module_index;
extern NameIndex<FunctionRecord>& function_index;
extern NameIndex<FunctionRecord>& macro_index;
extern NameIndex<ExcludedName>& excluded_index;

/// Stands in for a comment found while memory was short; never released.
extern const char* const kCommentsIgnored;

/// Creates a FunctionRecord at the front of function_list (and its index).
/// The text up to its first "(" is split at the last blank within 30
/// characters of its end into type and name; without such a blank both are
/// the whole text.
FunctionRecord* new_function(ModuleRecord* home, const char* name_text, int32_t line);
/// new_function for a text of known length (up to its first "(", if any);
/// without with_type the record gets no type.
FunctionRecord* new_function(ModuleRecord* home, std::string_view name_text, int32_t line, bool with_type);
/// The name and the type new_function takes from such a text.
struct FunctionNameAndType {
  std::string_view name;
  std::string_view type;
};
FunctionNameAndType split_function_text(std::string_view name_text);
/// The first FunctionRecord of that name in function_list, or none.
FunctionRecord* find_function(std::string_view name);
FunctionRecord* find_macro(std::string_view name);
bool is_excluded(std::string_view name);
bool is_excluded(const NameKey& name);

/// True when the caller already calls a function of that name.
bool calls_name(const FunctionRecord* caller, std::string_view name);
bool calls_name(const FunctionRecord* caller, const NameKey& name);
/// Records that caller calls callee, on both sides, once per callee name.
/// Returns false when the caller already calls a function of that name.
bool add_call(FunctionRecord* caller, FunctionRecord* callee);
/// add_call with the callee's name already hashed; callee_name.text must
/// view callee->name itself, since the set of called names keeps the view.
bool add_call(FunctionRecord* caller, FunctionRecord* callee, const NameKey& callee_name);

/// A counted copy of a text (up to a zero byte in it), as Mcopyof makes.
char* copy_of_text(std::string_view text);

/// A copy of a text up to a zero byte in it, ended by one, among the texts
/// that last as long as the program: in large blocks, not counted, each
/// aligned as a heap block. Any thread may make them, a reading thread for
/// the main thread to take into the model as they are.
std::string_view lasting_copy(std::string_view text);

/// A constant's name or value, or an include's name, for the model,
/// counted as a block of its length would be: copied among the lasting
/// texts, or taken as it is when it is one already (its view ends before
/// the zero byte that ends it).
/// Give it back only by free_lasting_text, which gives back the count (the
/// memory becomes a block for records, see give_back_lasting_block) and
/// gives null.
char* copy_of_lasting_text(std::string_view text);
char* take_lasting_text(std::string_view lasting);
char* free_lasting_text(char* text);

/// A constant's record with copies of its name and value (none without
/// one), all among the lasting texts and not yet counted: any thread may
/// make it, a reading thread for the main thread to take into the model.
/// The record's `next` is null.
DefineRecord* lasting_define_record(std::string_view name, std::string_view value, bool has_value);
/// Counts each record of a chain made so (linked by `next`), and its
/// texts, as make_record and copy_of_lasting_text would have counted them
/// one after another; on the main thread, once.
void count_define_records(const DefineRecord* first);
/// The sizes count_define_records counts for one record made so, added to
/// `sizes`, for count_taken_each.
void note_define_record_sizes(const DefineRecord* record, std::vector<int32_t>* sizes);
/// A record made and counted at once.
DefineRecord* new_define_record(std::string_view name, std::string_view value, bool has_value);
/// Gives back a constant's record with its texts, and gives null.
DefineRecord* free_define_record(DefineRecord* record);

/// After the last module: turns every list into order of appearance.
void order_model_after_analysis();
/// Sorting before writing: modules, and functions and macros, by upper-cased name.
void sort_model(bool sort_modules, bool sort_functions);

/// The file name of a function's or macro's home; "None" when there is none.
const char* filename_of_module(const FunctionRecord* f);

/// Frees excluded_list and its index.
void free_excluded_names();
/// Frees the module's defines.
void free_defines(ModuleRecord* m);
/// Frees the module's includes.
void free_includes(ModuleRecord* m);
/// The bytes the module's defines take as counted, records and texts; on
/// any thread.
int64_t define_bytes(const ModuleRecord* m);
/// free_defines for defines that take `bytes` (define_bytes): their counts
/// given back as one, where no block given back is looked at; the memory
/// lasts as the lasting texts do.
void drop_defines(ModuleRecord* m, int64_t bytes);
/// Frees the whole model.
void free_model();

}  // namespace qx
