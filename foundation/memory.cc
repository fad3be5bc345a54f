// Memory accounting over the system heap, against the free-heap budget.
#include "foundation/memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sanitizer/asan_interface.h>

#include "foundation/messages.h"

namespace qx {

int32_t Mbytes_used = 0;
int32_t Mmax_bytes_used = 0;
uint32_t Mmin_heap = 0xFFFFFFFFu;

namespace {

constexpr int kMemoryTrace = 0;
uint64_t budget = 0;
uint64_t reserved = 0;  // window cell buffers, outside the block accounting
int fail_countdown = 0;

std::string budget_problem;

uint64_t read_budget() {
  const char* text = std::getenv("QXHEAP");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && v > 0 && errno == 0 && text[0] != '-') return v;
    budget_problem = std::string("QXHEAP=") + text + " is not a positive number of bytes; the budget is 1 GiB";
  }
  return uint64_t{1} << 30;
}

uint64_t taken() { return static_cast<uint64_t>(Mbytes_used < 0 ? 0 : Mbytes_used) + reserved; }

/// The system heap asked directly for n bytes: refused when the budget
/// cannot hold them (or the allocator fails, or the test hook says so).
void* system_alloc(uint64_t n, bool zeroed) {
  if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
  if (n > free_heap()) return nullptr;
  return zeroed ? std::calloc(1, n) : std::malloc(n);
}

void note_allocation(int32_t size) {
  Mbytes_used += size;
  if (Mbytes_used > Mmax_bytes_used) Mmax_bytes_used = Mbytes_used;
  uint32_t left = free_heap();
  if (left < Mmin_heap) Mmin_heap = left;
}

}  // namespace

bool memory_traced() { return Mtrace_wanted(kMemoryTrace); }

uint64_t heap_budget() {
  if (budget == 0) budget = read_budget();
  return budget;
}

void set_heap_budget(uint64_t bytes) { budget = bytes == 0 ? read_budget() : bytes; }

std::string heap_budget_problem() {
  heap_budget();
  std::string problem;
  problem.swap(budget_problem);
  return problem;
}

