// Memory accounting: every dynamic block of the programs is taken and given
// back here, against the budget of free heap (QXHEAP, default 1 GiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace qx {

extern int32_t Mbytes_used;
extern int32_t Mmax_bytes_used;
extern uint32_t Mmin_heap;

/// Largest block one request may ask for.
inline constexpr int32_t kMaxBlock = 64000;

/// The free heap: the budget less the bytes taken through the accounting.
/// Reported in 32 bits, capped at 0xFFFFFFFF.
uint32_t free_heap();
/// The budget in bytes (QXHEAP when set, else 1 GiB), read once.
uint64_t heap_budget();
/// What is wrong with QXHEAP (a value that is not a positive number of
/// bytes), once: the text the first call gives; "" after it, or when all is well.
std::string heap_budget_problem();
/// Sets the budget anew (tests); 0 re-reads QXHEAP.
void set_heap_budget(uint64_t bytes);

void* TAValloc(int32_t size);
void* TAVcalloc(int16_t count, int32_t size);
/// Gives back a block of the stated size; always returns nullptr.
void* Mfree(void* block, int32_t size);
int memory_ok(int32_t size, const char* tag);
int32_t Mlargest_memory_block(int32_t want, int16_t stepa, int16_t stepb);
void Mmemory_report();
[[noreturn]] void Mmemory_error(const char* text, int32_t size);
void Mcheck_pointer(const void* block, const char* name, int32_t size);

/// A counted allocation shows the memory figure (Mshow_memory) only when
/// the kilobytes left have changed since the one before. The line that
/// shows the figure was made anew: the next one shows it whatever it is.
void show_memory_at_next_allocation();

/// Whether each block taken or given back writes a trace line (at trace
/// level 1 only): asked first, since blocks are taken by the million.
bool memory_traced();

/// The count of a block taken, without the block: the same refusals,
/// figures and trace as TAValloc of the size, for memory the program holds
/// elsewhere but counts as its own. count_given_back gives the count back
/// as Mfree would.
void count_taken(int32_t size);
void count_given_back(int32_t size);
/// count_taken of each size in turn, as one count where that comes to the
/// same: the figures end as they would, and a refusal, a trace line or the
/// test hook's failure comes at the block it would have come at.
void count_taken_each(const int32_t* sizes, size_t count);
/// Whether each block given back is looked at (traced, or watched by the
/// address sanitizer), so that the counts of many may not be given back as
/// one.
bool give_backs_watched();
/// Gives back the count of a block of the size (taken by count_taken) whose
/// memory, aligned as a heap block is, lasts as long as the program: where
/// records are carved from slabs and the size is one of theirs, the memory
/// is then a block for records of that size; elsewhere it is left unused.
void give_back_lasting_block(void* block, int32_t size);

/// Cell buffers of windows are not taken through TAValloc, but their
/// creation still needs room in the budget: reserve and release it here.
bool budget_reserve(uint64_t bytes);
void budget_release(uint64_t bytes);

/// Test hook: the n-th allocation from now (1 = the next) fails as if the
/// heap were exhausted; 0 turns the hook off.
void fail_allocation_after(int n);

/// Blocks of records: taken and given back through the accounting like any
/// block, but carved from larger slabs and kept for reuse by size, since a
/// program model holds millions of small records. Sizes up to
/// kLargestRecordBlock; larger ones go to TAValloc and Mfree.
inline constexpr int32_t kLargestRecordBlock = 256;
void* record_block(int32_t size);
void free_record_block(void* block, int32_t size);

/// Allocates a record through the accounting and constructs it in place.
template <class T, class... Args>
T* make_record(Args&&... args) {
  void* block = record_block(static_cast<int32_t>(sizeof(T)));
  return new (block) T{std::forward<Args>(args)...};
}

/// Destroys a record made by make_record and gives its block back.
template <class T>
T* free_record(T* record) {
  record->~T();
  free_record_block(record, static_cast<int32_t>(sizeof(T)));
  return nullptr;
}

}  // namespace qx
