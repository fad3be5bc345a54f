// Writing a long file behind the thread that makes it: the texts go to the
// file on a helper thread, in the order they were given, while the giver
// goes on making the next. The giver decides every byte and its place; the
// helper only copies them to the system, and a second one asks the system
// now and then to start putting what it holds on disk, so that a commit at
// the end does not wait for all of it (asking took the writer a sixth of
// its time: the system sets out the blocks to be written then). On an ext4
// file system the blocks are set aside ahead of the texts, some megabytes at
// a time, which takes the system's copying two fifths less time than setting
// them aside page by page as the texts come; what is left over past the end
// is given back once the texts are written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qx {

class WriteBehind {
 public:
  /// Writes to a duplicate of fd from its current offset on (which the two
  /// share), so that closing fd while a text is being written never lets
  /// another file take its number and the text. Texts wait while at most
  /// most_waiting bytes wait already; the disk is asked to start after every
  /// writeback_step bytes. Without a duplicate the texts are written at once
  /// on the calling thread.
  WriteBehind(int fd, size_t most_waiting, int64_t writeback_step);
  /// Waits for the texts given so far (see finish).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// Gives a text to be written after those given before: false, and the
  /// text dropped, once a write has failed.
  bool give(std::string_view text);
  bool give(std::string&& text);
  /// Waits until every text given is written; then 0, or the error number
  /// of the first write that failed (every text after it was dropped).
  int finish();

 private:
  bool take(std::string&& text);
  /// Writes the text; 0 or the error number.
  int write_one(std::string_view text);
  void work();
  /// Asks the system to start writing what it holds of the file.
  void start_writeback();
  /// Sets blocks aside for the file up to past the text of that size.
  void set_aside_for(size_t size);
  /// Gives back the blocks set aside past the file's end.
  void give_back_set_aside();
  /// The thread that asks it each time the writer has written a step more.
  void flush();

  int fd_ = -1;
  const size_t most_waiting_;
  const int64_t writeback_step_;
  int64_t written_ = 0;
  int64_t next_writeback_ = 0;
  // Where the texts begin in the file, and how far from there blocks are set
  // aside (0 for none; -1 once the file system would not).
  int64_t start_ = 0;
  int64_t set_aside_ = 0;
  bool set_aside_past_end_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  size_t waiting_bytes_ = 0;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
  // Writebacks asked for by the writer and not yet started by the flusher.
  std::mutex flush_mutex_;
  std::condition_variable flush_wanted_;
  bool writeback_wanted_ = false;
  bool flusher_stopping_ = false;
  std::thread flusher_;
};

}  // namespace qx
