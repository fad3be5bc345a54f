// Items handed from one thread to the next, in order, a few at most
// waiting: the giver waits for room, the taker for an item.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/stop_signals.h"

namespace qx {

template <class Item>
class HandOn {
 public:
  explicit HandOn(size_t most) : most_(most) {}
  HandOn(const HandOn&) = delete;
  HandOn& operator=(const HandOn&) = delete;

  /// Hands the item on once there is room; false when the taker has closed
  /// the hand-on and will take nothing more.
  bool give(std::unique_ptr<Item> item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return closed_ || items_.size() < most_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    ready_.notify_one();
    return true;
  }
  /// The next item, once there is one. Waiting is a safe point for a stop
  /// signal (on the main thread).
  std::unique_ptr<Item> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (items_.empty()) {
      if (ready_.wait_for(lock, kStopSignalCheck) == std::cv_status::timeout) {
        lock.unlock();
        act_on_stop_signal();
        lock.lock();
      }
    }
    std::unique_ptr<Item> item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    room_.notify_one();
    return item;
  }
  /// The taker is gone: a giver waiting for room, and every later one, is
  /// told so.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    room_.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  const size_t most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Item>> items_;
  bool closed_ = false;
};

}  // namespace qx
