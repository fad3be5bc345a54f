// The program model's globals, its creation and linking routines, the
// ordering after the analysis and the sorts before writing.
#include "analyser/program_model.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "analyser/card_reserve.h"
#include "foundation/lasting.h"
#include "foundation/memory.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"

namespace qx {

ModuleRecord* module_list = nullptr;
FunctionRecord* function_list = nullptr;
FunctionRecord* macro_list = nullptr;
ExcludedName* excluded_list = nullptr;
ModuleRecord* last_analysed_module = nullptr;
bool model_incomplete = false;
const char* const kCommentsIgnored = "Comments ignored due to lack of memory";

namespace {
// The indexes hold an entry for every name of the model.
Lasting<NameIndex<ModuleRecord>> lasting_module_index;
Lasting<NameIndex<FunctionRecord>> lasting_function_index;
Lasting<NameIndex<FunctionRecord>> lasting_macro_index;
Lasting<NameIndex<ExcludedName>> lasting_excluded_index;
}  // namespace
NameIndex<ModuleRecord>& module_index = lasting_module_index.value;
NameIndex<FunctionRecord>& function_index = lasting_function_index.value;
NameIndex<FunctionRecord>& macro_index = lasting_macro_index.value;
NameIndex<ExcludedName>& excluded_index = lasting_excluded_index.value;

namespace {

/// "Does this caller already call a function of this name": the names its
/// calls hold, for the caller whose calls were recorded last. Calls are
/// recorded caller by caller, so the set is rarely rebuilt.
const FunctionRecord* names_owner = nullptr;
NameSet called_names;

void own_called_names(const FunctionRecord* caller) {
  if (names_owner == caller) return;
  called_names.clear();
  for (const ListCell<FunctionRecord>* c = caller->calls; c != nullptr; c = c->next)
    called_names.insert(NameKey(c->data->name));
  names_owner = caller;
}

/// Upper-cased comparison over the first 79 characters; non-zero when a
/// comes after b.
int name_after(const char* a, const char* b) {
  for (int i = 0; i < 79; ++i) {
    int ca = std::toupper(static_cast<unsigned char>(a[i]));
    int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca > cb;
    if (ca == 0) return 0;
  }
  return 0;
}

int module_after(ModuleRecord* a, ModuleRecord* b) { return name_after(a->name, b->name); }
int function_after(FunctionRecord* a, FunctionRecord* b) { return name_after(a->name, b->name); }
int function_cell_after(ListCell<FunctionRecord>* a, ListCell<FunctionRecord>* b) {
  return name_after(a->data->name, b->data->name);
}


/// The text up to a zero byte in it.
std::string_view before_zero_byte(std::string_view text) {
  if (const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  return text;
}
}  // namespace

char* copy_of_text(std::string_view text) { return Mcopyof(before_zero_byte(text)); }

namespace {

/// The blocks of the lasting texts, kept for the life of the program as
/// the slabs of records are: a text given back becomes a block for records
/// of its size (see give_back_lasting_block).
class LastingTexts {
 public:
  std::string_view copy(std::string_view text) {
    text = before_zero_byte(text);
    char* copy = static_cast<char*>(block(text.size() + 1));
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return {copy, text.size()};
  }

  /// Room for `bytes`, not cleared.
  void* block(size_t bytes) {
    // Each block takes whole grains of the heap and begins on one, as a
    // record's block does.
    const size_t step = (bytes + kAlign - 1) & ~(kAlign - 1);
    Filling& f = filling;
    if (step > f.left) {
      const size_t size = std::max(kBlock, step);
      auto fresh = std::make_unique_for_overwrite<char[]>(size);
      static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlign);
      f.next = fresh.get();
      f.left = size;
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back(std::move(fresh));
    }
    char* at = f.next;
    f.next += step;
    f.left -= step;
    return at;
  }

