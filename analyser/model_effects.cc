// Effects of reading a module: taken at once, or kept with copies of their
// texts and taken later in order between the held messages.
#include "analyser/model_effects.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/memory.h"

namespace qx {

namespace {

/// What taking one effect may take besides its texts: a few records and
/// list cells, and the bookkeeping of the blocks its texts are copied to.
constexpr uint64_t kEffectRecords = 1024;

thread_local ModuleEffects* kept_here = nullptr;

/// The counts taken by account_memory and not yet given back, by size and
/// kind: a give-back finds the count it gives back, or gives none.
std::unordered_map<int64_t, int32_t> accounted_counts;

int64_t block_kind(int32_t size, bool record) { return (static_cast<int64_t>(size) << 1) | (record ? 1 : 0); }

// The memory is the reading thread's; the main thread counts it as a block
// of the size would be counted, with the same refusals.
void account_one(int32_t bytes, bool record) {
  if (bytes > 0) {
    count_taken(bytes);
    ++accounted_counts[block_kind(bytes, record)];
    return;
  }
  auto it = accounted_counts.find(block_kind(-bytes, record));
  if (it == accounted_counts.end() || it->second == 0) return;
  --it->second;
  count_given_back(-bytes);
}

/// n[0] the bytes taken (> 0) or given back, n[1] whether as a record; n[2]
/// and n[3] the same for a second block, when n[2] is not 0.
void apply_account(const Effect& e) {
  account_one(e.n[0], e.n[1] != 0);
  if (e.n[2] != 0) account_one(e.n[2], e.n[3] != 0);
}

}  // namespace

void ModuleEffects::keep(const Effect& effect, size_t held) {
  if (effect.apply == apply_account)
    for (int i = 0; i < 4; i += 2)
      if (effect.n[i] > 0) memory_bound_ += static_cast<uint64_t>(effect.n[i]);
  Kept& k = kept_.emplace_back(Kept{effect, held});
  k.effect.lasting = 0;
  for (int i = 0; i < 3; ++i) {
    std::string_view& t = k.effect.text[i];
    memory_bound_ += t.size() + 1;
    if ((effect.model_keeps >> i & 1) != 0 && !t.empty()) {
      t = lasting_copy(t);
      k.effect.lasting |= static_cast<uint8_t>(1 << i);
    } else {
      t = texts_.copy(t);
    }
  }
  memory_bound_ += kEffectRecords;
}

void ModuleEffects::take_all(const HeldMessages& messages, WarmUp warm_up) const {
  // How many effects ahead each stage of the warming-up stands.
  constexpr size_t kAhead[] = {12, 6, 2};
  // How many effects ahead the kept effects themselves are fetched: the
  // processor's own fetching ahead stops at each page of them, and the
  // effects of the stages above are read from there.
  constexpr size_t kKeptAhead = 40;
  size_t given = 0;
  const size_t count = kept_.size();
  for (size_t i = 0; i < count; ++i) {
    // The effects and their texts were written by another thread, most
    // often long before: they are fetched some effects ahead.
    if (i + kKeptAhead < count) {
      const char* ahead = reinterpret_cast<const char*>(&kept_[i + kKeptAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + sizeof(Kept) - 1);
    }
    if (i + kAhead[0] < count) __builtin_prefetch(kept_[i + kAhead[0]].effect.text[0].data());
    // The first message held after an effect, and then its text.
    if (i + 2 * kAhead[0] < count && kept_[i + 2 * kAhead[0]].held < messages.size())
      __builtin_prefetch(&messages[kept_[i + 2 * kAhead[0]].held]);
    if (i + kAhead[0] < count && kept_[i + kAhead[0]].held < messages.size())
      __builtin_prefetch(messages[kept_[i + kAhead[0]].held].text.data());
    if (warm_up != nullptr)
      for (int stage = 0; stage < 3; ++stage)
        if (i + kAhead[stage] < count) warm_up(kept_[i + kAhead[stage]].effect, stage);
    const Kept& k = kept_[i];
    if (k.held > given) {
      give_out(messages, given, k.held);
      given = k.held;
    }
    k.effect.apply(k.effect);
  }
  give_out(messages, given, messages.size());
}

bool ModuleEffects::extend_last(Effect::Apply apply, const void* records, size_t held, uint64_t text_bytes) {
  if (kept_.empty()) return false;
  const Kept& last = kept_.back();
  if (last.effect.apply != apply || last.effect.records != records || last.held != held) return false;
  memory_bound_ += text_bytes + kEffectRecords;
  return true;
}

EffectRecording::EffectRecording(ModuleEffects* effects) : before_(kept_here) { kept_here = effects; }
EffectRecording::~EffectRecording() { kept_here = before_; }

bool effects_kept() { return kept_here != nullptr; }

void take_effect(const Effect& effect) {
  if (kept_here == nullptr) {
    effect.apply(effect);
    return;
  }
  kept_here->keep(effect, held_message_count());
}

bool extend_kept_effect(Effect::Apply apply, const void* records, uint64_t text_bytes) {
  return kept_here != nullptr && kept_here->extend_last(apply, records, held_message_count(), text_bytes);
}

namespace {
/// The bytes of a block, and of a second one unless `second` is 0, each
/// as a record's or not.
void account(int32_t bytes, bool record, int32_t second = 0, bool second_record = false) {
  Effect e;
  e.apply = apply_account;
  e.n[0] = bytes;
  e.n[1] = record ? 1 : 0;
  e.n[2] = second;
  e.n[3] = second_record ? 1 : 0;
  take_effect(e);
}
}  // namespace

void account_memory(int32_t bytes) { account(bytes, false); }
void account_record(int32_t bytes) { account(bytes, true); }

namespace {
/// The files a thread reading apart has open, with the lengths of their
/// names, for the accounting of their registration.
thread_local std::vector<std::pair<FILE*, int32_t>> files_apart;

/// The record and name of an open file, counted (1) or given back (-1).
void count_open_file(int32_t name_bytes, int sign) {
  // One effect for both: a module's headers are opened by the thousand.
  if (sign > 0)
    account(registered_file_record_size(), true, name_bytes, false);
  else
    account(-name_bytes, false, -registered_file_record_size(), true);
}
}  // namespace

FILE* open_source_file(const char* name) {
  if (kept_here == nullptr) return open_read_file(name);
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) Mfatal(kUnableToOpenFile, name, 'r');
  // The registry's record and its copy of the name, as the main thread's
  // opening takes them.
  auto name_bytes = static_cast<int32_t>(std::strlen(name) + 1);
  count_open_file(name_bytes, 1);
  files_apart.emplace_back(file, name_bytes);
  return file;
}

void count_source_file_opened(const char* name) { count_open_file(static_cast<int32_t>(std::strlen(name) + 1), 1); }

void count_source_file_closed(const char* name) { count_open_file(static_cast<int32_t>(std::strlen(name) + 1), -1); }

void close_source_file(FILE* file) {
  if (kept_here == nullptr) {
    finish_input_file(file);
    return;
  }
  for (auto it = files_apart.begin(); it != files_apart.end(); ++it)
    if (it->first == file) {
      count_open_file(it->second, -1);
      files_apart.erase(it);
      break;
    }
  std::fclose(file);
}

}  // namespace qx
