// Writing a long file behind the thread that makes it.
#include "foundation/write_behind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "foundation/ordered_work.h"
#include "foundation/replacement.h"

namespace qx {

namespace {
// The file system whose copying of texts into a file gains by blocks set
// aside ahead (elsewhere it was not measured, and on a file system in
// memory setting aside takes the memory itself).
constexpr long kExt4Magic = 0xEF53;
// Blocks are set aside ahead of the texts by as much as is written already,
// within these bounds: a short file takes little more than it needs.
constexpr int64_t kLeastSetAside = 1 << 20;
constexpr int64_t kMostSetAside = 32 << 20;

bool sets_aside_well(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kExt4Magic;
}
}  // namespace

WriteBehind::WriteBehind(int fd, size_t most_waiting, int64_t writeback_step)
    : most_waiting_(most_waiting), writeback_step_(writeback_step), next_writeback_(writeback_step) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  start_ = start;
  set_aside_ = start >= 0 && sets_aside_well(fd) ? 0 : -1;
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    // No descriptor to spare: the texts are written as they come.
    fd_ = fd;
    return;
  }
  try {
    thread_ = start_helper_thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the same, on this thread.
    close(fd_);
    fd_ = fd;
    return;
  }
  try {
    flusher_ = start_helper_thread([this] { flush(); });
  } catch (const std::system_error&) {
    // The writer asks for the writebacks itself.
  }
}

WriteBehind::~WriteBehind() { finish(); }

bool WriteBehind::give(std::string_view text) { return take(std::string(text)); }

bool WriteBehind::give(std::string&& text) { return take(std::move(text)); }

bool WriteBehind::take(std::string&& text) {
  if (!thread_.joinable()) {
    // Written at once, on this thread.
    if (error_ == 0 && !text.empty()) error_ = write_one(text);
    return error_ == 0;
  }
  std::unique_lock lock(mutex_);
  // A text larger than the bound waits only for the others to be written.
  changed_.wait(lock, [this] { return error_ != 0 || waiting_bytes_ < most_waiting_ || waiting_.empty(); });
  if (error_ != 0) return false;
  if (text.empty()) return true;
  waiting_bytes_ += text.size();
  waiting_.push_back(std::move(text));
  changed_.notify_all();
  return true;
}

void WriteBehind::set_aside_for(size_t size) {
  const int64_t end = written_ + static_cast<int64_t>(size);
  if (set_aside_ < 0 || end <= set_aside_) return;
  const int64_t ahead = std::clamp(written_, kLeastSetAside, kMostSetAside);
  const int64_t from = std::max(set_aside_, written_);
  // A file system that will not is left to set blocks aside as the texts
  // come; one that is full says so when a text is written. What a refusal
  // may have set aside all the same is given back at the end too.
  set_aside_past_end_ = true;
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, start_ + from, end + ahead - from) != 0) {
    set_aside_ = -1;
    return;
  }
  set_aside_ = end + ahead;
}

void WriteBehind::give_back_set_aside() {
  if (!set_aside_past_end_) return;
  set_aside_past_end_ = false;
  // Cutting the file at its own length gives back the blocks past its end.
  struct stat st;
  if (fstat(fd_, &st) == 0) (void)ftruncate(fd_, st.st_size);
}

int WriteBehind::write_one(std::string_view text) {
  set_aside_for(text.size());
  if (!write_whole(fd_, text.data(), text.size())) return errno != 0 ? errno : EIO;
  written_ += static_cast<int64_t>(text.size());
  if (written_ >= next_writeback_) {
    next_writeback_ = written_ + writeback_step_;
    if (!flusher_.joinable()) {
      start_writeback();
    } else {
      std::lock_guard lock(flush_mutex_);
      writeback_wanted_ = true;
      flush_wanted_.notify_one();
    }
  }
  return 0;
}

void WriteBehind::start_writeback() { sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

void WriteBehind::flush() {
  std::unique_lock lock(flush_mutex_);
  for (;;) {
    flush_wanted_.wait(lock, [this] { return flusher_stopping_ || writeback_wanted_; });
    if (!writeback_wanted_) return;
    // Asked for twice meanwhile, one writeback serves: it takes all the
    // file holds by then.
    writeback_wanted_ = false;
    lock.unlock();
    start_writeback();
    lock.lock();
  }
}

void WriteBehind::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::string text = std::move(waiting_.front());
    waiting_.pop_front();
    const size_t size = text.size();
    lock.unlock();
    // Only this thread writes; the counts of what was written are its own.
    const int error = write_one(text);
    std::string().swap(text);
    lock.lock();
    waiting_bytes_ -= size;
    if (error != 0) {
      // Nothing after a failed write is written.
      error_ = error;
      waiting_.clear();
      waiting_bytes_ = 0;
    }
    changed_.notify_all();
  }
}

int WriteBehind::finish() {
  if (!thread_.joinable()) {
    give_back_set_aside();
  } else {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
    if (flusher_.joinable()) {
      {
        std::lock_guard lock(flush_mutex_);
        flusher_stopping_ = true;
        flush_wanted_.notify_one();
      }
      flusher_.join();
    }
    give_back_set_aside();
    close(fd_);
    fd_ = -1;
  }
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace qx
