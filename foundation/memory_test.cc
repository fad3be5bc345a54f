/*
 * Exercises the memory accounting from outside: counters, refusals, the budget, the failure hook,
 * counts without blocks and the reuse of record blocks. The counters are shared by the whole
 * process, so most tests note Mbytes_used first and check differences from it. Budgets are set as
 * the bytes already used plus a margin, which makes the free heap a known figure. Refusals end the
 * program through TAVcleanup, so they are checked by their closing text.
 */
#include "foundation/memory.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "foundation/messages.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

class MemoryTest : public ::testing::Test {
 protected:
  // The budget and the failure countdown outlive a test; left set, they could make an unrelated
  // allocation in a later test fail.
  void TearDown() override {
    set_heap_budget(0);
    fail_allocation_after(0);
  }
};

TEST_F(MemoryTest, CountersFollowAllocationsAndFrees) {
  int32_t used = Mbytes_used;
  int32_t max_before = Mmax_bytes_used;
  void* a = TAValloc(100);
  void* b = TAValloc(50);
  EXPECT_EQ(Mbytes_used, used + 150);
  b = Mfree(b, 50);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Mbytes_used, used + 100);
  // The peak never falls when blocks are given back, and earlier work may have pushed it above
  // used + 150, so only a lower bound can be checked.
  EXPECT_GE(Mmax_bytes_used, std::max(max_before, used + 150));
  Mfree(a, 100);
  EXPECT_EQ(Mbytes_used, used);
}

TEST_F(MemoryTest, CallocZeroesAndCounts) {
  int32_t used = Mbytes_used;
  auto* p = static_cast<unsigned char*>(TAVcalloc(10, 30));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(Mbytes_used, used + 300);
  Mfree(p, 300);
}

TEST_F(MemoryTest, RefusalsEndTheProgramNamingTheOperation) {
  EXPECT_TERMINATES(TAValloc(0), "Termination:TAValloc -ve; size 0");
  EXPECT_TERMINATES(TAValloc(-5), "Termination:TAValloc -ve; size -5");
  EXPECT_TERMINATES(TAValloc(64001), "Termination:TAValloc too big; size 64001");
  EXPECT_TERMINATES(TAVcalloc(0, 10), "Termination:TAVcalloc\\(-ve\\) elements 0,10; size 10");
  // Each element fits, but 100 * 700 = 70000 passes the block limit; the text still quotes the
  // element size.
  EXPECT_TERMINATES(TAVcalloc(100, 700), "Termination:TAVcalloc too big elements 100,700; size 700");
  EXPECT_TERMINATES(Mfree(nullptr, 8), "Termination:Mfree NULL; size 8");
  EXPECT_TERMINATES(Mcheck_pointer(reinterpret_cast<void*>(0x1003), "probe", 4),
                    "Termination:probe, Bad pointer 0x1003; size 4");
  // The limit is inclusive: 64000 is granted, 64001 above is refused.
  void* largest = TAValloc(64000);
  EXPECT_NE(largest, nullptr);
  Mfree(largest, 64000);
}

TEST_F(MemoryTest, ExhaustedBudgetEndsWithNoRam) {
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 1000);
  EXPECT_TERMINATES(TAValloc(5000), "Termination:TAValloc, No RAM; size 5000");
  // 10 * 200 = 2000 exceeds the 1000 bytes left, and here the text quotes the product, not the
  // element size.
  EXPECT_TERMINATES(TAVcalloc(10, 200), "Termination:TAVcalloc; size 2000");
}

TEST_F(MemoryTest, InjectedFailureHitsTheNthAllocation) {
  // With 2 set, the allocation of first uses up one count and succeeds.
  fail_allocation_after(2);
  void* first = TAValloc(16);
  EXPECT_TERMINATES(
      {
        fail_allocation_after(1);
        TAValloc(16);
      },
      "TAValloc, No RAM; size 16");
  fail_allocation_after(0);
  Mfree(first, 16);
}

TEST_F(MemoryTest, ACountWithoutABlockFollowsTheRulesOfBlocks) {
  const int32_t used = Mbytes_used;
  count_taken(100);
  EXPECT_EQ(Mbytes_used, used + 100);
  EXPECT_GE(Mmax_bytes_used, used + 100);
  count_given_back(100);
  EXPECT_EQ(Mbytes_used, used);
  // Refusals of a bare count carry TAValloc's name, since the same rules apply.
  EXPECT_TERMINATES(count_taken(0), "Termination:TAValloc -ve; size 0");
  EXPECT_TERMINATES(count_taken(64001), "Termination:TAValloc too big; size 64001");
  EXPECT_TERMINATES(
      {
        set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 1000);
        count_taken(5000);
      },
      "Termination:TAValloc, No RAM; size 5000");
  EXPECT_TERMINATES(
      {
        fail_allocation_after(1);
        count_taken(16);
      },
      "TAValloc, No RAM; size 16");
}

