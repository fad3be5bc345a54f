// Tests of ordered work with helper threads: items come out in order, each
// done once, whoever does it; the way out of the program is safe while
// helpers are at work.
#include "foundation/ordered_work.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/messages.h"
#include "foundation/stop_signals.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

TEST(OrderedWorkTest, EveryItemIsDoneOnceAndTakenInOrder) {
  for (size_t count : {0, 1, 2, 7, 500}) {
    SCOPED_TRACE(count);
    std::vector<int> done_by_helpers(count, 0);
    std::vector<int> done_by_main(count, 0);
    std::vector<size_t> taken;
    {
      OrderedWork work(count, 4, 3, [&](size_t i) { ++done_by_helpers[i]; });
      for (size_t i = 0; i < count; ++i) {
        if (work.main_does(i)) ++done_by_main[i];
        EXPECT_EQ(done_by_helpers[i] + done_by_main[i], 1) << i;
        taken.push_back(i);
        work.done_with(i);
      }
    }
    EXPECT_EQ(taken.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(done_by_helpers[i] + done_by_main[i], 1) << i;
  }
}

/// With a bound on what done items may hold, the helpers stop going ahead
/// while the main thread is slow to use them, and items that each hold more
/// than the bound still all get done.
TEST(OrderedWorkTest, ItemsDoneAheadHoldNoMoreThanTheBound) {
  constexpr size_t kCount = 40;
  std::atomic<int> done_not_used{0};
  int most_seen = 0;
  std::vector<int> done(kCount, 0);
  {
    OrderedWork work(
        kCount, kCount, 3, [&](size_t i) {
          ++done[i];
          ++done_not_used;
        },
        15, [](size_t) { return size_t{20}; });
    for (size_t i = 0; i < kCount; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      most_seen = std::max(most_seen, done_not_used.load());
      if (work.main_does(i)) {
        ++done[i];
      } else {
        --done_not_used;
      }
      work.done_with(i);
    }
  }
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(done[i], 1) << i;
  // The item held, one begun by each helper meanwhile, and one by the main
  // thread while it waited.
  EXPECT_LE(most_seen, 5);
}

/// A process held to fewer cores than the machine has starts no more helpers
/// than its cores allow: held to one, the main thread does every item.
TEST(OrderedWorkTest, HelpersFollowTheCoresTheProcessMayUse) {
  EXPECT_EXIT(
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(2);
        bool all_on_main = usable_cores() == 1;
        {
          OrderedWork work(50, 50, 3, [](size_t) {});
          for (size_t i = 0; i < 50; ++i) {
            all_on_main = all_on_main && work.main_does(i) && !helper_threads_at_work();
            work.done_with(i);
          }
        }
        std::exit(all_on_main ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OrderedWorkTest, PiecesCoverTheRangeOnce) {
  std::vector<std::atomic<int>> seen(10001);
  for_each_piece_apart(seen.size(), 128, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) ++seen[i];
  });
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

// Kept workers serve one job after another, each covering its range once,
// whatever the number of pieces, none and one among them.
TEST(OrderedWorkTest, KeptWorkersCoverEachJobsRangeOnce) {
  PieceWorkers workers(3);
  const struct {
    size_t count;
    size_t piece;
  } jobs[] = {{10001, 128}, {0, 5}, {1, 1}, {7, 100}, {5000, 1}, {10001, 0}, {3, 1}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(std::to_string(job.count) + " in pieces of " + std::to_string(job.piece));
    std::vector<std::atomic<int>> seen(job.count);
    workers.for_each_piece(job.count, job.piece, [&](size_t begin, size_t end) {
      ASSERT_LE(end, job.count);
      for (size_t i = begin; i < end; ++i) ++seen[i];
    });
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
  }
}

// A run held to some cores counts those: a thread held to one core has one,
// and the machine's count bounds the unheld.
TEST(OrderedWorkTest, UsableCoresAreThoseTheThreadMayRunOn) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&set)));
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(usable_cores(), std::thread::hardware_concurrency());
  }
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  unsigned held = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) held = usable_cores();
  }).join();
  EXPECT_EQ(held, 1u);
}

TEST(OrderedWorkTest, TheWayOutWhileHelpersAreAtWorkEndsCleanly) {
  setenv("QXNODELAY", "1", 1);
  EXPECT_TERMINATES(
      {
        TAVscreen_state = 'T';
        // Helpers waiting for the main thread to take its first item.
        OrderedWork work(100, 2, 3, [](size_t) {});
        EXPECT_TRUE(helper_threads_at_work() || std::thread::hardware_concurrency() < 2);
        Mfatal("stopped with helpers at %d", 2);
      },
      "Termination:stopped with helpers at 2");
  // A stop signal that comes while the main thread waits for a helper's
  // long item ends the run at once.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_TERMINATES(
        {
          TAVscreen_state = 'T';
          Mcatch_signals();
          // Should the signal not end the wait, the test fails instead of
          // hanging.
          std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(3);
          }).detach();
          std::atomic<bool> taken{false};
          OrderedWork work(2, 2, 1, [&](size_t i) {
            if (i != 1) return;
            taken = true;
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          });
          work.main_does(0);  // the first item does nothing, whoever does it
          work.done_with(0);
          while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          raise(SIGINT);
          std::printf("waiting");
          work.main_does(1);
          std::printf("never here");
        },
        "waiting.*Termination:Ctl C");
  }
  // Work on a helper thread that itself waits for helpers (a helper doing
  // work in pieces) never takes the way out: a stop signal pending meanwhile
  // is left to the main thread, which ends the run at its next safe point.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_TERMINATES(
        {
          TAVscreen_state = 'T';
          Mcatch_signals();
          raise(SIGINT);
          std::thread t = start_helper_thread([] {
            // It waits for a helper of its own doing a long item.
            std::atomic<bool> taken{false};
            OrderedWork work(2, 2, 1, [&](size_t i) {
              if (i != 1) return;
              taken = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            work.main_does(0);
            work.done_with(0);
            while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            work.main_does(1);
            work.done_with(1);
            std::printf("helper done ");
          });
          t.join();
          std::printf("main goes on ");
          act_on_stop_signal();
          std::printf("never here");
        },
        "helper done main goes on .*Termination:Ctl C");
  }
  // A signal goes to the main thread, never to a helper.
  std::atomic<bool> blocked{false};
  std::thread t = start_helper_thread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
  });
  t.join();
  EXPECT_TRUE(blocked);
  EXPECT_FALSE(helper_threads_at_work());
}

// A helper the system cannot start gives the creator its signals back: with
// them all blocked, no signal could end the run. Run in a child process,
// whose address space is held to what it has, so that no thread's stack
// can be made.
TEST(OrderedWorkTest, AHelperThatCannotStartLeavesTheSignalsAsTheyWere) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit held{now + (1 << 20), now + (1 << 20)};
    if (pages == 0 || setrlimit(RLIMIT_AS, &held) != 0) _exit(3);
    bool refused = false;
    try {
      start_helper_thread([] {}).join();
    } catch (const std::system_error&) {
      refused = true;
    }
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // 0: refused and left as it was; 2: started after all (nothing shown).
    _exit(!refused ? 2 : sigismember(&mask, SIGTERM) == 0 && !helper_threads_at_work() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3) GTEST_SKIP() << "the thread could not be refused here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the signals stayed blocked, or the helper stayed counted";
}

}  // namespace
}  // namespace qx
