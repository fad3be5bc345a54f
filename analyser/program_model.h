// The program model: modules, functions and macros with their call links,
// and per module its defined constants, include files and skipped stretches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
  int32_t nline = 1;
  /// Set once the comment pass found a comment, kept after the writer has
  /// released the text.
  bool had_comment = false;
  /// The writer's qualified name, kept once built for the widths in force.
  mutable std::string qualified;
  mutable int32_t qualified_widths = -1;
};

struct DefineRecord {
  DefineRecord* next = nullptr;
  char* name = nullptr;
  char* value = nullptr;
};

enum IncludeStatus : int16_t { INCLUDED = 1, FOUND = 2, NOT_FOUND = 3 };

struct IncludeRecord {
  IncludeRecord* next = nullptr;
  char* name = nullptr;
  int16_t status = NOT_FOUND;
};

struct SkipRange {
  SkipRange* next = nullptr;
  int32_t first_line = 0;
  int32_t last_line = 0;
};

/// Hashes names given as any kind of string, so that a lookup by a
/// string_view makes no copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

/// An index beside a list of records, by name. Each name keeps its records in
/// list order, so the first one is the list's first match.
template <class T>
class NameIndex {
 public:
  void clear() { map_.clear(); }
  /// The record was put at the front of the list.
  void add_front(T* record) {
    auto& v = map_[record->name];
    v.insert(v.begin(), record);
  }
  /// The record was appended at the end of the list.
  void add_back(T* record) { map_[record->name].push_back(record); }
  void remove(T* record) {
    auto it = map_.find(std::string_view(record->name));
    if (it == map_.end()) return;
    auto& v = it->second;
    for (auto r = v.begin(); r != v.end(); ++r)
      if (*r == record) {
        v.erase(r);
        break;
      }
    if (v.empty()) map_.erase(it);
  }
  /// The list was reversed.
  void reverse() {
    for (auto& [name, v] : map_) std::reverse(v.begin(), v.end());
  }
  T* first(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : it->second.front();
  }
  const std::vector<T*>* all(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it->second;
  }
  /// Rebuilds the index from the list, in list order.
  void rebuild(T* list) {
    map_.clear();
    for (T* r = list; r != nullptr; r = r->next) add_back(r);
  }

 private:
  std::unordered_map<std::string, std::vector<T*>, NameHash, std::equal_to<>> map_;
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

extern NameIndex<ModuleRecord> module_index;
extern NameIndex<FunctionRecord> function_index;
extern NameIndex<FunctionRecord> macro_index;
extern NameIndex<ExcludedName> excluded_index;

/// Stands in for a comment found while memory was short; never released.
extern const char* const kCommentsIgnored;

/// Creates a FunctionRecord at the front of function_list (and its index).
FunctionRecord* new_function(ModuleRecord* home, const char* name_text, int32_t line);
/// The first FunctionRecord of that name in function_list, or none.
FunctionRecord* find_function(std::string_view name);
FunctionRecord* find_macro(std::string_view name);
bool is_excluded(std::string_view name);

/// True when the caller already calls a function of that name.
bool calls_name(const FunctionRecord* caller, std::string_view name);
/// Records that caller calls callee, on both sides, once per callee name.
/// Returns false when the caller already calls a function of that name.
bool add_call(FunctionRecord* caller, FunctionRecord* callee);

/// After the last module: turns every list into order of appearance.
void order_model_after_analysis();
/// Sorting before writing: modules, and functions and macros, by upper-cased name.
void sort_model(bool sort_modules, bool sort_functions);

/// The file name of a function's or macro's home; "None" when there is none.
const char* filename_of_module(const FunctionRecord* f);

/// Frees excluded_list and its index.
void free_excluded_names();
/// Frees the whole model.
void free_model();

}  // namespace qx
