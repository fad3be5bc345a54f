// The open-file registry, the line reader Mgets, the shared output buffer of
// Mprintf, block copies and the data-file lookups.
#include "foundation/files.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/file_utils.h"
#include "foundation/memory.h"
#include "foundation/ordered_work.h"
#include "foundation/replacement.h"
#include "foundation/strings.h"

namespace qx {

namespace {

struct OpenFile {
  OpenFile* next = nullptr;
  char operation = 'r';
  char* name = nullptr;
  FILE* stream = nullptr;
  /// The stream's buffer, for written files; released after the close.
  char* buffer = nullptr;
  /// A replacement's number (replacement.h), or -1 for a file written
  /// under its own name.
  int replacement = -1;
};

/// What a written stream leaves once out of the registry.
struct WrittenFile {
  char* buffer = nullptr;
  int replacement = -1;
  std::string name;
};

/// Written files can be large (a documentation file of a big program runs
/// to hundreds of megabytes): they are written in blocks of this size.
constexpr int32_t kWriteBuffer = 1 << 15;

OpenFile* registry = nullptr;
int16_t open_count = 0;
/// The label open_replacement_file hands to new_file_pointer.
const char* replacement_label = nullptr;

/// The registered name of a stream, or "" when it is not registered.
const char* registered_name(FILE* stream) {
  for (OpenFile* c = registry; c != nullptr; c = c->next)
    if (c->stream == stream) return c->name;
  return "";
}

/// A write to a registered stream failed: the run ends, naming the file.
[[noreturn]] void fatal_write_error(FILE* stream) {
  int error = errno != 0 ? errno : EIO;
  Mfatal(kCannotWriteFile, registered_name(stream), std::strerror(error));
}

/// Commits a file's data to disk: 0, or the system's reason. A descriptor
/// that cannot be synced (a pipe, a terminal) has nothing to commit.
int commit_descriptor(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

// Mgets state: one file at a time, per thread. A helper thread (one that
// holds its messages) reads files it opened itself, and its block is not
// taken through the accounting.
constexpr int kBlock = 5000;
struct Reader {
  FILE* current = nullptr;
  unsigned char* buffer = nullptr;
  bool counted = false;
  unsigned char* ptr = nullptr;
  int16_t left = 0;
  int32_t position = 0;
  bool end_of_data = false;
  int32_t line_count = 0;
  /// The line of a zero byte inside the file, where reading stopped; 0 when none.
  int32_t nul_line = 0;
  /// The bytes of the file in the block (a short block adds a zero byte).
  int16_t got = 0;
};
thread_local Reader reader;

// Mprintf state, shared by every stream.
constexpr int kOutLimit = 5050;
char* out_buffer = nullptr;
int16_t out_length = 0;

/// Adds n characters to the shared output buffer; when they do not fit, what
/// is buffered is written out first and the buffer holds just the new text.
void buffer_text(FILE* stream, const char* text, size_t n) {
  if (out_length + n > static_cast<size_t>(kOutLimit)) {
    if (std::fwrite(out_buffer, 1, out_length, stream) != static_cast<size_t>(out_length) || std::ferror(stream))
      fatal_write_error(stream);
    out_length = 0;
  }
  std::memcpy(out_buffer + out_length, text, n);
  out_length = static_cast<int16_t>(out_length + n);
  out_buffer[out_length] = '\0';
}

/// Takes the stream out of the registry; returns its buffer, which the
/// caller releases once the stream is closed, and how it was opened.
WrittenFile unregister(FILE* stream, char operation) {
  OpenFile* cell = nullptr;
  for (OpenFile* c = registry; c != nullptr; c = c->next)
    if (c->stream == stream && c->operation == operation) {
      cell = c;
      break;
    }
  if (cell == nullptr) {
    Mok("FILES:attempt to close unopen file %p, operation %c", static_cast<void*>(stream), operation);
    list_open_files();
    Mfatal("Attempt to close %p", static_cast<void*>(stream));
  }
  registry = Mremove_from(cell, registry, 0, 0);
  WrittenFile left{cell->buffer, cell->replacement, cell->name};
  Mfree_copy(cell->name);
  free_record(cell);
  --open_count;
  return left;
}

void release_reader() {
  if (reader.buffer == nullptr) return;
  if (reader.counted)
    Mfree(reader.buffer, kBlock + 1);
  else
    std::free(reader.buffer);
  reader.buffer = nullptr;
}

/// Reads the next block; a short block ends with a zero byte counted as data.
void fill_block(FILE* stream) {
  size_t got = std::fread(reader.buffer, 1, kBlock, stream);
  if (std::ferror(stream)) {
    Mserious("HI:file error in Mgets %p, linecount %d", static_cast<void*>(stream),
             static_cast<int>(reader.line_count));
    std::clearerr(stream);
  }
  reader.ptr = reader.buffer;
  reader.left = static_cast<int16_t>(got);
  reader.got = static_cast<int16_t>(got);
  if (got < static_cast<size_t>(kBlock)) {
    reader.buffer[got] = '\0';
    ++reader.left;
  }
}

/// The reader serves one file at a time, and only one open for reading.
void check_reader_for(FILE* stream) {
  if (!messages_held() && !is_open_for(stream, 'r')) Mfatal("QX:Mgets file %p not open for read", static_cast<void*>(stream));
  if (reader.current != nullptr && reader.current != stream)
    Mfatal("Attempt for two files to use Mgets: using %p, fin %p", static_cast<void*>(reader.current),
           static_cast<void*>(stream));
}

/// Where read_line puts a line: a string, or the caller's character buffer
/// (which holds the limit and a terminating zero byte).
struct StringSink {
  std::string* text;
  void clear() { text->clear(); }
  size_t size() const { return text->size(); }
  void append(const unsigned char* p, size_t k) { text->append(reinterpret_cast<const char*>(p), k); }
  void push_back(char c) { text->push_back(c); }
  char back() const { return text->back(); }
  const char* c_str() const { return text->c_str(); }
};

struct BufferSink {
  char* text;
  size_t length = 0;
  void clear() { length = 0; }
  size_t size() const { return length; }
  void append(const unsigned char* p, size_t k) {
    std::memcpy(text + length, p, k);
    length += k;
  }
  void push_back(char c) { text[length++] = c; }
  char back() const { return text[length - 1]; }
  const char* c_str() const {
    text[length] = '\0';
    return text;
  }
};

/// Keeps of a line only what read_line asks of it: its length, its last
/// character and, for the too-long message, its first characters.
struct PassSink {
  static constexpr size_t kKept = 30;
  size_t length = 0;
  char last = '\0';
  char head[kKept + 1];
  void clear() { length = 0; }
  size_t size() const { return length; }
  void append(const unsigned char* p, size_t k) {
    if (length < kKept) std::memcpy(head + length, p, std::min(k, kKept - length));
    length += k;
    last = static_cast<char>(p[k - 1]);
  }
  void push_back(char c) {
    if (length < kKept) head[length] = c;
    ++length;
    last = c;
  }
  char back() const { return last; }
  const char* c_str() {
    head[std::min(length, kKept)] = '\0';
    return head;
  }
};

/// The line stops (LF, CR, zero byte) among the first sixteen of the avail
/// bytes at p (all of them when fewer), one bit each. The bytes of the block
/// before p are data already read, so a short last stretch is tested by a
/// load that ends at p + avail.
[[gnu::always_inline]] inline unsigned stop_mask(const unsigned char* block, const unsigned char* p, size_t avail) {
#if defined(__SSE2__)
  auto stops = [](const unsigned char* q) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i lf_or_cr = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    __m128i hit = _mm_or_si128(lf_or_cr, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  if (avail >= 16) return stops(p);
  if (static_cast<size_t>(p - block) + avail >= 16) return stops(p + avail - 16) >> (16 - avail);
#else
  (void)block;
#endif
  unsigned mask = 0;
  for (size_t j = 0; j < avail && j < 16; ++j)
    if (kLineStop[static_cast<char>(p[j])]) mask |= 1u << j;
  return mask;
}

/// The line stops among the first 64 of the avail bytes at p.
[[gnu::always_inline]] inline uint64_t stop_mask64(const unsigned char* block, const unsigned char* p, size_t avail) {
  if (avail >= 64)
    return uint64_t{stop_mask(block, p, 64)} | uint64_t{stop_mask(block, p + 16, 48)} << 16 |
           uint64_t{stop_mask(block, p + 32, 32)} << 32 | uint64_t{stop_mask(block, p + 48, 16)} << 48;
  uint64_t mask = 0;
  for (size_t j = 0; j < avail; j += 16) mask |= uint64_t{stop_mask(block, p + j, avail - j)} << j;
  return mask;
}

/// The number of plain bytes (no line stop) at the start of the n bytes at p.
[[gnu::always_inline]] inline size_t plain_length(const unsigned char* block, const unsigned char* p, size_t n) {
  for (size_t k = 0; k < n; k += 16)
    if (unsigned m = stop_mask(block, p + k, n - k)) return k + static_cast<size_t>(__builtin_ctz(m));
  return n;
}

/// The common reader: puts the next line's characters in acc, at most limit
/// of them. Returns 1 for a line, 0 at the end; an absent acc releases the
/// reader.
template <class Sink>
int read_line(Sink* acc, size_t limit, FILE* stream, int32_t* position, int16_t* too_long) {
  check_reader_for(stream);
  if (acc == nullptr) {
    if (reader.current == stream) release_reader();
    reader.current = nullptr;
    return 0;
  }
  if (reader.end_of_data && (std::feof(stream) || (reader.nul_line != 0 && reader.current == stream))) {
    release_reader();
    return 0;
  }
  if (reader.buffer == nullptr) {
    reader.current = stream;
    reader.counted = !messages_held();
    reader.buffer = static_cast<unsigned char*>(reader.counted ? TAValloc(kBlock + 1) : std::malloc(kBlock + 1));
    if (reader.buffer == nullptr) Mfatal("QX:No memory for reading %p", static_cast<void*>(stream));
    reader.position = 0;
    reader.end_of_data = false;
    reader.line_count = 0;
    reader.nul_line = 0;
    reader.left = 0;
    reader.ptr = reader.buffer;
    fill_block(stream);
  }
  acc->clear();
  if (too_long != nullptr) *too_long = 0;
  int32_t consumed = 0;
  for (;;) {
    if (reader.left <= 0) fill_block(stream);
    // The plain characters of the line, a stretch at a time; a line end, CR,
    // zero byte or the length limit is then taken one character at a time.
    {
      size_t room = limit - acc->size();
      size_t n = std::min(static_cast<size_t>(reader.left), room > 1 ? room - 1 : 0);
      size_t k = plain_length(reader.buffer, reader.ptr, n);
      if (k < n && reader.ptr[k] == '\n') {
        // The line ends here: taken with its LF at once.
        acc->append(reader.ptr, k + 1);
        reader.ptr += k + 1;
        reader.left = static_cast<int16_t>(reader.left - (k + 1));
        reader.position += consumed + static_cast<int32_t>(k + 1);
        if (position != nullptr) *position = reader.position;
        ++reader.line_count;
        return 1;
      }
      if (k > 0) {
        acc->append(reader.ptr, k);
        reader.ptr += k;
        reader.left = static_cast<int16_t>(reader.left - k);
        consumed += static_cast<int32_t>(k);
        if (reader.left <= 0) continue;
      }
    }
    unsigned char c = *reader.ptr;
    if (c == '\0') break;  // end of the data
    ++reader.ptr;
    --reader.left;
    ++consumed;
    if (c == '\r') {
      if (reader.left <= 0) fill_block(stream);
      if (reader.left > 0 && *reader.ptr == '\n') {
        ++reader.ptr;
        --reader.left;
        ++consumed;
        c = '\n';
      }
    }
    acc->push_back(static_cast<char>(c));
    if (c == '\n') {
      reader.position += consumed;
      if (position != nullptr) *position = reader.position;
      ++reader.line_count;
      return 1;
    }
    if (acc->size() >= limit) {
      Mserious("Line too long to handle %.30s", acc->c_str());
      reader.position += consumed;
      if (position != nullptr) *position = reader.position;
      if (too_long != nullptr) *too_long = 1;
      return 1;
    }
  }
  reader.end_of_data = true;
  if (acc->size() == 0 || acc->back() != '\n') acc->push_back('\n');
  reader.position += consumed;
  if (position != nullptr) *position = reader.position;
  if (std::feof(stream) && reader.ptr >= reader.buffer + reader.got) return 1;
  // A zero byte inside the file: it is no text file, and its data end here.
  // The caller learns of it from Mgets_nul_line.
  reader.nul_line = reader.line_count + 1;
  MDUMP("got %d, *ptr %c, -1 %c, pos %d, fin %p, feof %d", static_cast<int>(acc->size()), *reader.ptr,
        reader.ptr > reader.buffer ? reader.ptr[-1] : ' ', static_cast<int>(reader.position),
        static_cast<void*>(stream), std::feof(stream));
  return 1;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

}  // namespace

FILE* new_file_pointer(const char* name, char operation) {
  char registered = operation == 'a' ? 'w' : operation;
  if (registered == 'u' || registered == 'o') registered = 'w';
  for (OpenFile* c = registry; c != nullptr; c = c->next)
    if (c->operation == registered && std::strcmp(c->name, name) == 0) {
      Mok("OPEN:file %s already open for %c", name, registered);
      list_open_files();
      Mfatal("Attempt to open %s", name);
    }
  if (std::strlen(name) >= PATH_MAX) Mfatal("OPEN %.60s... for %c;Filename too long", name, operation);
  int replacement = -1;
  FILE* stream = nullptr;
  if (operation == 'o') {
    operation = 'w';
    int fd = begin_replacement(name, replacement_label != nullptr ? replacement_label : "The file", &replacement);
    if (fd >= 0) {
      stream = fdopen(fd, "wb");
      if (stream == nullptr) {
        close(fd);
        abandon_replacement(replacement);
      }
    }
  } else {
    const char* mode = operation == 'r' ? "rb" : operation == 'a' ? "ab" : operation == 'u' ? "r+b" : "wb";
    stream = std::fopen(name, mode);
  }
  if (stream == nullptr) Mfatal(kUnableToOpenFile, name, operation == 'u' ? 'w' : operation);
  ++open_count;
  OpenFile* cell = make_record<OpenFile>();
  cell->replacement = replacement;
  // Short of memory the file still gets the system's own smaller buffer.
  if (operation == 'w' && free_heap() >= 2 * static_cast<uint32_t>(kWriteBuffer)) {
    cell->buffer = static_cast<char*>(TAValloc(kWriteBuffer));
    std::setvbuf(stream, cell->buffer, _IOFBF, kWriteBuffer);
  }
  cell->operation = registered;
  cell->name = Mcopyof(name);
  cell->stream = stream;
  registry = Mcons(cell, registry);
  return stream;
}

FILE* open_read_file(const char* name) { return new_file_pointer(name, 'r'); }
int32_t registered_file_record_size() { return static_cast<int32_t>(sizeof(OpenFile)); }
FILE* open_write_file(const char* name) { return new_file_pointer(name, 'w'); }
FILE* open_replacement_file(const char* name, const char* label) {
  replacement_label = label;
  FILE* stream = new_file_pointer(name, 'o');
  replacement_label = nullptr;
  return stream;
}
FILE* open_append_file(const char* name) { return new_file_pointer(name, 'a'); }
FILE* open_update_file(const char* name) { return new_file_pointer(name, 'u'); }

int finish_input_file(FILE* stream) {
  unregister(stream, 'r');
  return std::fclose(stream);
}

int finish_output_file_while(FILE* stream, const std::function<void()>& meanwhile) {
  WrittenFile left = unregister(stream, 'w');
  // Every step is checked: the first failure ends the run, naming the file
  // and the system's reason, and a replacement then leaves the file as it was.
  errno = 0;
  int error = std::fflush(stream) != 0 || std::ferror(stream) ? (errno != 0 ? errno : EIO) : 0;
  int synced = 0;
  if (meanwhile) {
    const int fd = fileno(stream);
    std::thread commit = start_helper_thread([fd, &synced] { synced = commit_descriptor(fd); });
    meanwhile();
    commit.join();
  } else {
    synced = commit_descriptor(fileno(stream));
  }
  if (error == 0) error = synced;
  if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (left.buffer != nullptr) Mfree(left.buffer, kWriteBuffer);
  if (error == 0 && left.replacement >= 0) error = complete_replacement(left.replacement);
  if (error != 0) {
    // A replacement not made is removed on the way out, which says so.
    Mfatal(kCannotWriteFile, left.name.c_str(), std::strerror(error));
  }
  return 0;
}

int finish_output_file(FILE* stream) { return finish_output_file_while(stream, nullptr); }

void close_all_open_files() {
  MDUMP("close_all_open_files");
  while (registry != nullptr) {
    MDUMP("closing %s %c %p", registry->name, registry->operation, static_cast<void*>(registry->stream));
    if (registry->stream == reader.current) {
      release_reader();
      reader.current = nullptr;
    }
    FILE* stream = registry->stream;
    if (registry->operation == 'r') {
      finish_input_file(stream);
      continue;
    }
    // On the way out a file is closed as it stands; one that was to replace
    // another is dropped, leaving the other as it was.
    WrittenFile left = unregister(stream, 'w');
    std::fflush(stream);
    if (left.replacement < 0) fsync(fileno(stream));
    std::fclose(stream);
    if (left.buffer != nullptr) Mfree(left.buffer, kWriteBuffer);
    if (left.replacement >= 0) abandon_replacement(left.replacement);
  }
}

int is_open_for(FILE* stream, char operation) {
  for (OpenFile* c = registry; c != nullptr; c = c->next)
    if (c->stream == stream && c->operation == operation) return 1;
  return 0;
}

int16_t open_file_count() { return open_count; }

int open_files_report() {
  if (open_count == 0) return 0;
  MDUMP("\nopen in files %d", open_count);
  MDUMP("\nopen out files %d", 0);
  list_open_files();
  return 1;
}

void list_open_files() {
  MDUMP("list of open files");
  if (registry == nullptr) {
    MDUMP("No open files");
    return;
  }
  MDUMP("Filename    Type    Pointer");
  for (OpenFile* c = registry; c != nullptr; c = c->next)
    MDUMP("%-12s %c         %p", c->name, c->operation, static_cast<void*>(c->stream));
}

int Mfile_exists(const char* name) { return name != nullptr && is_regular_file(name) ? 1 : 0; }

int Mis_full_path(const char* name) { return name != nullptr && name[0] == '/' ? 1 : 0; }

int Mgets(char* line, int16_t n, FILE* stream, int32_t* position, int16_t* too_long) {
  if (line == nullptr) return read_line<BufferSink>(nullptr, 0, stream, position, too_long);
  BufferSink sink{line};
  int got = read_line(&sink, n > 0 ? static_cast<size_t>(n) : 1, stream, position, too_long);
  if (got) sink.c_str();  // the terminating zero byte
  return got;
}

int Mgets_string(std::string* line, int16_t n, FILE* stream, int32_t* position, int16_t* too_long) {
  if (line == nullptr) return read_line<StringSink>(nullptr, 0, stream, position, too_long);
  StringSink sink{line};
  return read_line(&sink, n > 0 ? static_cast<size_t>(n) : 1, stream, position, too_long);
}

int Mgets_pass(int16_t n, FILE* stream, int32_t* position, int32_t until) {
  size_t limit = n > 0 ? static_cast<size_t>(n) : 1;
  PassSink sink;
  check_reader_for(stream);
  int32_t at = reader.buffer != nullptr ? reader.position : 0;
  for (;;) {
    // A line that lies whole in the block is passed over here as read_line
    // would deliver it; anything else is left to read_line.
    if (reader.buffer != nullptr && reader.current == stream && !reader.end_of_data) {
      if (reader.left <= 0) fill_block(stream);  // as read_line would first
      const unsigned char* from = reader.ptr;
      size_t total = static_cast<size_t>(std::max<int16_t>(reader.left, 0));
      size_t line_at = 0;   // where the line being passed starts, from "from"
      size_t chunk_at = 0;  // the 64 bytes whose stops are in mask
      uint64_t mask = total > 0 ? stop_mask64(reader.buffer, from, total) : 0;
      int32_t lines = 0;
      bool reached = false;
      while (line_at < total) {
        while (mask == 0 && chunk_at + 64 < total) {
          chunk_at += 64;
          mask = stop_mask64(reader.buffer, from + chunk_at, total - chunk_at);
        }
        if (mask == 0) break;  // the line goes on past the block
        size_t k = chunk_at + static_cast<size_t>(__builtin_ctzll(mask));
        if (from[k] != '\n' || k - line_at >= limit - 1) break;  // CR, end of data or a long line
        mask &= mask - 1;
        line_at = k + 1;
        ++lines;
        if (reader.position + static_cast<int32_t>(line_at) >= until) {
          reached = true;
          break;
        }
      }
      reader.ptr += line_at;
      reader.left = static_cast<int16_t>(reader.left - line_at);
      reader.position += static_cast<int32_t>(line_at);
      reader.line_count += lines;
      at = reader.position;
      if (reached) {
        *position = at;
        return 1;
      }
    }
    // A new reader counts from 0.
    int32_t before = reader.buffer != nullptr ? reader.position : 0;
    if (!read_line(&sink, limit, stream, &at, nullptr) || at == before) {
      *position = at;
      return 0;
    }
    if (at >= until) {
      *position = at;
      return 1;
    }
  }
}

int Mgets_whole(std::string* line, FILE* stream, int32_t* position) {
  if (line == nullptr) return read_line<StringSink>(nullptr, 0, stream, position, nullptr);
  StringSink sink{line};
  return read_line(&sink, std::string::npos, stream, position, nullptr);
}

// ---------------------------------------------------------------------------
// Lines read ahead.

namespace {
/// A batch is handed on once it holds this much, and so many may wait.
constexpr size_t kBatchText = 1 << 19;
constexpr size_t kBatchRoom = kBatchText + (kBatchText >> 3);
constexpr size_t kMostBatches = 4;
}  // namespace

LinesAhead::LinesAhead(int descriptor, int64_t offset, size_t block)
    : descriptor_(descriptor), offset_(offset), block_(std::max<size_t>(block, 1)), batches_(kMostBatches) {
  reader_ = start_helper_thread([this] { read_all(); });
}

LinesAhead::~LinesAhead() {
  batches_.close();
  reader_.join();
}

void LinesAhead::read_all() {
  // Sixteen bytes of room before the data let the line stops of a short
  // stretch be tested by one load.
  constexpr size_t kLead = 16;
  std::vector<unsigned char> area(kLead + block_, 0);
  unsigned char* const data = area.data() + kLead;
  auto fresh_batch = [] {
    auto b = std::make_unique<Batch>();
    b->text.reserve(kBatchRoom);
    return b;
  };
  auto batch = fresh_batch();
  // Hands the batch on; false when the taker is gone.
  auto hand_on = [&](bool last) {
    batch->last = last;
    if (!batches_.give(std::move(batch))) return false;
    batch = fresh_batch();
    return true;
  };
  auto close_line = [&] {
    batch->text.push_back('\n');
    batch->ends.push_back(batch->text.size());
  };
  // Ends the line; a batch full enough goes on at a line's end.
  auto end_line = [&] {
    close_line();
    return batch->text.size() < kBatchText || hand_on(false);
  };
  int64_t at = offset_;
  bool carried_cr = false;  // a CR ended the last block
  for (;;) {
    if (batches_.closed()) return;
    ssize_t got;
    do {
      got = pread(descriptor_, data, block_, at);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // The end of the file, or of what could be read: the line so far
      // ends there, as an empty one when the file ends with a line break.
      if (got < 0) batch->read_error = errno != 0 ? errno : EIO;
      if (carried_cr) batch->text.push_back('\r');
      close_line();
      hand_on(true);
      return;
    }
    at += got;
    const auto n = static_cast<size_t>(got);
    size_t i = 0;
    if (carried_cr) {
      carried_cr = false;
      if (data[0] == '\n') {
        i = 1;
        if (!end_line()) return;
      } else {
        batch->text.push_back('\r');
      }
    }
    // A line not ended in this block stays at the end of the batch, which
    // goes on with the next block.
    while (i < n) {
      const size_t k = plain_length(area.data(), data + i, n - i);
      batch->text.append(reinterpret_cast<const char*>(data + i), k);
      i += k;
      if (i == n) break;
      const unsigned char c = data[i++];
      if (c == '\0') {
        // A zero byte inside the file: it is no text file, and its data end.
        close_line();
        batch->zero_byte = true;
        hand_on(true);
        return;
      }
      if (c == '\r') {
        // A CR ends the line only before a LF, and then stands for it.
        if (i == n) {
          carried_cr = true;
          break;
        }
        if (data[i] != '\n') {
          batch->text.push_back('\r');
          continue;
        }
        ++i;
      }
      if (!end_line()) return;
    }
  }
}

bool LinesAhead::next(std::string_view* line) {
  for (;;) {
    if (current_ != nullptr && taken_ < current_->ends.size()) {
      const size_t from = taken_ == 0 ? 0 : current_->ends[taken_ - 1];
      *line = std::string_view(current_->text).substr(from, current_->ends[taken_] - from);
      ++taken_;
      return true;
    }
    if (current_ != nullptr && current_->last) return false;
    current_ = batches_.take();
    taken_ = 0;
    if (current_->last) {
      read_error_ = current_->read_error;
      zero_byte_ = current_->zero_byte;
    }
  }
}

int32_t Mgets_line_count() { return reader.line_count; }
int32_t Mgets_nul_line() { return reader.nul_line; }

void Mprintf(FILE* stream, const char* format, ...) {
  if (format == nullptr) {
    if (out_buffer != nullptr && out_length > 0) {
      if (std::strlen(out_buffer) != static_cast<size_t>(out_length)) {
        Mserious("QX:Mprintf - length conflict");
        MDUMP("buf_length %d, buffer %.5050s", out_length, out_buffer);
      }
      if (stream != nullptr &&
          (std::fwrite(out_buffer, 1, out_length, stream) != static_cast<size_t>(out_length) || std::ferror(stream)))
        Mserious("QX:Mprintf:file error");
      if (stream != nullptr) {
        out_length = 0;
        out_buffer[0] = '\0';
      }
    }
    if (stream == nullptr) {
      if (out_buffer != nullptr) out_buffer = static_cast<char*>(Mfree(out_buffer, kOutLimit + 1));
      out_length = 0;
    }
    return;
  }
  if (stream == nullptr) {
    if (out_buffer != nullptr) out_buffer = static_cast<char*>(Mfree(out_buffer, kOutLimit + 1));
    out_length = 0;
    return;
  }
  if (out_buffer == nullptr) {
    out_buffer = static_cast<char*>(TAValloc(kOutLimit + 1));
    out_buffer[0] = '\0';
    out_length = 0;
  }
  char text[kOutLimit + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > kOutLimit) {
    Mserious("QX:Mprintf string starting %.20s too long", text);
    n = kOutLimit;
  }
  if (n == 0) return;
  buffer_text(stream, text, static_cast<size_t>(n));
}

void Mputs(FILE* stream, std::string_view text) {
  if (text.size() > static_cast<size_t>(kOutLimit) || text.find('\0') != std::string_view::npos) {
    Mprintf(stream, "%s", std::string(text).c_str());
    return;
  }
  if (stream == nullptr || text.empty()) return;
  if (out_buffer == nullptr) {
    out_buffer = static_cast<char*>(TAValloc(kOutLimit + 1));
    out_buffer[0] = '\0';
    out_length = 0;
  }
  buffer_text(stream, text.data(), text.size());
}

void block_append(FILE* out, const char* name, int32_t start, int32_t stop) {
  if (start < 0) {
    MDUMP("Mblock_append start %d, doing nothing", static_cast<int>(start));
    return;
  }
  FILE* in = open_read_file(name);
  if (start > 0) std::fseek(in, start, SEEK_SET);
  int32_t size = Mlargest_memory_block(30000, 5000, 1000);
  if (size <= 0) Mfatal("cannot get buffer");
  if (size < 30000) MDUMP("Mblock_append could only get buffer size %d", static_cast<int>(size));
  char* buffer = static_cast<char*>(TAValloc(size));
  if (stop < 0) {
    struct stat st {};
    stop = fstat(fileno(in), &st) == 0 ? static_cast<int32_t>(st.st_size) : 0;
  }
  int64_t want = static_cast<int64_t>(stop) - start;
  int64_t reads = want / size + 2;
  while (reads-- > 0 && want > 0) {
    size_t chunk = static_cast<size_t>(want < size ? want : size);
    size_t got = std::fread(buffer, 1, chunk, in);
    if (got > 0 && std::fwrite(buffer, 1, got, out) != got) Mfatal("block_append:file error");
    want -= static_cast<int64_t>(got);
    if (std::feof(in) || got == 0) break;
  }
  if (std::ferror(in)) Mfatal("IN error");
  if (std::ferror(out)) Mfatal("OUT error");
  finish_input_file(in);
  Mfree(buffer, size);
}

std::string program_directory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string home_directory() {
  const char* env = std::getenv("QXKIT");
  std::string home;
  if (env != nullptr && *env != '\0') {
    home = env;
  } else {
    std::string installed = program_directory() + "../share/qxkit/";
    struct stat st {};
    char resolved[PATH_MAX];
    if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      home = realpath(installed.c_str(), resolved) != nullptr ? std::string(resolved) : installed;
    else
      home = program_directory();
  }
  if (home.empty() || home.back() != '/') home += '/';
  return home;
}

void Mlook_for_path_to(const char* name, std::string* result, const char* program_dir) {
  result->clear();
  if (Mis_full_path(name)) {
    if (Mfile_exists(name)) *result = name;
    return;
  }
  if (Mfile_exists(name)) {
    *result = current_directory() + "/" + name;
    return;
  }
  if (program_dir != nullptr && *program_dir != '\0') {
    std::string candidate = program_dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (Mfile_exists(candidate.c_str())) {
      *result = candidate;
      return;
    }
  }
  std::string candidate = home_directory() + name;
  if (Mfile_exists(candidate.c_str())) *result = candidate;
}

void try_to_unarchive(const char* name) {
  if (Mfile_exists(name)) return;
  const char* base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  const char* dot = std::strchr(base, '.');
  if (dot == nullptr) return;
  const char* archive = std::strcmp(dot, ".dat") == 0 ? "data.cra" : "ht.cra";
  if (!Mfile_exists(archive)) return;
  const char* extractor = std::getenv("QXARC");
  if (extractor == nullptr || *extractor == '\0') extractor = "pkxarc";
  run_program({extractor, archive, name});
}

}  // namespace qx
