// Ordered work with helper threads.
#include "foundation/ordered_work.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/stop_signals.h"

namespace qx {

namespace {
std::atomic<int> helpers_at_work{0};
}  // namespace

bool helper_threads_at_work() { return helpers_at_work.load() > 0; }

unsigned usable_cores() {
  // The cores this process may run on, which a taskset or a container can
  // hold below the machine's: more threads than that only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
/// Helpers for work that would take most_helpers: one fewer than the cores
/// the process may use, at most that many.
unsigned helpers_for(unsigned most_helpers) {
  const unsigned cores = usable_cores();
  return cores > 1 ? std::min(cores - 1, most_helpers) : 0;
}
/// Stops helpers that wait on `wake` under the mutex, and waits for them.
void stop_helpers(std::mutex& mutex, bool& stopping, std::condition_variable& wake, std::vector<std::thread>& threads) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}
}  // namespace

std::thread start_helper_thread(std::function<void()> work) {
  // The new thread takes the creator's signal mask: block all around its
  // creation, and give the creator its own mask back.
  // A thread the system cannot start leaves the mask and the count of
  // helpers at work as they were: with every signal blocked, no signal
  // could end the run any more.
  sigset_t all;
  struct RestoreMask {
    sigset_t before;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
  } restore{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &restore.before);
  ++helpers_at_work;
  try {
    return std::thread([work = std::move(work)] {
      prepare_thread_for_faults();
      mark_helper_thread();
      work();
      --helpers_at_work;
    });
  } catch (...) {
    --helpers_at_work;
    throw;
  }
}

OrderedWork::OrderedWork(size_t count, size_t ahead, unsigned most_helpers, std::function<void(size_t)> do_item)
    : OrderedWork(count, ahead, most_helpers, std::move(do_item), 0, nullptr) {}

OrderedWork::OrderedWork(size_t count, size_t ahead, unsigned most_helpers, std::function<void(size_t)> do_item,
                         size_t most_held, std::function<size_t(size_t)> held_by)
    : count_(count),
      ahead_(ahead),
      do_item_(std::move(do_item)),
      ready_(count, 0),
      most_held_(held_by != nullptr ? most_held : 0),
      held_by_(std::move(held_by)),
      held_(held_by_ != nullptr ? count : 0, 0) {
  // The main thread does an item at least: more helpers than the other
  // items would only be started and stopped.
  const auto helpers = static_cast<unsigned>(std::min<size_t>(helpers_for(most_helpers), count > 0 ? count - 1 : 0));
  for (unsigned i = 0; i < helpers; ++i) threads_.push_back(start_helper_thread([this] { help(); }));
}

OrderedWork::~OrderedWork() { stop_helpers(mutex_, stopping_, room_, threads_); }

bool OrderedWork::main_does(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (next_ == index) {
    ++next_;
    return true;
  }
  while (ready_[index] == 0) {
    // While a helper does the item, the main thread does a later one as a
    // helper would, rather than wait.
    if (room_for_next()) {
      do_apart(next_++, lock);
      continue;
    }
    // Waiting here is a safe point: a stop signal that comes while a long
    // item is done elsewhere ends the run without waiting for it.
    main_waiting_ = true;
    const std::cv_status waited = item_ready_.wait_for(lock, kStopSignalCheck);
    main_waiting_ = false;
    if (waited == std::cv_status::timeout) {
      lock.unlock();
      act_on_stop_signal();
      lock.lock();
    }
  }
  return false;
}

bool OrderedWork::room_for_next() const {
  if (next_ >= count_ || next_ >= done_ + ahead_) return false;
  return most_held_ == 0 || holding_ <= most_held_ || next_ == done_;
}

void OrderedWork::do_apart(size_t index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  do_item_(index);
  const size_t held = held_by_ != nullptr ? held_by_(index) : 0;
  lock.lock();
  ready_[index] = 1;
  if (held_by_ != nullptr) {
    held_[index] = held;
    holding_ += held;
  }
}

void OrderedWork::done_with(size_t index) {
  bool wake = false;
  bool wake_all = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = index + 1;
    if (held_by_ != nullptr) {
      wake_all = holding_ > most_held_;
      holding_ -= held_[index];
      held_[index] = 0;
    }
    wake = helpers_waiting_ > 0;
  }
  // One item more may be taken: one helper is enough to take it; when what
  // the items held kept the helpers waiting, several may go on.
  if (wake && wake_all)
    room_.notify_all();
  else if (wake)
    room_.notify_one();
}

void OrderedWork::help() {
  for (;;) {
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!(stopping_ || next_ >= count_ || room_for_next())) {
        ++helpers_waiting_;
        room_.wait(lock);
        --helpers_waiting_;
      }
      if (stopping_ || next_ >= count_) return;
      do_apart(next_++, lock);
      wake = main_waiting_;
    }
    if (wake) item_ready_.notify_one();
  }
}

void for_each_piece_apart(size_t count, size_t piece, const std::function<void(size_t, size_t)>& work) {
  if (piece == 0) piece = 1;
  const size_t pieces = (count + piece - 1) / piece;
  constexpr unsigned kMostHelpers = 3;
  PieceWorkers workers(static_cast<unsigned>(std::min<size_t>(kMostHelpers, pieces > 0 ? pieces - 1 : 0)));
  workers.for_each_piece(count, piece, work);
}

PieceWorkers::PieceWorkers(unsigned most_helpers) {
  for (unsigned i = 0, helpers = helpers_for(most_helpers); i < helpers; ++i)
    threads_.push_back(start_helper_thread([this] { help(); }));
}

PieceWorkers::~PieceWorkers() { stop_helpers(mutex_, stopping_, job_, threads_); }

bool PieceWorkers::do_next_piece(std::unique_lock<std::mutex>& lock) {
  if (work_ == nullptr || next_ >= pieces_) return false;
  const size_t i = next_++;
  const std::function<void(size_t, size_t)>& work = *work_;
  lock.unlock();
  work(i * piece_, std::min(count_, (i + 1) * piece_));
  lock.lock();
  if (++finished_ == pieces_) done_.notify_all();
  return true;
}

void PieceWorkers::help() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    job_.wait(lock, [this] { return stopping_ || (work_ != nullptr && next_ < pieces_); });
    if (stopping_) return;
    while (do_next_piece(lock)) {
    }
  }
}

void PieceWorkers::for_each_piece(size_t count, size_t piece, const std::function<void(size_t, size_t)>& work) {
  std::unique_lock<std::mutex> lock(mutex_);
  piece_ = piece == 0 ? 1 : piece;
  count_ = count;
  pieces_ = (count + piece_ - 1) / piece_;
  next_ = finished_ = 0;
  work_ = &work;
  if (pieces_ > 1) job_.notify_all();
  while (do_next_piece(lock)) {
  }
  // The last pieces are done elsewhere: waiting is a safe point, as it is
  // for ordered work.
  while (finished_ < pieces_) {
    if (done_.wait_for(lock, kStopSignalCheck) == std::cv_status::timeout) {
      lock.unlock();
      act_on_stop_signal();
      lock.lock();
    }
  }
  work_ = nullptr;
}

}  // namespace qx