// Counts taken together end where counts taken in turn would, and any of
// them refused is refused by its own size.
TEST_F(MemoryTest, CountsTakenTogetherEndAsCountsTakenInTurn) {
  const int32_t used = Mbytes_used;
  // Resetting both marks allows exact checks: the peak must end at used + 333, and the lowest free
  // heap must come down from its highest value.
  Mmax_bytes_used = used;
  Mmin_heap = 0xFFFFFFFFu;
  const int32_t three[] = {24, 9, 300};
  count_taken_each(three, 3);
  EXPECT_EQ(Mbytes_used, used + 333);
  EXPECT_EQ(Mmax_bytes_used, used + 333);
  EXPECT_EQ(Mmin_heap, free_heap());
  count_given_back(333);
  // Blocks of the largest size, together larger than any one block may be.
  const int32_t largest[] = {kMaxBlock, kMaxBlock, 16};
  count_taken_each(largest, 3);
  EXPECT_EQ(Mbytes_used, used + 2 * kMaxBlock + 16);
  // Giving back a count is not held to kMaxBlock: 128016 goes back in one call.
  count_given_back(2 * kMaxBlock + 16);
  // With 100 bytes left, 24 and 9 fit and leave 67, so the refusal names 300 and not the sum 333.
  EXPECT_TERMINATES(
      {
        set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 100);
        count_taken_each(three, 3);
      },
      "Termination:TAValloc, No RAM; size 300");
  const int32_t too_big[] = {24, 64001};
  EXPECT_TERMINATES(count_taken_each(too_big, 2), "Termination:TAValloc too big; size 64001");
  // The hook counts each size as an allocation of its own, so the second, 9, fails.
  EXPECT_TERMINATES(
      {
        fail_allocation_after(2);
        count_taken_each(three, 3);
      },
      "TAValloc, No RAM; size 9");
}

TEST_F(MemoryTest, ALastingBlockGivenBackServesRecordsOfItsSize) {
  // Static storage is required because the accounting may hand this memory out as a record block
  // long after the test returns.
  alignas(std::max_align_t) static char small[48];
  alignas(std::max_align_t) static char large[kLargestRecordBlock + 16];
  const int32_t used = Mbytes_used;
  // The counts are taken first because giving a lasting block back lowers Mbytes_used by its size.
  count_taken(40);
  count_taken(kLargestRecordBlock + 10);
  give_back_lasting_block(small, 40);
  give_back_lasting_block(large, kLargestRecordBlock + 10);
  EXPECT_EQ(Mbytes_used, used);
#if defined(__SANITIZE_ADDRESS__)
  // Records are blocks of their own here: the memory is left, and a use of
  // it is caught.
  EXPECT_TRUE(__asan_address_is_poisoned(small));
  EXPECT_TRUE(__asan_address_is_poisoned(large));
#else
  void* record = record_block(40);
  EXPECT_EQ(record, small);
  EXPECT_EQ(Mbytes_used, used + 40);
  free_record_block(record, 40);
#endif
  // 266 is above kLargestRecordBlock, so the request goes to TAValloc and the memory of large is
  // not reused.
  void* block = record_block(kLargestRecordBlock + 10);
  EXPECT_NE(block, large);
  free_record_block(block, kLargestRecordBlock + 10);
  EXPECT_EQ(Mbytes_used, used);
}

TEST_F(MemoryTest, ProbesAnswerAgainstTheBudget) {
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 3500);
  testing::internal::CaptureStdout();
  EXPECT_EQ(memory_ok(4000, "probe"), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Memory OK? from probe:failed to alloc 4000"), std::string::npos) << out;
  EXPECT_EQ(memory_ok(3000, "probe"), 1);

  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 12000);
  // Stepping down from 30000 by 5000, the first size that fits in 12000 is 10000; the finer step
  // does not raise the answer to 11000.
  EXPECT_EQ(Mlargest_memory_block(30000, 5000, 1000), 10000);
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 500);
  EXPECT_EQ(Mlargest_memory_block(30000, 5000, 1000), 0);
}

TEST_F(MemoryTest, ReservationsShrinkTheFreeHeap) {
  set_heap_budget(static_cast<uint64_t>(Mbytes_used) + 10000);
  EXPECT_TRUE(budget_reserve(8000));
  EXPECT_EQ(free_heap(), 2000u);
  // A refused reservation takes nothing: releasing the 8000 alone restores the full 10000.
  EXPECT_FALSE(budget_reserve(3000));
  budget_release(8000);
  EXPECT_EQ(free_heap(), 10000u);
}

/// QXHEAP that is not a positive number of bytes is said once, and the
/// default budget holds.
TEST(HeapBudgetTest, ABadValueIsSaidOnce) {
  struct Case {
    const char* value;
    uint64_t budget;
    bool problem;
  };
  const Case cases[] = {
      {"12000", 12000, false}, {"abc", uint64_t{1} << 30, true}, {"-5", uint64_t{1} << 30, true},
      {"0", uint64_t{1} << 30, true}, {"12k", uint64_t{1} << 30, true},
      {"99999999999999999999999", uint64_t{1} << 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("QXHEAP", c.value, 1);
    // The budget is read once, so the new value counts only after this call, which also lets the
    // next bad value be reported afresh.
    set_heap_budget(0);
    EXPECT_EQ(heap_budget(), c.budget);
    std::string problem = heap_budget_problem();
    EXPECT_EQ(!problem.empty(), c.problem) << problem;
    if (c.problem) {
      EXPECT_EQ(problem, std::string("QXHEAP=") + c.value + " is not a positive number of bytes; the budget is 1 GiB");
    }
    EXPECT_EQ(heap_budget_problem(), "");
  }
  // This test has no fixture to restore the budget, and the variable must go before the re-read or
  // the last bad value would be read again.
  unsetenv("QXHEAP");
  set_heap_budget(0);
}

}  // namespace
}  // namespace qx
