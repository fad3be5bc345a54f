// The source scanner: the module loop, the line reader over a module read
// in binary, the lexical and squeezing steps that fill the sliding window,
// the window shift with its line position table, and the walk over the
// window that counts lines, braces and parentheses.
#include "analyser/scanner.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analyser/card_reserve.h"
#include "analyser/includes.h"
#include "analyser/macros.h"
#include "analyser/model_dump.h"
#include "analyser/model_effects.h"
#include "analyser/preprocessor.h"
#include "analyser/recognition.h"
#include "analyser/run_settings.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"

namespace qx {

// The reading of a module is the reading thread's own: every thread that
// reads modules has its own window, line table, line reader and states.
thread_local char* pending_parenthesis = nullptr;
ScanEcho scan_echo;

namespace {

/// No blank stands beside these characters in the squeezed text.
constexpr int kReadBlock = 8192;
constexpr int kStatementLimit = 199;

// The main thread's: where analysis errors are written.
FILE* documentation_file = nullptr;
bool disk_full_reported = false;

// Buffers: the main thread's are taken once for the whole analysis; a
// helper thread has its own (see own_buffers).
thread_local char* window = nullptr;
thread_local int32_t* line_table = nullptr;

// Per module.
thread_local ModuleRecord* module = nullptr;
thread_local FILE* stream = nullptr;
thread_local int write_pos = 0;
thread_local char last_written = '\0';
thread_local int window_number = 0;
}  // namespace
thread_local bool reading_done = false;
thread_local char* scan_window_end = nullptr;
namespace {
thread_local int32_t table_count = 0;
thread_local int32_t table_offset = 0;
thread_local int32_t throw_from_line = 0;
thread_local int32_t line_counter = 0;
thread_local int32_t reading_line = 0;
// The start of the line after the walk's last statement end, kept when a
// shift drops it from the table: it is where a definition begins.
thread_local int32_t kept_line = -1;
thread_local int32_t kept_pos = 0;

thread_local int16_t scan_state = kStateCode;
thread_local int comment_level = 0;
thread_local bool in_statement = false;
thread_local std::string statement;
thread_local int32_t statement_line = -1;
thread_local int32_t statement_pos = 0;
thread_local int32_t comment_line = -1;
thread_local int32_t string_line = -1;
thread_local int32_t char_line = -1;
thread_local int32_t if_count = 0;
thread_local int32_t first_if_line = 0;

// The line reader.
thread_local char* block = nullptr;
thread_local int block_len = 0;
thread_local int block_at = 0;
thread_local bool stream_end = false;
thread_local int pushed_back = -1;
thread_local int32_t consumed = 0;  // true byte offset of the next byte
// The runs read the line area sixteen bytes at a time, up to 15 past its
// end.
thread_local char piece[kLinePiece + 2 + 16];
thread_local int piece_len = 0;
thread_local int piece_at = 0;
thread_local bool line_continues = false;
thread_local bool at_line_start = false;
thread_local int32_t line_start_pos = 0;
thread_local char previous_char = '\0';
thread_local bool long_line_reported = false;
thread_local bool nul_reported = false;

// The walk.
thread_local int32_t walk_statement_end = 0;
thread_local bool stepped_back = false;

// Where window[0] stands in the module's squeezed text: shifts move it on.
thread_local int64_t window_offset = 0;
/// A conditional statement of the module's own text, at the place of the
/// squeezed text where it stood: the line break that ends its line.
struct PendingBranchMark {
  int64_t at = 0;
  BranchMark mark = BranchMark::kOpens;
  int32_t line = 0;
};
// Noted as the text is written, taken by the walk in order.
thread_local std::vector<PendingBranchMark> branch_marks;
thread_local size_t next_branch_mark = 0;
// Where in the window the walk takes the next mark; the walk compares its
// position with this at every line break.
constexpr uintptr_t kNoBranchMark = UINTPTR_MAX;
thread_local uintptr_t next_branch_mark_place = kNoBranchMark;

void place_next_branch_mark() {
  next_branch_mark_place =
      next_branch_mark < branch_marks.size()
          ? reinterpret_cast<uintptr_t>(window + (branch_marks[next_branch_mark].at - window_offset))
          : kNoBranchMark;
}

/// The buffers of a thread that reads modules apart, kept for its life.
struct OwnBuffers {
  std::unique_ptr<char[]> window;
  std::unique_ptr<int32_t[]> line_table;
  std::unique_ptr<char[]> block;
};
thread_local OwnBuffers own_buffers;

char* read_block() {
  if (own_buffers.block == nullptr) own_buffers.block = std::make_unique<char[]>(kReadBlock);
  return own_buffers.block.get();
}

bool in_tight_set(char c) { return kTightCharacters[c]; }

/// White space other than the line break reads as a blank.
constexpr ByteSet kBlanks{" \t\r\f\v"};
constexpr bool is_blank(char c) { return kBlanks[c]; }

// Character classes of the runs that fill() takes at once. Each run stops
// before any character whose lexical step does more than the run does; the
// zero byte that ends the line area stops every run.

/// In code: copied as it stands, a blank, a tight character, or a stop.
enum CodeClass : uint8_t { kCodeCopied, kCodeBlank, kCodeTight, kCodeStop };

constexpr std::array<uint8_t, 256> make_code_classes() {
  std::array<uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    if (is_blank(c))
      classes[b] = kCodeBlank;
    else if (kTightCharacters[c])
      classes[b] = kCodeTight;
    else if (b == 0 || c == '/' || c == '"' || c == '\'' || c == '\\')
      classes[b] = kCodeStop;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kCodeClasses = make_code_classes();

/// The characters after which a blank is dropped.
constexpr ByteSet make_no_blank_after() {
  ByteSet set{" \n"};
  for (int b = 0; b < 256; ++b)
    if (kTightCharacters[static_cast<char>(b)]) set.member[b] = true;
  return set;
}
constexpr ByteSet kNoBlankAfter = make_no_blank_after();

// Sixteen bytes at a time, in the compiler's generic vectors: a comparison
// gives a lane of all ones where it holds.
using Lanes = unsigned char __attribute__((vector_size(16)));
using LaneMask = decltype(std::declval<Lanes>() == std::declval<Lanes>());

Lanes load16(const char* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// The first lane of m that is set, or 16.
int first_set(LaneMask m) {
  uint64_t half[2];
  std::memcpy(half, &m, sizeof half);
  auto first_byte = [](uint64_t w) {
    return (std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w)) >> 3;
  };
  if (half[0] != 0) return first_byte(half[0]);
  if (half[1] != 0) return 8 + first_byte(half[1]);
  return 16;
}

/// The first of the stops or the zero byte at or after p. Reads up to 15
/// bytes past that zero byte, which must lie that far inside the buffer.
template <char... kStops>
const char* next_stop(const char* p) {
  for (;; p += 16) {
    Lanes v = load16(p);
    LaneMask m = v == 0;
    ((m |= v == static_cast<unsigned char>(kStops)), ...);
    int f = first_set(m);
    if (f < 16) return p + f;
  }
}

const char* module_name() { return module != nullptr && module->name != nullptr ? module->name : ""; }

// ---------------------------------------------------------------------------
// The line reader: binary reads, pieces of at most kLinePiece characters, a CR
// right before LF dropped, true byte positions.

bool refill_block() {
  if (stream_end) return false;
  size_t n = std::fread(block, 1, kReadBlock, stream);
  if (n == 0) {
    if (std::ferror(stream))
      analysis_error(module_name(), "Read error in module %s after line %d", module_name(),
                     static_cast<int>(line_counter));
    stream_end = true;
    return false;
  }
  block_len = static_cast<int>(n);
  block_at = 0;
  return true;
}

void count_complete_line() {
  if (table_count >= kMaxPos) Mfatal("QX:incount %d exceeds MAXPOS", static_cast<int>(table_count));
  ++line_counter;
  line_table[table_count++] = consumed;
}

/// Copies from the block into the line area up to the first LF, CR or NUL
/// among the next limit bytes, and returns its index (limit: none).
int copy_to_line_stop(const char* from, int limit) {
  int k = 0;
  for (; k + 16 <= limit; k += 16) {
    Lanes v = load16(from + k);
    std::memcpy(piece + k, &v, 16);
    int f = first_set((v == '\n') | (v == '\r') | (v == 0));
    if (f < 16) return k + f;
  }
  for (; k < limit; ++k) {
    piece[k] = from[k];
    if (kLineStop[from[k]]) return k;
  }
  return limit;
}

/// The common line: one that begins a piece and ends in the block within
/// the piece length, before any CR or NUL, taken in one pass. Returns false
/// for any other, with the reader's state unchanged (the line area, whose
/// piece is used up, may hold part of a copy).
bool read_plain_line() {
  if (pushed_back >= 0 || line_continues) return false;
  const char* from = block + block_at;
  int limit = std::min(block_len - block_at, kLinePiece);
  int k = copy_to_line_stop(from, limit);
  if (k == limit || from[k] != '\n') return false;
  ++k;
  piece[k] = '\0';
  piece_len = k;
  piece_at = 0;
  line_start_pos = consumed;
  block_at += k;
  consumed += k;
  count_complete_line();
  reading_line = line_counter;
  at_line_start = true;
  return true;
}

int peek_byte() {
  if (pushed_back >= 0) return pushed_back;
  if (block_at == block_len && !refill_block()) return EOF;
  return static_cast<unsigned char>(block[block_at]);
}

int read_byte() {
  int b = pushed_back;
  if (b >= 0) {
    pushed_back = -1;
  } else {
    if (block_at == block_len && !refill_block()) return EOF;
    b = static_cast<unsigned char>(block[block_at++]);
  }
  ++consumed;
  return b;
}

void unread_byte(int b) {
  pushed_back = b;
  --consumed;
}

/// A NUL byte cannot stand in the window, whose end it marks.
char checked(int b) {
  if (b != 0) return static_cast<char>(b);
  if (!nul_reported) {
    nul_reported = true;
    analysis_error(module_name(), "NUL bytes in module %s from line %d are read as blanks", module_name(),
                   static_cast<int>(line_counter + 1));
  }
  return ' ';
}

/// Reads the next piece into the line area; false at the end of the file.
bool read_piece() {
  if (read_plain_line()) return true;
  piece_len = 0;
  piece_at = 0;
  bool begins_line = !line_continues;
  if (peek_byte() == EOF) {
    if (!line_continues) return false;
    // The long last line ends with the file.
    piece[piece_len++] = '\n';
  } else {
    if (begins_line) line_start_pos = consumed;
    while (piece_len < kLinePiece) {
      // Straight from the block while the bytes are plain; a CR, a NUL, the
      // block's end or a pushed-back byte take the byte-by-byte way below.
      if (pushed_back < 0 && block_at < block_len) {
        const char* from = block + block_at;
        int n = std::min(block_len - block_at, kLinePiece - piece_len);
        int k = 0;
        bool line_ended = false;
        // Locals, so the loop runs in registers; then one copy.
        while (k < n && !kLineStop[from[k]]) ++k;
        std::memcpy(piece + piece_len, from, static_cast<size_t>(k));
        piece_len += k;
        if (k < n && from[k] == '\n') {
          piece[piece_len++] = '\n';
          ++k;
          line_ended = true;
        }
        block_at += k;
        consumed += k;
        if (line_ended) break;
        if (piece_len == kLinePiece) break;
        if (k == n && block_at < block_len) continue;
      }
      int b = read_byte();
      if (b == EOF) {
        piece[piece_len++] = '\n';
        break;
      }
      if (b == '\r' && peek_byte() == '\n') continue;
      piece[piece_len++] = checked(b);
      if (b == '\n') break;
    }
    if (piece_len == kLinePiece && piece[piece_len - 1] != '\n') {
      // A line of exactly the piece length still ends in this piece.
      int b = read_byte();
      if (b == '\n') {
        piece[piece_len++] = '\n';
      } else if (b == '\r') {
        if (peek_byte() == '\n') {
          read_byte();
          piece[piece_len++] = '\n';
        } else {
          unread_byte(b);
        }
      } else if (b != EOF) {
        unread_byte(b);
      } else {
        piece[piece_len++] = '\n';
      }
    }
  }
  piece[piece_len] = '\0';
  bool complete = piece[piece_len - 1] == '\n';
  if (complete) {
    count_complete_line();
    reading_line = line_counter;
  } else {
    reading_line = line_counter + 1;
    if (begins_line) {
      if (!long_line_reported) {
        long_line_reported = true;
        Mserious("Line too long to handle %.30s", piece);
      } else {
        Mtrace(trace_flags.analyser, "Line %d of %s too long to handle, read in pieces", static_cast<int>(reading_line),
               module_name());
      }
    }
  }
  if (begins_line) at_line_start = true;
  line_continues = !complete;
  return true;
}

// ---------------------------------------------------------------------------
// The lexical and output steps for one character of the line area.

int16_t hand_over_statement(int16_t state) {
  return interpret_prep(statement.c_str(), state, statement_line, statement_pos, module_name(), module, &if_count,
                        &first_if_line);
}

/// Changes c (and the next character of the piece) as the lexical rules say.
void lexical_step(char& c, int i, bool line_start) {
  char c2 = piece[i + 1];
  auto blank_next = [&] {
    if (piece[i + 1] != '\0' && piece[i + 1] != '\n') piece[i + 1] = ' ';
  };
  // An escaped character never ends a string or a character constant. A
  // comment has no escapes: "/* a\\*/" ends where the compiler ends it.
  if (!in_statement && c == '\\' && c2 != '\n' && scan_state != kStateComment) {
    c = ' ';
    blank_next();
    c2 = piece[i + 1];
  }
  if (scan_state == kStateLineComment) {
    if (c == '\n') scan_state = pop_state_stack();
    return;
  }
  if (in_statement && scan_state == kStateCode) {
    if (c == '/' && c2 == '/') {
      c = ' ';
      blank_next();
      in_statement = false;
      push_state_stack(hand_over_statement(kStateCode));
      scan_state = kStateLineComment;
    } else if (c == '/' && c2 == '*') {
      comment_level = 1;
      scan_state = kStateStatementComment;
      blank_next();  // so that "/*/" does not close at once
    } else if (c == '\n' && previous_char != '\\') {
      in_statement = false;
      scan_state = hand_over_statement(scan_state);
    } else if (static_cast<int>(statement.size()) < kStatementLimit) {
      statement += (c == '\\' && c2 == '\n') ? '\n' : c;
    }
    return;
  }
  if (scan_state == kStateCode && !skipping) {
    if (c == '/' && c2 == '*') {
      c = ' ';
      blank_next();
      comment_line = reading_line;
      push_state_stack(kStateCode);
      comment_level = 1;
      scan_state = kStateComment;
    } else if (c == '/' && c2 == '/') {
      c = ' ';
      blank_next();
      push_state_stack(kStateCode);
      scan_state = kStateLineComment;
    } else if (c == '"') {
      c = ' ';
      string_line = reading_line;
      scan_state = kStateString;
    } else if (c == '\'') {
      c = ' ';
      char_line = reading_line;
      scan_state = kStateCharacter;
    }
  } else if (scan_state == kStateComment) {
    if (c == '*' && c2 == '/') {
      if (comment_level == 1) {
        c = ' ';
        blank_next();
        scan_state = pop_state_stack();
      } else {
        --comment_level;
        blank_next();
      }
    } else if (c == '/' && c2 == '*') {
      ++comment_level;
      blank_next();
    }
  } else if (scan_state == kStateStatementComment) {
    if (c == '*' && c2 == '/') {
      blank_next();
      if (comment_level == 1)
        scan_state = kStateCode;
      else
        --comment_level;
    } else if (c == '/' && c2 == '*') {
      ++comment_level;
      blank_next();
    }
  } else if ((scan_state == kStateString && c == '"') || (scan_state == kStateCharacter && c == '\'')) {
    c = ' ';
    scan_state = kStateCode;
  }
  if (scan_state == kStateCode && !in_statement && c == '#' && line_start) {
    in_statement = true;
    statement_line = reading_line;
    statement_pos = line_start_pos;
    statement.clear();
  }
}

void output_step(char c) {
  if (is_blank(c)) c = ' ';
  bool keep = c == '\n' || (scan_state == kStateCode && !skipping && !in_statement);
  if (!keep || c == '\\') return;
  // A blank after a line break is dropped as well, as leading blanks are: a
  // comment alone on its lines leaves only the line breaks.
  if (c == ' ' && (last_written == ' ' || last_written == '\n' || in_tight_set(last_written))) return;
  if (in_tight_set(c) && last_written == ' ') {
    window[write_pos - 1] = c;
    last_written = c;
    if (scan_echo.written != nullptr && !scan_echo.written->empty()) scan_echo.written->back() = c;
    return;
  }
  window[write_pos++] = c;
  last_written = c;
  if (scan_echo.written != nullptr) scan_echo.written->push_back(c);
  if (write_pos == kScanHalf && window_number == 1) throw_from_line = reading_line;
}

/// Code (not skipped, outside a statement), a run at a time with the same
/// result as one character at a time: a blank is written only after a
/// character that takes one, a tight character takes the place of a blank
/// before it, everything else but the stops is written as it stands. Takes
/// no more characters than the window has room for, so that it ends where
/// the window is full; the first window's half is noted as the output step
/// notes it. The echo for tests is brought up to date once, at the end.
bool take_code_run() {
  int room = kScanWindow - write_pos;
  int end = piece_len - piece_at <= room ? piece_len : piece_at + room;
  // The zero byte that ends the line area ends the run early, in its place.
  char at_end = piece[end];
  piece[end] = '\0';
  const char* in = piece + piece_at;
  char* const first = window + write_pos;
  char* out = first;
  char last = last_written;
  bool over_blank_before = false;  // the run's first character replaced the blank before it
  for (;;) {
    char c = *in;
    uint8_t k = kCodeClasses[static_cast<unsigned char>(c)];
    if (k == kCodeCopied) {
      // Copied characters, names above all, in a loop of their own.
      size_t n = 0;
      do {
        out[n] = c;
        c = in[++n];
      } while (kCodeClasses[static_cast<unsigned char>(c)] == kCodeCopied);
      in += n;
      out += n;
      last = out[-1];
      continue;
    }
    if (k == kCodeBlank) {
      if (!kNoBlankAfter[last]) {
        *out++ = ' ';
        last = ' ';
      }
    } else if (k == kCodeTight) {
      if (last == ' ') {
        if (out == first) over_blank_before = true;
        out[-1] = c;
      } else {
        *out++ = c;
      }
      last = c;
    } else {
      break;
    }
    ++in;
  }
  piece[end] = at_end;
  int taken = static_cast<int>(in - (piece + piece_at));
  if (taken == 0) return false;
  int before = write_pos;
  piece_at += taken;
  write_pos += static_cast<int>(out - first);
  last_written = last;
  previous_char = piece[piece_at - 1];
  if (window_number == 1 && before < kScanHalf && write_pos >= kScanHalf) throw_from_line = reading_line;
  if (scan_echo.written != nullptr) {
    if (over_blank_before && !scan_echo.written->empty()) scan_echo.written->back() = window[before - 1];
    scan_echo.written->append(first, out);
  }
  return true;
}

/// Text that leaves nothing but its line break (a comment, a string, a
/// character constant, skipped code, a line comment), up to the first of the
/// stops; the lexical step of the others changes nothing. In a comment a "*"
/// or "/" stops only when the next character makes a closer or an opener of
/// it. With kThroughLineBreak the line break is taken too: it is written as
/// the output step writes it.
template <bool kComment, bool kThroughLineBreak, char... kStops>
bool take_dropped_run() {
  const char* in = piece + piece_at;
  for (;;) {
    in = next_stop<kStops...>(in);
    char c = *in;
    if (kComment && ((c == '*' && in[1] != '/') || (c == '/' && in[1] != '*'))) {
      ++in;
      continue;
    }
    break;
  }
  int at = static_cast<int>(in - piece);
  if (kThroughLineBreak && *in == '\n') {
    output_step('\n');
    ++at;
  }
  if (at == piece_at) return false;
  piece_at = at;
  previous_char = piece[at - 1];
  return true;
}

/// The characters of a preprocessor statement that are only collected.
bool take_statement_run() {
  const char* in = next_stop<'/', '\\', '\n'>(piece + piece_at);
  int taken = static_cast<int>(in - (piece + piece_at));
  if (taken == 0) return false;
  int room = kStatementLimit - static_cast<int>(statement.size());
  if (room > 0) statement.append(piece + piece_at, static_cast<size_t>(std::min(room, taken)));
  piece_at += taken;
  previous_char = piece[piece_at - 1];
  return true;
}

/// The run of the current state, if it has one; returns whether it took
/// anything.
bool take_run() {
  if (in_statement) return scan_state == kStateCode && take_statement_run();
  switch (scan_state) {
    case kStateCode:
      return skipping ? take_dropped_run<false, true, '\\', '\n'>() : take_code_run();
    case kStateComment:
      return take_dropped_run<true, true, '*', '/', '\\', '\n'>();
    case kStateString:
      return take_dropped_run<false, true, '"', '\\', '\n'>();
    case kStateCharacter:
      return take_dropped_run<false, true, '\'', '\\', '\n'>();
    case kStateLineComment:
      return take_dropped_run<false, false, '\\', '\n'>();
    default:
      return false;
  }
}

/// The lexical and output steps for the next character of the line area.
void general_step(bool line_start) {
  int i = piece_at++;
  char c = piece[i];
  char raw = c;
  lexical_step(c, i, line_start);
  output_step(c);
  previous_char = raw;
}

/// Reads on until the window is full or the module ends (a NUL then marks
/// the end of the text).
void fill() {
  while (write_pos < kScanWindow) {
    if (piece_at >= piece_len && !read_piece()) {
      reading_done = true;
      window[write_pos] = '\0';
      return;
    }
    if (at_line_start) {
      // Blanks that begin a line are passed over in every state; the first
      // other character is a line start only for a "#".
      while (is_blank(piece[piece_at])) ++piece_at;
      if (piece_at == piece_len) continue;
      at_line_start = false;
      if (piece[piece_at] == '#') {
        general_step(true);
        continue;
      }
    }
    if (!take_run()) general_step(false);
  }
}

void show_progress() {
  const char* name = module_name();
  size_t n = std::strlen(name);
  // The progress line is a display field: a very long path shows its end.
  const char* shown = n > 100 ? name + (n - 100) : name;
  if (window_number <= 1)
    Mdisplay_progress("%s", shown);
  else
    Mdisplay_progress("%s (%d)", shown, window_number);
}

void shift_window() {
  std::memmove(window, window + kScanHalf, kScanHalf);
  window_offset += kScanHalf;
  place_next_branch_mark();
  if (pending_parenthesis != nullptr) pending_parenthesis -= kScanHalf;
  write_pos = kScanHalf;
  // Keep the entries from the end of the line before the throw-from line on,
  // so that the start of every line in the window stays known.
  int32_t drop = std::clamp<int32_t>(throw_from_line - table_offset - 2, 0, table_count);
  int32_t wanted = walk_statement_end + 1;
  int32_t k = wanted - table_offset - 2;
  if (wanted >= 2 && k >= 0 && k < drop) {
    kept_line = wanted;
    kept_pos = line_table[k];
  }
  std::memmove(line_table, line_table + drop, static_cast<size_t>(table_count - drop) * sizeof(int32_t));
  table_count -= drop;
  table_offset += drop;
  throw_from_line = reading_line;
  ++window_number;
  Mtick('R');
  show_progress();
  Mtrace(trace_flags.analyser, "window %d of %s from line %d, %d line positions held", window_number, module_name(),
         static_cast<int>(throw_from_line), static_cast<int>(table_count));
  fill();
}

// ---------------------------------------------------------------------------
// The walk over the window and the end-of-module checks.

/// The first character at or after p, and before last, that the walk does
/// more with than pass over it (a line break, ";", a brace, a parenthesis or
/// the NUL that ends the text), or last. Reads nothing at or after last.
char* end_of_passed_run(char* p, const char* last) {
  for (; last - p >= 16; p += 16) {
    Lanes v = load16(p);
    LaneMask m = (v == 0) | (v == '\n') | (v == ';') | (v == '{') | (v == '}') | (v == '(') | (v == ')');
    int f = first_set(m);
    if (f < 16) return p + f;
  }
  for (; p < last; ++p) {
    switch (*p) {
      case '\0':
      case '\n':
      case ';':
      case '{':
      case '}':
      case '(':
      case ')':
        return p;
      default:
        break;
    }
  }
  return p;
}

/// The depths of the walk at a conditional whose branches are all read.
struct BranchLevel {
  int32_t if_line = 0;
  int32_t brace = 0;  // at the #if
  int32_t paren = 0;
  bool first_ended = false;  // an #elif or #else has been passed
  int32_t first_brace = 0;   // at the end of the first branch
  int32_t first_paren = 0;
};

/// The branch that ends at this line left other depths than the first
/// branch of its conditional did: the source is unusual there.
void report_branch_depths(const BranchLevel& level, int32_t brace, int32_t paren, int32_t line) {
  const char* name = module_name();
  if (brace != level.first_brace)
    analysis_error(name, "{} differ by %d between branches of #if at %s,line %d (branch ending at line %d)",
                   static_cast<int>(brace - level.first_brace), name, static_cast<int>(level.if_line),
                   static_cast<int>(line));
  if (paren != level.first_paren)
    analysis_error(name, "() differ by %d between branches of #if at %s,line %d (branch ending at line %d)",
                   static_cast<int>(paren - level.first_paren), name, static_cast<int>(level.if_line),
                   static_cast<int>(line));
}

struct WalkDepths {
  int32_t brace = 0;
  int32_t paren = 0;
};

/// Takes the branch marks up to the place at in the squeezed text: each
/// further branch starts from the depths at its #if, and after #endif the
/// walk goes on from the depths the first branch ended with. Gives the
/// depths the walk goes on with.
WalkDepths take_branch_marks(int64_t at, std::vector<BranchLevel>& levels, WalkDepths depths) {
  int32_t& brace = depths.brace;
  int32_t& paren = depths.paren;
  for (; next_branch_mark < branch_marks.size() && branch_marks[next_branch_mark].at <= at; ++next_branch_mark) {
    const PendingBranchMark& m = branch_marks[next_branch_mark];
    if (m.mark == BranchMark::kOpens) {
      BranchLevel level;
      level.if_line = m.line;
      level.brace = brace;
      level.paren = paren;
      levels.push_back(level);
      continue;
    }
    // A conditional opened in an include file has no level here.
    if (levels.empty()) continue;
    BranchLevel& level = levels.back();
    if (level.first_ended) {
      report_branch_depths(level, brace, paren, m.line);
    } else if (m.mark == BranchMark::kNext) {
      level.first_ended = true;
      level.first_brace = brace;
      level.first_paren = paren;
    }
    if (m.mark == BranchMark::kNext) {
      brace = level.brace;
      paren = level.paren;
    } else {
      if (level.first_ended) {
        brace = level.first_brace;
        paren = level.first_paren;
      }
      levels.pop_back();
    }
  }
  // The marks taken make room, so that they never hold more than the text
  // read ahead of the walk.
  if (next_branch_mark == branch_marks.size()) {
    branch_marks.clear();
    next_branch_mark = 0;
  }
  place_next_branch_mark();
  return depths;
}

void walk() {
  Mtick('A');
  int32_t line = 1;
  int32_t brace = 0;
  int32_t paren = 0;
  int32_t open_brace_line = -1;
  int32_t open_paren_line = -1;
  int32_t surplus_braces = 0;
  int32_t surplus_parens = 0;
  std::vector<BranchLevel> branch_levels;
  walk_statement_end = 0;
  begin_recognition(module);
  const char* name = module_name();
  char* p = window;
  while (*p != '\0') {
    char c = *p;
    if (scan_echo.walked != nullptr) scan_echo.walked->push_back(c);
    switch (c) {
      case '\n':
        ++line;
        // A mark stands at the line break that ends its statement's line.
        if (reinterpret_cast<uintptr_t>(p) >= next_branch_mark_place) {
          WalkDepths depths = take_branch_marks(window_offset + (p - window), branch_levels, {brace, paren});
          brace = depths.brace;
          paren = depths.paren;
        }
        break;
      case ';':
        walk_statement_end = p == window ? 0 : line;
        break;
      case '{':
        if (brace == 0) open_brace_line = line;
        ++brace;
        break;
      case '}':
        --brace;
        if (brace < 0) {
          analysis_error(name, "Unexpected } at %s,line %d", name, static_cast<int>(walk_statement_end));
          brace = 0;
          ++surplus_braces;
        } else if (brace == 0) {
          walk_statement_end = line;
          function_ends(line);
        }
        break;
      case '(':
        if (paren == 0) open_paren_line = line;
        ++paren;
        pending_parenthesis = p;
        decide_at_parenthesis(module, brace, paren, line, walk_statement_end);
        p = pending_parenthesis;
        pending_parenthesis = nullptr;
        break;
      case ')':
        --paren;
        if (paren < 0) {
          paren = 0;
          ++surplus_parens;
          analysis_error(name, "Unexpected ) at %s,line %d", name, static_cast<int>(walk_statement_end));
        }
        break;
      default: {
        // The characters up to the next that matters are passed over at
        // once, within the window: the walk stands on the last of them, so
        // that at the window's end the step below is the one that shifts.
        char* q = end_of_passed_run(p + 1, scan_window_end);
        if (scan_echo.walked != nullptr) scan_echo.walked->append(p + 1, q);
        p = q - 1;
        break;
      }
    }
    stepped_back = false;
    p = next_character(p);
    // Stepping back re-reads the place of a blank the walk has already passed.
    if (stepped_back && scan_echo.walked != nullptr && !scan_echo.walked->empty()) scan_echo.walked->pop_back();
  }
  int32_t brace_balance = brace - surplus_braces;
  if (brace_balance != 0) {
    analysis_error(name, "{} are unbalanced by %d in module %s", static_cast<int>(brace_balance), name);
    if (brace_balance > 0 && open_brace_line != -1)
      analysis_error(nullptr, "Last function definition identified at line %d", static_cast<int>(open_brace_line));
  }
  int32_t paren_balance = paren - surplus_parens;
  if (paren_balance != 0) {
    analysis_error(name, "() are unbalanced by %d in %s", static_cast<int>(paren_balance), name);
    if (paren_balance > 0 && open_paren_line != -1)
      analysis_error(nullptr, "Last opening ( section identified at line %d", static_cast<int>(open_paren_line));
  }
}

void end_of_module_checks() {
  const char* name = module_name();
  if (if_stack_index() >= 0)
    analysis_error(name, "Unclosed #IFxx (%d)(%d) in %s,line %d", static_cast<int>(if_count), if_stack_index(), name,
                   static_cast<int>(first_if_line));
  else if (if_count != 0)
    analysis_error(name, "Suspect unclosed #IFxx (%d) in %s,line %d", static_cast<int>(if_count), name,
                   static_cast<int>(first_if_line));
  if (scan_state == kStateCharacter)
    analysis_error(name, "Unterminated character const. after module %s,line %d", name, static_cast<int>(char_line));
  else if (scan_state == kStateString)
    analysis_error(name, "Unterminated quotes after module %s,line %d", name, static_cast<int>(string_line));
  else if (scan_state == kStateComment)
    analysis_error(name, "Unterminated comments after %s,line %d", name, static_cast<int>(comment_line));
  else if (in_statement)
    analysis_error(name, "Unterminated preprocessor statement after module %s,line %d", name,
                   static_cast<int>(statement_line));
}

void reset_module_state(ModuleRecord* m) {
  module = m;
  window[0] = ';';
  write_pos = 1;
  last_written = '\0';
  window_number = 1;
  reading_done = false;
  table_count = 0;
  table_offset = 0;
  throw_from_line = 0;
  line_counter = 0;
  reading_line = 0;
  kept_line = -1;
  kept_pos = 0;
  scan_state = kStateCode;
  comment_level = 0;
  in_statement = false;
  statement.clear();
  statement_line = comment_line = string_line = char_line = -1;
  statement_pos = 0;
  if_count = 0;
  first_if_line = 0;
  block_len = block_at = 0;
  stream_end = false;
  pushed_back = -1;
  consumed = 0;
  piece_len = piece_at = 0;
  piece[0] = '\0';
  line_continues = false;
  at_line_start = false;
  line_start_pos = 0;
  previous_char = '\0';
  long_line_reported = false;
  nul_reported = false;
  walk_statement_end = 0;
  pending_parenthesis = nullptr;
  window_offset = 0;
  branch_marks.clear();
  next_branch_mark = 0;
  next_branch_mark_place = kNoBranchMark;
  reset_preprocessor(m);
  if (scan_echo.written != nullptr) scan_echo.written->assign(1, ';');
  if (scan_echo.walked != nullptr) scan_echo.walked->clear();
}

/// The read block is the thread's own; the accounting takes its size while
/// a module is read.
void take_read_block() {
  block = read_block();
  account_memory(kReadBlock);
}
void give_back_read_block() {
  block = nullptr;
  account_memory(-kReadBlock);
}

/// Reads the module; gives its number of lines.
int32_t analyse_module(ModuleRecord* m) {
  reset_module_state(m);
  const char* name = module_name();
  Mtick('R');
  show_progress();
  if (!Mfile_exists(name)) {
    Muser("KELPIX:Cannot find module %s", name);
    return line_counter;
  }
  if (access(name, R_OK) != 0) {
    Muser("KELPIX:Cannot read module %s", name);
    analysis_error(name, "Module %s cannot be read, not analysed", name);
    return line_counter;
  }
  stream = open_source_file(name);
  take_read_block();
  if (refill_block()) {
    // A zero byte anywhere makes it no text file: it is not analysed.
    int64_t nul_position = 0;
    int32_t nul_line = 1;
    const char* nul = static_cast<const char*>(std::memchr(block, 0, static_cast<size_t>(block_len)));
    if (nul != nullptr) {
      nul_position = nul - block;
      nul_line += static_cast<int32_t>(std::count(static_cast<const char*>(block), nul, '\n'));
    }
    if (nul != nullptr || (block_len == kReadBlock && find_nul_byte(fileno(stream), block_len, &nul_position, &nul_line))) {
      analysis_error(name, "Module %s is not a text file (NUL byte at position %ld, line %d), not analysed", name,
                     static_cast<long>(nul_position), static_cast<int>(nul_line));
      give_back_read_block();
      close_source_file(stream);
      stream = nullptr;
      return line_counter;
    }
  }
  define_command_line_constants();
  fill();
  walk();
  end_of_module_checks();
  end_preprocessor_module(line_counter);
  give_back_read_block();
  close_source_file(stream);
  stream = nullptr;
  Mtrace(trace_flags.analyser, "module %s: %d lines, %d windows", name, static_cast<int>(line_counter),
         window_number);
  return line_counter;
}

/// What reading a module apart gives the main thread.
struct ModuleReading {
  bool read = false;
  /// The thread that read it, whose part of the heap holds its memory.
  std::thread::id reader;
  ModuleEffects effects;
  HeldMessages messages;
  int32_t lines = 0;
  bool fatal = false;
  std::string fatal_text;
};

/// Reads the module on the calling (helper) thread, keeping its effects and
/// messages.
void read_apart(ModuleRecord* m, ModuleReading* reading) {
  if (window == nullptr) {
    own_buffers.window = std::make_unique<char[]>(kScanWindow + 1);
    own_buffers.line_table = std::make_unique<int32_t[]>(kMaxPos);
    window = own_buffers.window.get();
    window[kScanWindow] = '\0';
    scan_window_end = window + kScanWindow;
    line_table = own_buffers.line_table.get();
  }
  reading->reader = std::this_thread::get_id();
  MessageHold hold(&reading->messages);
  EffectRecording recording(&reading->effects);
  try {
    reading->lines = analyse_module(m);
  } catch (const HeldFatal& fatal) {
    release_include_claims();
    reading->fatal = true;
    reading->fatal_text = fatal.text;
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
  }
  module = nullptr;
  reading->read = true;
}

bool reading_apart_allowed = true;
int32_t read_apart_count = 0;

/// Modules are read apart only while the free heap is this far above what
/// taking a module's effects may use: the low-memory rules met while
/// reading (a constant dropped) then cannot apply, and the main thread
/// reads the rest itself before they can.
constexpr uint64_t kApartHeapMargin = 2 * static_cast<uint64_t>(kDefineHeapReserve) + kModuleHeapReserve;

}  // namespace

// ---------------------------------------------------------------------------

void report_analysis_error(const char* text, const char* file_name) {
  if (documentation_file != nullptr) {
    Mprintf(documentation_file, "\n%s", text);
    if (std::ferror(documentation_file) && !disk_full_reported) {
      disk_full_reported = true;
      Mserious("QX:Disk may be full");
    }
  }
  Mtrace(trace_flags.analyser, "error:%s", text);
  if (file_name != nullptr) {
    std::string field = "Error ";
    char cut[31];
    std::snprintf(cut, sizeof cut, "%-30.30s", file_name);
    field += cut;
    Mdisplay_error(field.c_str());
  }
}

namespace {
/// text[0] the error, text[1] the file name when n[0] is set.
void apply_analysis_error(const Effect& e) {
  std::string text(e.text[0]);
  std::string file(e.text[1]);
  report_analysis_error(text.c_str(), e.n[0] != 0 ? file.c_str() : nullptr);
}
}  // namespace

void analysis_error(const char* file_name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Mvformat(format, args);
  va_end(args);
  Effect e;
  e.apply = apply_analysis_error;
  e.text[0] = text;
  if (file_name != nullptr) {
    e.text[1] = file_name;
    e.n[0] = 1;
  }
  take_effect(e);
}

char* scan_window() { return window; }

void allow_reading_apart(bool allowed) { reading_apart_allowed = allowed; }
int32_t modules_read_apart() { return read_apart_count; }

char* next_character_shifting(char* p) {
  char* q = p + 1;
  if (pending_parenthesis != nullptr && pending_parenthesis < window + kShiftGuard) return nullptr;
  bool passed_blank = *p == ' ';
  shift_window();
  q -= kScanHalf;
  // The refill may have put a character of the tight set over that blank.
  if (passed_blank && *q != ' ') {
    --q;
    stepped_back = true;
  }
  return q;
}

int32_t start_of_line(int32_t line) {
  if (line <= 1) return 0;
  int32_t k = line - table_offset - 2;
  if (k >= 0 && k < table_count) return line_table[k];
  if (line == kept_line) return kept_pos;
  return -1;
}

int32_t module_line_counter() { return line_counter; }

void note_branch_mark(BranchMark mark, int32_t line) {
  PendingBranchMark m;
  m.at = window_offset + write_pos;
  m.mark = mark;
  m.line = line;
  branch_marks.push_back(m);
  if (next_branch_mark_place == kNoBranchMark) place_next_branch_mark();
}


unsigned most_module_helpers(size_t modules) {
  // Reading a module takes about four times what taking its effects does:
  // with three helpers the main thread spent a fifth of the analysis
  // waiting for modules or reading them itself. Reading one with its quoted
  // headers takes several times more: more helpers keep the main thread
  // fed, where the run has the cores for them and modules enough to pay for
  // their start.
  constexpr unsigned kMostHelpers = 4;
  constexpr unsigned kMostHelpersWithHeaders = 7;
  constexpr size_t kModulesPerHelper = 16;
  if (!settings.scan_quoted_includes) return kMostHelpers;
  return std::max(kMostHelpers, static_cast<unsigned>(std::min<size_t>(
                                    {kMostHelpersWithHeaders, usable_cores() - 1, modules / kModulesPerHelper})));
}

void analyse_all_modules(FILE* documentation) {
  documentation_file = documentation;
  disk_full_reported = false;
  window = static_cast<char*>(TAValloc(kScanWindow + 1));
  window[kScanWindow] = '\0';
  scan_window_end = window + kScanWindow;
  line_table = static_cast<int32_t*>(TAValloc(kMaxPos * static_cast<int32_t>(sizeof(int32_t))));
  reset_recognition_indexes();
  forget_include_files();
  begin_card_reserve();
  last_analysed_module = nullptr;
  {
    std::vector<ModuleRecord*> modules;
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next) modules.push_back(m);
    // Helper threads read modules ahead, keeping what each does to the model
    // and says; the main thread takes that in module order, as if it had
    // read the module itself, and reads any module no helper has taken. The
    // test observers see the main thread's reading only.
    const bool apart = reading_apart_allowed && scan_echo.written == nullptr && scan_echo.walked == nullptr;
    read_apart_count = 0;
    std::atomic<bool> reading_apart{apart};
    std::vector<ModuleReading> readings(modules.size());
    // What the main thread has taken is given back by the helpers, between
    // their readings: giving back a helper's memory is slow on the main
    // thread, which would wait on that helper's part of the heap. Each
    // helper gives back what it read itself, and what the main thread read:
    // the memory of another helper's reading would have it wait on that
    // helper's part of the heap in turn.
    const std::thread::id main_thread = std::this_thread::get_id();
    std::mutex taken_mutex;
    std::vector<ModuleReading> taken_readings;
    auto read_item = [&modules, &readings, &reading_apart, &taken_mutex, &taken_readings, main_thread](size_t i) {
      {
        std::vector<ModuleReading> done;
        {
          std::lock_guard<std::mutex> lock(taken_mutex);
          const std::thread::id me = std::this_thread::get_id();
          auto others = std::partition(taken_readings.begin(), taken_readings.end(),
                                       [me, main_thread](const ModuleReading& r) {
                                         return r.reader != me && r.reader != main_thread;
                                       });
          std::move(others, taken_readings.end(), std::back_inserter(done));
          taken_readings.erase(others, taken_readings.end());
        }
      }
      if (!reading_apart.load(std::memory_order_relaxed)) return;
      read_apart(modules[i], &readings[i]);
      if (readings[i].fatal) reading_apart = false;
    };
    // How far the helpers may read ahead of the main thread: modules differ
    // widely in what reading them takes (a long driver, a module with many
    // quoted headers), and a helper held up by one should not leave the
    // others waiting at the edge of the window while the main thread
    // catches up. With quoted headers the seven helpers filled a window of
    // 96 modules early on; a wider one takes some 7 MB more of that run's
    // 180 MB, where the default run's peak is kept down.
    constexpr size_t kAhead = 96;
    constexpr size_t kAheadWithHeaders = 256;
    const size_t ahead = settings.scan_quoted_includes ? kAheadWithHeaders : kAhead;
    OrderedWork helpers(modules.size(), ahead, apart ? most_module_helpers(modules.size()) : 0, read_item);
    for (size_t i = 0; i < modules.size(); ++i) {
      ModuleRecord* m = modules[i];
      forget_macro_module_lines(m == module_list);
      int32_t lines = 0;
      bool taken = false;
      if (!helpers.main_does(i) && readings[i].read) {
        ModuleReading& r = readings[i];
        if (reading_apart && free_heap() >= r.effects.memory_bound() + kApartHeapMargin) {
          r.effects.take_all(r.messages, warm_up_for_effect);
          if (r.fatal) Mfatal("%s", r.fatal_text.c_str());
          lines = r.lines;
          taken = true;
          ++read_apart_count;
        } else {
          reading_apart = false;
        }
      }
      if (readings[i].read) {
        std::lock_guard<std::mutex> lock(taken_mutex);
        taken_readings.push_back(std::move(readings[i]));
      }
      if (!taken) lines = analyse_module(m);
      helpers.done_with(i);
      m->lines = lines;
      if (trace_flags.analyser != 0) dump_module_details(m);
      Mmemory_report();
      if (free_heap_before_writing() < kModuleHeapReserve && m->next != nullptr) {
        const char* incomplete = model_incomplete ? "(incomplete)" : "";
        Muser("Modules after %s%snot analysed:short of memory", m->name, incomplete);
        analysis_error(nullptr, "Modules after %s%s not analysed:short of memory", m->name, incomplete);
        last_analysed_module = m;
        break;
      }
    }
    reading_apart = false;
  }
  module = nullptr;
  order_model_after_analysis();
  if (trace_flags.analyser != 0) dump_program_model();
  reset_recognition_indexes();
  line_table = static_cast<int32_t*>(Mfree(line_table, kMaxPos * static_cast<int32_t>(sizeof(int32_t))));
  window = static_cast<char*>(Mfree(window, kScanWindow + 1));
  scan_window_end = nullptr;
  documentation_file = nullptr;
}

}  // namespace qx