uint32_t free_heap() {
  uint64_t b = heap_budget();
  uint64_t t = taken();
  uint64_t left = t >= b ? 0 : b - t;
  return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

bool budget_reserve(uint64_t bytes) {
  if (bytes > free_heap()) return false;
  reserved += bytes;
  return true;
}

void budget_release(uint64_t bytes) { reserved = bytes > reserved ? 0 : reserved - bytes; }

void fail_allocation_after(int n) { fail_countdown = n; }

bool Mpointer_plausible(const void* block) {
  // The heap hands out blocks aligned for any object; nothing else is a block.
  return block != nullptr && reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

void Mmemory_error(const char* text, int32_t size) {
  Mtrace_level = 1;
  Mfatal("%s; size %ld", text, static_cast<long>(size));
}

void Mcheck_pointer(const void* block, const char* name, int32_t size) {
  if (Mpointer_plausible(block)) return;
  char text[120];
  std::snprintf(text, sizeof text, "%s, Bad pointer %p", name, block);
  Mmemory_error(text, size);
}

namespace {
/// The accounting is the main thread's: a helper thread never uses it.
void check_thread(const char* routine) {
  if (messages_held()) Mfatal("QX:%s on a helper thread", routine);
}

/// The refusals of a block of the size taken other than from the system
/// heap directly: as TAValloc's, the budget and the test hook included.
void refuse_unless_room(int32_t size, const char* routine) {
  check_thread(routine);
  if (size <= 0) Mmemory_error("TAValloc -ve", size);
  if (size > kMaxBlock) Mmemory_error("TAValloc too big", size);
  if (fail_countdown > 0 && --fail_countdown == 0) Mmemory_error("TAValloc, No RAM", size);
  if (static_cast<uint32_t>(size) > free_heap()) Mmemory_error("TAValloc, No RAM", size);
}

/// The kilobytes left when a counted allocation last showed the memory
/// figure.
uint32_t kilobytes_shown = UINT32_MAX;

/// Counts a block taken (none when only its count is taken).
void note_taken(int32_t size, const void* block) {
  note_allocation(size);
  if (memory_traced()) Mtrace(kMemoryTrace, "TAValloc %ld returning %p, %lu left", static_cast<long>(size), block,
         static_cast<unsigned long>(free_heap()));
  // The memory figure changes only with the kilobytes left, and most blocks
  // taken are records of a few dozen bytes: one that leaves the kilobytes
  // as they were has nothing new to show.
  const uint32_t kilobytes = free_heap() / 1024;
  if (kilobytes == kilobytes_shown) return;
  kilobytes_shown = kilobytes;
  Mshow_memory();
}
}  // namespace

void show_memory_at_next_allocation() { kilobytes_shown = UINT32_MAX; }

void* TAValloc(int32_t size) {
  check_thread("TAValloc");
  if (size <= 0) Mmemory_error("TAValloc -ve", size);
  if (size > kMaxBlock) Mmemory_error("TAValloc too big", size);
  void* block = system_alloc(static_cast<uint64_t>(size), false);
  if (block == nullptr) Mmemory_error("TAValloc, No RAM", size);
  Mcheck_pointer(block, "TAValloc", size);
  note_taken(size, block);
  return block;
}

void count_taken(int32_t size) {
  refuse_unless_room(size, "TAValloc");
  note_taken(size, nullptr);
}

void count_taken_each(const int32_t* sizes, size_t count) {
  bool together = !memory_traced() && fail_countdown == 0;
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    together = together && sizes[i] > 0 && sizes[i] <= kMaxBlock;
    total += sizes[i];
  }
  if (!together || total > int64_t{free_heap()}) {
    for (size_t i = 0; i < count; ++i) count_taken(sizes[i]);
    return;
  }
  check_thread("TAValloc");
  note_taken(static_cast<int32_t>(total), nullptr);
}

void count_given_back(int32_t size) {
  check_thread("Mfree");
  if (memory_traced()) Mtrace(kMemoryTrace, "free counted %ld", static_cast<long>(size));
  Mbytes_used -= size;
}

namespace {

// Record slabs. Under the address sanitizer every record is a block of its
// own, so that a record used after it was given back is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
constexpr int32_t kGrain = alignof(std::max_align_t);
constexpr int32_t kClasses = kLargestRecordBlock / kGrain;
constexpr size_t kSlab = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};
FreeBlock* free_blocks[kClasses + 1] = {};
/// Each class carves its own slab, so that records of one kind made one
/// after another lie one after another: a walk of a list of them then reads
/// memory in order, which the processor fetches ahead.
char* slab_at[kClasses + 1] = {};
char* slab_end[kClasses + 1] = {};
/// The slabs, kept for the life of the program.
struct Slab {
  Slab* next;
};
Slab* slabs = nullptr;

int32_t class_of(int32_t size) { return (size + kGrain - 1) / kGrain; }

/// A block of the class from its free list or the current slab; none when
/// the system has no slab to give.
void* carve(int32_t cls) {
  if (FreeBlock* b = free_blocks[cls]) {
    free_blocks[cls] = b->next;
    return b;
  }
  const size_t bytes = static_cast<size_t>(cls) * kGrain;
  char*& at = slab_at[cls];
  if (at == nullptr || static_cast<size_t>(slab_end[cls] - at) < bytes) {
    void* fresh = std::malloc(kSlab);
    if (fresh == nullptr) return nullptr;
    Slab* slab = static_cast<Slab*>(fresh);
    slab->next = slabs;
    slabs = slab;
    // The first grain holds the slab's link; blocks follow, each aligned.
    at = static_cast<char*>(fresh) + kGrain;
    slab_end[cls] = static_cast<char*>(fresh) + kSlab;
  }
  void* block = at;
  at += bytes;
  return block;
}

}  // namespace

void* record_block(int32_t size) {
  if (!kPooled || size > kLargestRecordBlock) return TAValloc(size);
  refuse_unless_room(size, "record_block");
  void* block = carve(class_of(size));
  if (block == nullptr) Mmemory_error("TAValloc, No RAM", size);
  note_taken(size, block);
  return block;
}

void free_record_block(void* block, int32_t size) {
  if (!kPooled || size > kLargestRecordBlock) {
    Mfree(block, size);
    return;
  }
  check_thread("free_record_block");
  if (block == nullptr) Mmemory_error("Mfree NULL", size);
  if (memory_traced()) Mtrace(kMemoryTrace, "free %p, %ld", block, static_cast<long>(size));
  Mcheck_pointer(block, "Mfree", size);
  Mbytes_used -= size;
  FreeBlock* b = static_cast<FreeBlock*>(block);
  const int32_t cls = class_of(size);
  b->next = free_blocks[cls];
  free_blocks[cls] = b;
}