 private:
  static constexpr size_t kBlock = 1024 * 1024;
  static constexpr size_t kAlign = alignof(std::max_align_t);
  /// The block the calling thread fills.
  struct Filling {
    char* next = nullptr;
    size_t left = 0;
  };
  static thread_local Filling filling;
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

thread_local LastingTexts::Filling LastingTexts::filling;
Lasting<LastingTexts> lasting_texts_kept;
LastingTexts& lasting_texts = lasting_texts_kept.value;

}  // namespace

std::string_view lasting_copy(std::string_view text) { return lasting_texts.copy(text); }

char* take_lasting_text(std::string_view lasting) {
  count_taken(static_cast<int32_t>(lasting.size() + 1));
  return const_cast<char*>(lasting.data());
}

char* copy_of_lasting_text(std::string_view text) { return take_lasting_text(lasting_copy(text)); }

char* free_lasting_text(char* text) {
  if (text != nullptr) give_back_lasting_block(text, static_cast<int32_t>(std::strlen(text) + 1));
  return nullptr;
}

namespace {
/// A lasting constant's record, with the bytes its texts take as counted
/// (their lengths and ending zero bytes), so that counting them reads no
/// text. Its block is the size of a record's block, whose grains the
/// lengths fill.
struct LastingDefine {
  DefineRecord record;
  int32_t name_bytes = 0;
  int32_t value_bytes = 0;
};
static_assert(std::is_standard_layout_v<LastingDefine>);
}  // namespace

DefineRecord* lasting_define_record(std::string_view name, std::string_view value, bool has_value) {
  auto* d = new (lasting_texts.block(sizeof(LastingDefine))) LastingDefine;
  const std::string_view name_copy = lasting_copy(name);
  d->record.name = const_cast<char*>(name_copy.data());
  d->name_bytes = static_cast<int32_t>(name_copy.size() + 1);
  if (has_value) {
    const std::string_view value_copy = lasting_copy(value);
    d->record.value = const_cast<char*>(value_copy.data());
    d->value_bytes = static_cast<int32_t>(value_copy.size() + 1);
  }
  return &d->record;
}

void note_define_record_sizes(const DefineRecord* record, std::vector<int32_t>* sizes) {
  const auto* d = reinterpret_cast<const LastingDefine*>(record);
  sizes->push_back(static_cast<int32_t>(sizeof(DefineRecord)));
  sizes->push_back(d->name_bytes);
  if (record->value != nullptr) sizes->push_back(d->value_bytes);
}

void count_define_records(const DefineRecord* first) {
  thread_local std::vector<int32_t> sizes;
  sizes.clear();
  for (const DefineRecord* record = first; record != nullptr; record = record->next)
    note_define_record_sizes(record, &sizes);
  count_taken_each(sizes.data(), sizes.size());
}

DefineRecord* new_define_record(std::string_view name, std::string_view value, bool has_value) {
  DefineRecord* record = lasting_define_record(name, value, has_value);
  count_define_records(record);
  return record;
}

DefineRecord* free_define_record(DefineRecord* record) {
  free_lasting_text(record->name);
  free_lasting_text(record->value);
  give_back_lasting_block(record, static_cast<int32_t>(sizeof(DefineRecord)));
  return nullptr;
}

FunctionRecord* new_function(ModuleRecord* home, const char* name_text, int32_t line) {
  return new_function(home, std::string_view(name_text), line, true);
}

FunctionNameAndType split_function_text(std::string_view name_text) {
  const size_t length = std::min(name_text.find('('), name_text.size());
  // The last blank within 30 characters before the "(" splits type from name.
  for (size_t i = length; i > 0 && length - i < 30; --i)
    if (name_text[i - 1] == ' ') return {name_text.substr(i, length - i), name_text.substr(0, i - 1)};
  return {name_text.substr(0, length), name_text.substr(0, length)};
}

FunctionRecord* new_function(ModuleRecord* home, std::string_view name_text, int32_t line, bool with_type) {
  FunctionRecord* f = make_record<FunctionRecord>();
  f->home = home;
  f->atline = line;
  f->module_line = line;
  const FunctionNameAndType split = split_function_text(name_text);
  f->name = copy_of_text(split.name);
  if (with_type) f->type = copy_of_text(split.type);
  note_function_card(std::strlen(f->name), home != nullptr);
  function_list = Mcons(f, function_list);
  function_index.add_front(f);
  return f;
}

FunctionRecord* find_function(std::string_view name) { return function_index.first(name); }
FunctionRecord* find_macro(std::string_view name) { return macro_index.first(name); }
bool is_excluded(std::string_view name) { return excluded_index.first(name) != nullptr; }
bool is_excluded(const NameKey& name) { return excluded_index.first(name) != nullptr; }

bool calls_name(const FunctionRecord* caller, std::string_view name) { return calls_name(caller, NameKey(name)); }

bool calls_name(const FunctionRecord* caller, const NameKey& name) {
  own_called_names(caller);
  return called_names.contains(name);
}

bool add_call(FunctionRecord* caller, FunctionRecord* callee) { return add_call(caller, callee, NameKey(callee->name)); }

bool add_call(FunctionRecord* caller, FunctionRecord* callee, const NameKey& callee_name) {
  own_called_names(caller);
  if (!called_names.insert(callee_name)) return false;
  Mcons_to_sublist(callee, &caller->calls);
  Mcons_to_sublist(caller, &callee->called_by);
  return true;
}

void order_model_after_analysis() {
  // Each list is its own, so they are turned apart: a module's functions,
  // defines and includes, and a record's calls and callers (a macro's
  // callers alone). The records are gathered once from their two lists,
  // which are then linked again from the back: walking a list waits on
  // each record in turn, where the pieces reach many records at once.
  std::vector<ModuleRecord*> modules;
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) modules.push_back(m);
  std::vector<FunctionRecord*> records;
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next) records.push_back(f);
  const size_t functions = records.size();
  for (FunctionRecord* f = macro_list; f != nullptr; f = f->next) records.push_back(f);
  function_list = functions > 0 ? records[functions - 1] : nullptr;
  macro_list = records.size() > functions ? records.back() : nullptr;
  function_index.reverse();
  macro_index.reverse();
  // Modules first, a few to a piece: their lists are longer than a record's.
  constexpr size_t kModulesPerPiece = 64;
  constexpr size_t kRecordsPerPiece = 4096;
  const size_t module_pieces = (modules.size() + kModulesPerPiece - 1) / kModulesPerPiece;
  const size_t record_pieces = (records.size() + kRecordsPerPiece - 1) / kRecordsPerPiece;
  for_each_piece_apart(module_pieces + record_pieces, 1, [&](size_t piece, size_t) {
    if (piece < module_pieces) {
      const size_t from = piece * kModulesPerPiece;
      for (size_t i = from; i < std::min(modules.size(), from + kModulesPerPiece); ++i) {
        Mreverse(&modules[i]->functions);
        Mreverse(&modules[i]->defines);
        Mreverse(&modules[i]->includes);
      }
      return;
    }
    const size_t from = (piece - module_pieces) * kRecordsPerPiece;
    for (size_t i = from; i < std::min(records.size(), from + kRecordsPerPiece); ++i) {
      // The first record of each list ends it once turned.
      records[i]->next = i == 0 || i == functions ? nullptr : records[i - 1];
      if (i < functions) Mreverse(&records[i]->calls);
      Mreverse(&records[i]->called_by);
    }
  });
}

