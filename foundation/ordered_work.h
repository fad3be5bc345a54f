// Work done in order of index with helper threads: the helpers take the
// next items while the main thread uses the results in order, doing itself
// any item no helper has taken yet.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qx {

class OrderedWork {
 public:
  /// count items; a helper does item i with do_item(i), never more than
  /// ahead items beyond the last one the main thread is done with. Helpers:
  /// one fewer than the cores the process may use, at most most_helpers, and
  /// fewer than the items.
  OrderedWork(size_t count, size_t ahead, unsigned most_helpers, std::function<void(size_t)> do_item);
  /// The same, with a bound on what the items done apart and not yet used
  /// may hold at a time (their texts, say), as held_by(i) tells once item i
  /// is done: while they hold more than most_held, no further item is
  /// begun but the one the main thread needs next.
  OrderedWork(size_t count, size_t ahead, unsigned most_helpers, std::function<void(size_t)> do_item,
              size_t most_held, std::function<size_t(size_t)> held_by);
  /// Stops the helpers once their items are done.
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  /// True when no helper took the item: the main thread does it itself.
  /// Otherwise returns once the helper has done it, having done later items
  /// (with do_item, as a helper) meanwhile.
  bool main_does(size_t index);
  /// The main thread is done with the item: the helpers may go one further.
  void done_with(size_t index);

 private:
  void help();
  /// Whether a further item may be begun now (under the lock).
  bool room_for_next() const;
  /// Does the item apart, letting the lock go meanwhile, and notes it done
  /// with what it holds.
  void do_apart(size_t index, std::unique_lock<std::mutex>& lock);

  const size_t count_;
  const size_t ahead_;
  const std::function<void(size_t)> do_item_;
  std::vector<char> ready_;
  const size_t most_held_ = 0;
  const std::function<size_t(size_t)> held_by_;
  std::vector<size_t> held_;
  size_t holding_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  // The main thread waits on item_ready_ for the item it needs, helpers on
  // room_ for an item they may take; each is woken only when one waits.
  std::condition_variable item_ready_;
  std::condition_variable room_;
  size_t next_ = 0;
  size_t done_ = 0;
  int helpers_waiting_ = 0;
  bool main_waiting_ = false;
  bool stopping_ = false;
};

/// The cores the process may run on (its affinity), at least one.
unsigned usable_cores();
/// Whether helper threads are at work now: the way out of the program then
/// leaves without running the destructors of static objects, which the
/// helpers may still be reading.
bool helper_threads_at_work();
/// Starts a helper thread: signals are left to the main thread, which the
/// way out of the program expects to be on.
std::thread start_helper_thread(std::function<void()> work);

/// Does work(begin, end) over 0..count in pieces of the given size, on
/// helper threads and the calling thread; returns when all is done. The
/// pieces must not depend on each other.
void for_each_piece_apart(size_t count, size_t piece, const std::function<void(size_t, size_t)>& work);

/// Helper threads kept for one job of pieces after another (the buttons of
/// one batch of cards after another, say), so that no job waits for its
/// threads to be started: started threads take pieces only some time later,
/// by which a short job is mostly done by its caller alone.
class PieceWorkers {
 public:
  /// One fewer than the cores the process may use, at most most_helpers.
  explicit PieceWorkers(unsigned most_helpers);
  /// Stops the helpers.
  ~PieceWorkers();
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  /// for_each_piece_apart with these helpers; one job at a time.
  void for_each_piece(size_t count, size_t piece, const std::function<void(size_t, size_t)>& work);

 private:
  void help();
  /// Does the next piece of the job if there is one (the lock held on
  /// entry and on return); false when none is left to take.
  bool do_next_piece(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable job_;
  std::condition_variable done_;
  const std::function<void(size_t, size_t)>* work_ = nullptr;
  size_t count_ = 0;
  size_t piece_ = 1;
  size_t pieces_ = 0;
  size_t next_ = 0;
  size_t finished_ = 0;
  bool stopping_ = false;
};

}  // namespace qx
