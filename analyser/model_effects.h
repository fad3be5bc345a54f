// What reading a module does to the program model. The scanner, the
// preprocessor and the recognition work on the module's text alone and say
// each change of the model as an effect: the main thread takes it at once,
// or, while a module is read on a helper thread, the effect is kept in order
// with the messages held meanwhile, and the main thread takes them all later,
// in the order of the modules, as if it had read the module itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "analyser/program_model.h"
#include "foundation/messages.h"

namespace qx {

/// One change of the model: the routine that makes it, with its numbers and
/// texts. The texts are views; a kept effect views copies of its own.
struct Effect {
  using Apply = void (*)(const Effect&);
  Apply apply = nullptr;
  ModuleRecord* module = nullptr;
  int32_t n[4] = {0, 0, 0, 0};
  union {
    /// The hash of the name an effect looks up.
    uint64_t hash = 0;
    /// Records the reading thread made for the model, which the effect
    /// takes into it (a chain of constants' records), for an effect that
    /// looks no name up: effects are kept by the hundred thousand, and
    /// each byte of one is read again.
    void* records;
  };
  std::string_view text[3];
  /// The texts the model keeps as they are, one bit for each (an include's
  /// name, a constant's new value): a kept effect copies them among the
  /// lasting texts, and says which it copied so in `lasting`, so that
  /// taking it need not copy them again.
  uint8_t model_keeps = 0;
  uint8_t lasting = 0;
  /// A yes or no the effect carries beside its numbers (a macro's: whether
  /// its file lies among the C library's headers).
  bool flag = false;
  bool is_lasting(int which) const { return (lasting >> which & 1) != 0; }
};

/// The effects of one module read apart, in the order they were said.
class ModuleEffects {
 public:
  /// Keeps a copy of the effect, after the first held messages held so far.
  void keep(const Effect& effect, size_t held);
  /// Takes the effects into the model in order, giving out each held message
  /// where it was said among them; then the messages after the last effect.
  /// `warm_up`, where given, readies the caches for an effect taken some
  /// steps later (stage 0 the farthest, 2 the nearest), so that the misses
  /// of many lookups overlap instead of following one another.
  using WarmUp = void (*)(const Effect&, int stage);
  void take_all(const HeldMessages& messages, WarmUp warm_up = nullptr) const;
  /// Whether the effect kept last is taken by `apply` with these `records`
  /// and nothing was held since it was kept (`held` messages are): it then
  /// takes one more record, which its maker links to the others, and the
  /// memory bound grows as an effect of its own with texts of `text_bytes`
  /// would have grown it.
  bool extend_last(Effect::Apply apply, const void* records, size_t held, uint64_t text_bytes);
  /// Accounted memory the effects may take at most when they are taken: the
  /// memory they account for (see account_memory), their texts, and records
  /// for each.
  uint64_t memory_bound() const { return memory_bound_; }

 private:
  struct Kept {
    Effect effect;
    size_t held;
  };
  std::vector<Kept> kept_;
  TextArena texts_{65536};
  uint64_t memory_bound_ = 0;
};

/// While it lives, the calling thread keeps its effects in the list instead
/// of taking them into the model; its messages must be held as well.
class EffectRecording {
 public:
  explicit EffectRecording(ModuleEffects* effects);
  ~EffectRecording();
  EffectRecording(const EffectRecording&) = delete;
  EffectRecording& operator=(const EffectRecording&) = delete;

 private:
  ModuleEffects* before_;
};

/// Whether the calling thread keeps its effects (reads a module apart).
bool effects_kept();

/// Takes the effect into the model now, or keeps it when the thread reads a
/// module apart.
void take_effect(const Effect& effect);
/// On a thread that reads a module apart, ModuleEffects::extend_last for
/// the messages held so far; false on another.
bool extend_kept_effect(Effect::Apply apply, const void* records, uint64_t text_bytes);

/// The memory that reading a module takes for a while (its read buffers)
/// belongs to the reading thread; this effect takes (bytes > 0) or gives
/// back (bytes < 0) the same amount through the accounting, so that the
/// figures and the low-memory rules are those of a module read by the main
/// thread. Only the count moves: the memory stays the reading thread's.
void account_memory(int32_t bytes);
/// The same for the record of a reading.
void account_record(int32_t bytes);

/// Opens a file that reading a module needs: through the file registry on a
/// thread that takes its effects at once, directly on one that reads apart.
/// Ends the run (or the reading) when the file cannot be opened.
FILE* open_source_file(const char* name);
/// Closes a file opened by open_source_file on the same thread.
void close_source_file(FILE* file);
/// The memory an open source file takes (its record among the open files
/// and its copy of the name), counted for a file whose reading is handed
/// over without opening it, and given back; on any thread.
void count_source_file_opened(const char* name);
void count_source_file_closed(const char* name);

}  // namespace qx