void sort_model(bool sort_modules, bool sort_functions) {
  if (sort_modules) {
    module_list = Mstable_sort(module_list, module_after);
    module_index.rebuild(module_list);
  }
  if (sort_functions) {
    function_list = Mstable_sort(function_list, function_after);
    function_index.rebuild(function_list);
    macro_list = Mstable_sort(macro_list, function_after);
    macro_index.rebuild(macro_list);
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next)
      m->functions = Mstable_sort(m->functions, function_cell_after);
  }
}

const char* filename_of_module(const FunctionRecord* f) {
  if (f->macro_home != nullptr) return f->macro_home[0] == '=' ? f->macro_home + 1 : f->macro_home;
  if (f->home != nullptr) return f->home->name;
  return "None";
}

namespace {
void free_function_records(FunctionRecord* list) {
  while (list != nullptr) {
    FunctionRecord* next = list->next;
    Mfree_copy(list->name);
    Mfree_copy(list->type);
    Mfree_copy(list->parms);
    if (list->comments != kCommentsIgnored) Mfree_copy(list->comments);
    Mfree_copy(list->macro_home);
    list_free_records(list->calls);
    list_free_records(list->called_by);
    free_record(list);
    list = next;
  }
}
}  // namespace

void free_excluded_names() {
  for (ExcludedName* e = excluded_list; e != nullptr;) {
    ExcludedName* next = e->next;
    Mfree_copy(e->name);
    free_record(e);
    e = next;
  }
  excluded_list = nullptr;
  excluded_index.clear();
}

void free_defines(ModuleRecord* m) {
  for (DefineRecord* d = m->defines; d != nullptr;) {
    DefineRecord* next = d->next;
    free_define_record(d);
    d = next;
  }
  m->defines = nullptr;
}

void free_includes(ModuleRecord* m) {
  for (IncludeRecord* i = m->includes; i != nullptr;) {
    IncludeRecord* next = i->next;
    free_lasting_text(i->name);
    free_record(i);
    i = next;
  }
  m->includes = nullptr;
}

int64_t define_bytes(const ModuleRecord* m) {
  int64_t bytes = 0;
  for (const DefineRecord* d = m->defines; d != nullptr; d = d->next) {
    bytes += static_cast<int64_t>(sizeof(DefineRecord) + std::strlen(d->name) + 1);
    if (d->value != nullptr) bytes += static_cast<int64_t>(std::strlen(d->value) + 1);
  }
  return bytes;
}

void drop_defines(ModuleRecord* m, int64_t bytes) {
  if (give_backs_watched() || bytes > INT32_MAX) {
    free_defines(m);
    return;
  }
  count_given_back(static_cast<int32_t>(bytes));
  m->defines = nullptr;
}

void free_model() {
  while (module_list != nullptr) {
    ModuleRecord* m = module_list;
    module_list = m->next;
    Mfree_copy(m->name);
    list_free_records(m->functions);
    free_defines(m);
    free_includes(m);
    list_free_records(m->skips);
    free_record(m);
  }
  free_function_records(function_list);
  free_function_records(macro_list);
  function_list = macro_list = nullptr;
  free_excluded_names();
  last_analysed_module = nullptr;
  model_incomplete = false;
  module_index.clear();
  function_index.clear();
  macro_index.clear();
  excluded_index.clear();
  names_owner = nullptr;
  called_names.clear();
}

}  // namespace qx