bool give_backs_watched() { return !kPooled || memory_traced(); }

void give_back_lasting_block(void* block, int32_t size) {
  if (kPooled && size <= kLargestRecordBlock) {
    free_record_block(block, size);
    return;
  }
  count_given_back(size);
  // A use of the memory after this is still caught where the address
  // sanitizer looks.
  ASAN_POISON_MEMORY_REGION(block, static_cast<size_t>(size));
}

void* TAVcalloc(int16_t count, int32_t size) {
  char text[80];
  if (size <= 0 || count <= 0) {
    std::snprintf(text, sizeof text, "TAVcalloc(-ve) elements %d,%ld", count, static_cast<long>(size));
    Mmemory_error(text, size);
  }
  int64_t total64 = static_cast<int64_t>(count) * size;
  if (total64 > kMaxBlock) {
    std::snprintf(text, sizeof text, "TAVcalloc too big elements %d,%ld", count, static_cast<long>(size));
    Mmemory_error(text, size);
  }
  int32_t total = static_cast<int32_t>(total64);
  uint32_t left = free_heap();
  if (left < 500 || left < static_cast<uint32_t>(total)) Mmemory_error("TAVcalloc", total);
  void* block = system_alloc(static_cast<uint64_t>(total), true);
  if (block == nullptr) Mmemory_error("TAVcalloc Failed", total);
  Mcheck_pointer(block, "TAVcalloc", total);
  note_allocation(total);
  if (memory_traced()) Mtrace(kMemoryTrace, "TAVcalloc %d,%ld returning %p, %lu left", count, static_cast<long>(size), block,
         static_cast<unsigned long>(free_heap()));
  Mshow_memory();
  return block;
}

void* Mfree(void* block, int32_t size) {
  check_thread("Mfree");
  if (block == nullptr) Mmemory_error("Mfree NULL", size);
  if (memory_traced()) Mtrace(kMemoryTrace, "free %p, %ld", block, static_cast<long>(size));
  Mcheck_pointer(block, "Mfree", size);
  Mbytes_used -= size;
  std::free(block);
  return nullptr;
}

int memory_ok(int32_t size, const char* tag) {
  int32_t n = size;
  while (n > 0) {
    void* block = system_alloc(static_cast<uint64_t>(n), false);
    if (block == nullptr) {
      Muser("Memory OK? from %s:failed to alloc %ld", tag, static_cast<long>(n));
      Mmemory_report();
      return 0;
    }
    Mcheck_pointer(block, "memory_ok", n);
    std::free(block);
    if (n > 1000)
      n -= 1000;
    else if (n > 100)
      n -= 100;
    else
      n -= 10;
  }
  MDUMP("%s:memory OK for %ld", tag, static_cast<long>(size));
  Mmemory_report();
  return 1;
}

int32_t Mlargest_memory_block(int32_t want, int16_t stepa, int16_t stepb) {
  if (memory_traced()) Mtrace(kMemoryTrace, "Mlargest_memory_block want %ld, stepa %d, stepb %d", static_cast<long>(want), stepa, stepb);
  int32_t n = want;
  while (n > 0) {
    void* block = system_alloc(static_cast<uint64_t>(n), false);
    if (block != nullptr) {
      std::free(block);
      if (n < want)
        MDUMP("largest_memory_block(%ld,%d,%d) is %ld", static_cast<long>(want), stepa, stepb, static_cast<long>(n));
      return n;
    }
    if (stepa < n)
      n -= stepa;
    else
      n -= stepb;
    if (stepa <= 0 && stepb <= 0) break;
  }
  MDUMP("Mlargest_memory_block (%ld,%ld,%d)failed to get even %d", static_cast<long>(want), static_cast<long>(stepa),
        stepb, static_cast<int>(stepb));
  return 0;
}

void Mmemory_report() {
  MDUMP("TAV memory :Mbytes_used %ld, Mmax_bytes_used %ld", static_cast<long>(Mbytes_used),
        static_cast<long>(Mmax_bytes_used));
  uint32_t min_heap = Mmin_heap == 0xFFFFFFFFu ? free_heap() : Mmin_heap;
  MDUMP("Heap memory:Remaining %lu, Mmin_heap %lu", static_cast<unsigned long>(free_heap()),
        static_cast<unsigned long>(min_heap));
}

}  // namespace qx
