// The file registry and the buffered line reader and writer. Files are read
// and written in binary; a CR before LF belongs to the line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/hand_on.h"
#include "foundation/messages.h"

namespace qx {

/// The fatal error of a file that cannot be opened: its name and the
/// operation ('r', 'w', 'a').
inline constexpr const char kUnableToOpenFile[] = "File_error:Unable to open file %s for %c";
/// The fatal error of a file that cannot be written, flushed, committed,
/// closed or renamed: its name and the system's reason.
inline constexpr const char kCannotWriteFile[] = "File_error:Cannot write file %s: %s";

FILE* open_read_file(const char* name);
/// The size of the record the file registry keeps for an open file (its
/// name is kept beside it), for work that opens files outside the registry
/// but accounts for them as if inside.
int32_t registered_file_record_size();
FILE* open_write_file(const char* name);
/// As open_write_file, for a file that replaces name whole: it is written
/// under a temporary name beside it and renamed over it by
/// finish_output_file once complete. Whatever ends the run before that
/// leaves name as it was, and the closing message says so with the label
/// ("The documentation file", a text that lasts).
FILE* open_replacement_file(const char* name, const char* label);
FILE* open_append_file(const char* name);
/// Opens for "r+" (reading and rewriting in place); registered as "w".
FILE* open_update_file(const char* name);
FILE* new_file_pointer(const char* name, char operation);
int finish_input_file(FILE* stream);
/// Unregisters, flushes, commits to disk and closes the stream (and renames
/// a replacement over its file); returns 0. Any of these that fails ends
/// the run with kCannotWriteFile.
int finish_output_file(FILE* stream);
/// As finish_output_file, doing the other work while the system commits the
/// file to disk; the file is closed once both are done. The work must not
/// use the stream.
int finish_output_file_while(FILE* stream, const std::function<void()>& meanwhile);
/// Closes every registered stream as it stands (the way out); replacements
/// not finished are dropped.
void close_all_open_files();
int is_open_for(FILE* stream, char operation);
int open_files_report();
void list_open_files();
int16_t open_file_count();

int Mfile_exists(const char* name);
int Mis_full_path(const char* name);

/// Reads the next line (at most n characters, the buffer holds n + 1) with its
/// newline; *position gets the true byte offset of what follows. A call with
/// an absent line releases the reader.
int Mgets(char* line, int16_t n, FILE* stream, int32_t* position, int16_t* too_long);
/// Mgets into a string: the same pieces of at most n characters, positions
/// and too-long flag, without the character buffer.
int Mgets_string(std::string* line, int16_t n, FILE* stream, int32_t* position, int16_t* too_long);
/// Passes over the lines Mgets(n) would deliver (one at least), with the
/// same messages, until the true offset after the last line passed reaches
/// until: then 1, with that offset in *position. Returns 0 when the data ends first: Mgets
/// has nothing more, or gives the lone line break that follows a final line
/// break.
int Mgets_pass(int16_t n, FILE* stream, int32_t* position, int32_t until);
/// Like Mgets, but delivers the physical line whole, whatever its length;
/// the newline is included as with Mgets. Returns 0 at the end.
int Mgets_whole(std::string* line, FILE* stream, int32_t* position);
/// The lines of a file from a byte offset on, as Mgets_whole delivers them
/// (the same line ends, and the same end at a zero byte or at the end of
/// the file), read and split ahead on a helper thread, so that the thread
/// that takes them only looks at them. The file is read through its own
/// descriptor, by offset: a stream on it is left as it was.
class LinesAhead {
 public:
  /// block: the bytes read at a time.
  LinesAhead(int descriptor, int64_t offset, size_t block = kDefaultBlock);
  ~LinesAhead();
  LinesAhead(const LinesAhead&) = delete;
  LinesAhead& operator=(const LinesAhead&) = delete;

  /// The next line with its line break, valid until the next call; false
  /// at the end of the data.
  bool next(std::string_view* line);
  /// After the end: the system's reason when a read failed, else 0; and
  /// whether a zero byte ended the data.
  int read_error() const { return read_error_; }
  bool ended_at_zero_byte() const { return zero_byte_; }

  static constexpr size_t kDefaultBlock = 1 << 20;

 private:
  /// Lines one after another, as read_all hands them on.
  struct Batch {
    /// The lines, each with its line break.
    std::string text;
    /// Where each line ends in the text.
    std::vector<size_t> ends;
    /// The last batch: the data end after it.
    bool last = false;
    int read_error = 0;
    bool zero_byte = false;
  };
  void read_all();

  const int descriptor_;
  const int64_t offset_;
  const size_t block_;
  HandOn<Batch> batches_;
  std::thread reader_;
  std::unique_ptr<Batch> current_;
  size_t taken_ = 0;
  int read_error_ = 0;
  bool zero_byte_ = false;
};

/// The number of lines Mgets has delivered from its current file.
int32_t Mgets_line_count();
/// After Mgets has ended on a file: the line of the zero byte inside it at
/// which its data ended (such a file is no text file), or 0.
int32_t Mgets_nul_line();

void Mprintf(FILE* stream, const char* format, ...) QX_PRINTF(2, 3);
/// Mprintf(stream, "%s", text) for a text of at most 5050 characters,
/// without formatting it.
void Mputs(FILE* stream, std::string_view text);
void block_append(FILE* out, const char* name, int32_t start, int32_t stop);

/// Fills result with the full name found in the current directory, the
/// program directory or the home directory, or leaves it empty.
void Mlook_for_path_to(const char* name, std::string* result, const char* program_directory);
/// The home directory (QXKIT, the installed data directory, or the
/// executable's directory), ending in "/".
std::string home_directory();
/// The directory of the running executable, ending in "/".
std::string program_directory();
void try_to_unarchive(const char* name);

}  // namespace qx
