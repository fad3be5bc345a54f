// Include files: the module's include list with its index, the names of
// quoted and angle-bracket includes, and the include scanner, which reads a
// file in blocks with a carried character and hands its preprocessor
// statements to the interpreter. Nested include files are scanned from an
// explicit stack of open files rather than by recursion, so a long chain of
// includes cannot exhaust the program's stack.
#include "analyser/includes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyser/model_effects.h"
#include "analyser/preprocessor.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr size_t kNameLimit = PATH_MAX - 1;
constexpr int kRawBlock = 4096;
constexpr size_t kStatementLimit = 199;

std::string trimmed(const char* text) {
  const char* a = Mtrim_front(text);
  size_t n = std::strlen(a);
  while (n > 0 && Mis_white(static_cast<unsigned char>(a[n - 1]))) --n;
  return std::string(a, n);
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// ---------------------------------------------------------------------------
// The include list of the module being read. The reading side knows each
// include by name, with its status and its ordinal in the module; the model
// side, on the main thread, knows the records by ordinal.

class IncludeTable {
 public:
  struct Known {
    int16_t status = NOT_FOUND;
    int32_t ordinal = 0;
  };
  /// Starts over with the module's list, its records numbered from the
  /// oldest on.
  void reset(ModuleRecord* module) {
    owner_ = module;
    by_name_.clear();
    next_ordinal_ = 0;
    // Of two records of one name the one nearer the front is the one found.
    for (IncludeRecord* r : oldest_first(module != nullptr ? module->includes : nullptr)) {
      int32_t ordinal = next_ordinal_++;
      if (r->name != nullptr) by_name_[r->name] = Known{r->status, ordinal};
    }
  }
  void attach(ModuleRecord* module) {
    if (module != owner_) reset(module);
  }
  Known* find(const std::string& name) {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &it->second;
  }
  int32_t add(const std::string& name, int16_t status) {
    int32_t ordinal = next_ordinal_++;
    by_name_[name] = Known{status, ordinal};
    return ordinal;
  }

 private:
  ModuleRecord* owner_ = nullptr;
  std::unordered_map<std::string, Known> by_name_;
  int32_t next_ordinal_ = 0;
};

class IncludeList {
 public:
  void attach(ModuleRecord* module) {
    if (module == owner_ && (module == nullptr || module->includes == head_)) return;
    owner_ = module;
    head_ = module != nullptr ? module->includes : nullptr;
    records_ = oldest_first(head_);
  }
  void add_front(IncludeRecord* record) {
    record->next = owner_->includes;
    owner_->includes = record;
    head_ = record;
    records_.push_back(record);
  }
  IncludeRecord* at(int32_t ordinal) const {
    return ordinal >= 0 && ordinal < static_cast<int32_t>(records_.size()) ? records_[ordinal] : nullptr;
  }

 private:
  ModuleRecord* owner_ = nullptr;
  IncludeRecord* head_ = nullptr;
  std::vector<IncludeRecord*> records_;
};

thread_local IncludeTable include_table;
IncludeList include_list;
bool qxcinclude_warned = false;

/// A new include of the module: text[0] its name; n[0] its status.
void apply_include_logged(const Effect& e) {
  include_list.attach(e.module);
  IncludeRecord* r = make_record<IncludeRecord>();
  r->name = e.is_lasting(0) ? take_lasting_text(e.text[0]) : copy_of_lasting_text(e.text[0]);
  r->status = static_cast<int16_t>(e.n[0]);
  include_list.add_front(r);
  Mtrace(trace_flags.preprocessor, "include %s status %d", r->name, r->status);
}
/// An include of the module is scanned now: n[0] its ordinal.
void apply_include_scanned(const Effect& e) {
  include_list.attach(e.module);
  if (IncludeRecord* r = include_list.at(e.n[0])) r->status = INCLUDED;
}
/// A module's include list is taken up.
void apply_include_table_reset(const Effect& e) {
  include_list.attach(e.module);
  if (e.module == module_list) qxcinclude_warned = false;
}
/// An include between angle brackets cannot be scanned: text[0] its operand.
void apply_qxcinclude_needed(const Effect& e) {
  std::string operand(e.text[0]);
  if (!qxcinclude_warned)
    Muser("Need environment variable QXCINCLUDE to scan %s", operand.c_str());
  else
    Mtrace(trace_flags.preprocessor, "Need environment variable QXCINCLUDE to scan %s", operand.c_str());
  qxcinclude_warned = true;
}

// ---------------------------------------------------------------------------
// The include scanner.
//
// The modules of a tree include the same headers over and over. What the
// scanner does with a file's characters depends on nothing but the bytes of
// the file and, between two statements, on the skipping flag (comments and
// strings are not followed while lines are left out); the saved lexical
// states it pushes are popped again within the file. So the statements a
// file hands to the interpreter are known once the file has been read with
// the same skipping flags: a later scan of the file hands over the kept
// statements, each at the point it was read, and interprets every one afresh
// in the module at hand, which is what makes the constants, conditionals,
// includes, messages and effects those of a scan that reads the file. Where
// the skipping flag with which the reading would go on is not the one kept,
// the scan reads the file again from its start up to that point without
// handing anything over, and from there reads it as it always does.

/// A statement a file handed to the interpreter, with what the reading of
/// the file went on with after it.
struct KeptStatement {
  PreparedStatement statement;
  int32_t line = 0;
  int32_t filepos = 0;
  /// Lines of the file read when the statement was handed over.
  int32_t lines_read = 0;
  /// The skipping flag with which the reading went on (after any include
  /// file it named had been scanned).
  bool skipping_after = false;
};

/// Which file was read: a file replaced or changed since is read again.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// One reading of a file from its start to its end.
struct KeptReading {
  FileIdentity identity;
  /// Saved lexical states below the file's when it was read: with no more
  /// than these below it, its own pushes find room as they did.
  int16_t states_below = 0;
  bool skipping_at_start = false;
  std::vector<KeptStatement> statements;
  int16_t end_state = kStateCode;
  bool end_in_statement = false;
  int32_t end_lines = 0;
};

/// The readings kept in a run, by file name; shared by the reading threads.
/// A kept reading is never changed again.
///
/// The modules next to one another include the same headers, and the
/// helpers reading them begin together: each would read a header no one has
/// kept yet. The first to find it unkept claims it instead, and the others
/// may wait until it is kept. Only a thread that holds no claim waits, and
/// one that holds a claim never does, so no two wait for each other.
class KeptReadings {
 public:
  /// The reading kept for the file, or none: then this thread is to read
  /// and keep it, having claimed it (`*claimed`), unless another thread has
  /// claimed it and this one may not wait or has waited kLongestWait.
  std::shared_ptr<const KeptReading> find(const std::string& name, bool may_wait, bool* claimed) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
      auto it = by_name_.find(name);
      if (it != by_name_.end()) return it->second;
      if (being_read_.insert(name).second) {
        *claimed = true;
        return nullptr;
      }
      if (!may_wait || kept_.wait_until(lock, until) == std::cv_status::timeout) return nullptr;
    }
  }
  void keep(const std::string& name, std::shared_ptr<const KeptReading> reading) {
    std::lock_guard<std::mutex> lock(mutex_);
    by_name_.try_emplace(name, std::move(reading));
  }
  /// The claimed file is kept, or will not be.
  void release(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      being_read_.erase(name);
    }
    kept_.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    by_name_.clear();
    being_read_.clear();
  }

 private:
  /// A claim is let go of once the file's reading ends, which takes well
  /// under this; the bound only keeps a waiter from waiting on, should that
  /// ever fail.
  static constexpr std::chrono::seconds kLongestWait{1};
  std::mutex mutex_;
  std::condition_variable kept_;
  std::unordered_map<std::string, std::shared_ptr<const KeptReading>> by_name_;
  std::unordered_set<std::string> being_read_;
};

// Never destroyed: the readings of a large run hold hundreds of thousands
// of statements, and giving them back on the way out would only delay the
// end. Each analysis forgets those of the one before.
KeptReadings& kept_readings = *new KeptReadings;
std::atomic<int32_t> readings_caught_up{0};
std::atomic<bool> keeping_readings{true};
std::atomic<int32_t> statements_handed_again{0};
std::atomic<int32_t> files_read_for_scans{0};
/// The files this thread claimed and reads (see KeptReadings).
thread_local std::vector<std::string> claims_held;

bool identity_from(const struct stat& st, FileIdentity* identity) {
  if (!S_ISREG(st.st_mode)) return false;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->size = st.st_size;
  identity->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}
bool identity_of(FILE* stream, FileIdentity* identity) {
  struct stat st;
  return stream != nullptr && fstat(fileno(stream), &st) == 0 && identity_from(st, identity);
}
bool identity_of(const std::string& name, FileIdentity* identity) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && identity_from(st, identity);
}

/// One include file being scanned, with everything its lexical state needs.
struct IncludeScan {
  std::string name;
  std::string including;
  FILE* stream = nullptr;
  char* area = nullptr;            // kIncludeBlock characters and a NUL
  int32_t* positions = nullptr;    // true byte offset of each character of the area
  unsigned char* raw = nullptr;    // bytes as read
  int raw_length = 0;
  int raw_at = 0;
  bool raw_end = false;
  int32_t offset = 0;  // true byte offset of the next byte of raw
  bool first_block = true;
  bool last_block = false;
  int process_end = 0;
  int next = 0;

  int16_t state = kStateCode;
  int comment_level = 0;
  bool in_statement = false;
  std::string statement;
  int32_t statement_line = 0;
  int32_t statement_pos = 0;
  bool at_line_start = true;
  int32_t line = 0;
  int32_t if_count = 0;
  int32_t first_if_line = 0;
  char previous = '\0';
  int16_t state_depth = 0;
  // A statement ended by "//" saves the state it returned once the file it
  // named has been scanned, as a recursive scan would.
  bool push_after_child = false;
  int16_t pushed_state = kStateCode;

  // A scan that hands over a kept reading's statements: the reading and how
  // many it has handed over. It opens the file only if it has to read it.
  std::shared_ptr<const KeptReading> replay;
  size_t replayed = 0;
  // Counted as open without being opened (see open_scan); so counted when
  // the scan of a file it names began.
  bool counted_open = false;
  // The scan reads the file for all threads (see KeptReadings).
  bool claimed = false;
  bool count_again = false;
  // A scan that reads the file from its start keeps what it reads; the
  // skipping flag is noted when the reading goes on after a statement.
  std::unique_ptr<KeptReading> keeping;
  bool note_skipping = false;
  // Reading the file again up to a kept statement: statements are counted,
  // not handed over.
  bool catching_up = false;
  size_t caught = 0;
};

constexpr int32_t kAreaBytes = kIncludeBlock + 1;
constexpr int32_t kPositionBytes = (kIncludeBlock + 1) * static_cast<int32_t>(sizeof(int32_t));

/// The room a scan reads its file into. A module's headers are scanned by
/// the thousand, one within another a few deep: each thread keeps the room
/// of the scans it has ended for the next, rather than have the heap hand
/// out and take back blocks of that size for every one (which makes it sort
/// its freed small blocks each time).
struct ScanRoom {
  std::unique_ptr<char[]> area;
  std::unique_ptr<int32_t[]> positions;
  std::unique_ptr<unsigned char[]> raw;
};
thread_local std::vector<ScanRoom> spare_scan_rooms;

/// Room for a scan: a spare one, or new.
ScanRoom take_scan_room() {
  if (spare_scan_rooms.empty()) {
    return ScanRoom{std::make_unique_for_overwrite<char[]>(kAreaBytes),
                    std::make_unique_for_overwrite<int32_t[]>(kIncludeBlock + 1),
                    std::make_unique_for_overwrite<unsigned char[]>(kRawBlock)};
  }
  ScanRoom room = std::move(spare_scan_rooms.back());
  spare_scan_rooms.pop_back();
  return room;
}

thread_local bool scanning = false;
thread_local ModuleRecord* scan_module = nullptr;
// An include named by a statement of the file being scanned, waiting to be
// taken up.
thread_local bool child_wanted = false;
thread_local std::string child_name;

bool refill_raw(IncludeScan& s) {
  if (s.raw_end || s.stream == nullptr) return false;
  size_t n = std::fread(s.raw, 1, kRawBlock, s.stream);
  if (n == 0) {
    if (std::ferror(s.stream)) {
      analysis_error(s.name.c_str(), "Read error in include file %s after line %d", s.name.c_str(),
                     static_cast<int>(s.line));
      s.keeping = nullptr;
      s.note_skipping = false;
    }
    s.raw_end = true;
    return false;
  }
  s.raw_length = static_cast<int>(n);
  s.raw_at = 0;
  return true;
}

/// A file counted as open without being opened is counted so no longer.
void uncount_open(IncludeScan* s) {
  if (s->counted_open) count_source_file_closed(s->name.c_str());
  s->counted_open = false;
}

/// The next character of the file and its true byte offset; a CR right
/// before LF belongs to the line end.
bool next_char(IncludeScan& s, char* c, int32_t* pos) {
  if (s.raw_at == s.raw_length && !refill_raw(s)) return false;
  unsigned char b = s.raw[s.raw_at++];
  *pos = s.offset++;
  if (b == '\r') {
    if (s.raw_at == s.raw_length) refill_raw(s);
    if (s.raw_at < s.raw_length && s.raw[s.raw_at] == '\n') {
      ++s.raw_at;
      ++s.offset;
      b = '\n';
    }
  }
  // A NUL would end the statement text early.
  *c = b == 0 ? ' ' : static_cast<char>(b);
  return true;
}

/// Reads the next block behind the carried character; false when the file
/// has been processed to its end.
bool fill_block(IncludeScan& s) {
  if (s.last_block) return false;
  if (s.first_block) {
    s.area[0] = ' ';
    s.positions[0] = 0;
    s.first_block = false;
  } else {
    s.area[0] = s.area[kIncludeBlock - 1];
    s.positions[0] = s.positions[kIncludeBlock - 1];
  }
  int n = 1;
  while (n < kIncludeBlock && next_char(s, &s.area[n], &s.positions[n])) ++n;
  if (n < kIncludeBlock) {
    s.last_block = true;
    if (s.area[n - 1] != '\n') {
      s.area[n] = '\n';
      s.positions[n] = s.offset;
      ++n;
    }
    s.process_end = n;
  } else {
    s.process_end = kIncludeBlock - 1;
  }
  s.area[n < kIncludeBlock ? n : kIncludeBlock] = '\0';
  s.next = 0;
  return true;
}

int16_t hand_over(IncludeScan& s) {
  if (s.catching_up) {
    // The statement was handed over already; the reading goes on as it did
    // then, up to the last statement handed over, after which the flag is
    // the one of now.
    ++s.caught;
    if (s.caught < s.replayed) skipping = s.replay->statements[s.caught - 1].skipping_after;
    return kStateCode;
  }
  // A NUL ends the statement, as it ends the text of one not kept.
  const std::string_view text(s.statement.c_str());
  if (s.keeping) {
    KeptStatement& k = s.keeping->statements.emplace_back();
    k.statement.prepare(text, true);
    k.line = s.statement_line;
    k.filepos = s.statement_pos;
    k.lines_read = s.line;
    s.note_skipping = true;
    return interpret_prepared(k.statement, kStateCode, s.statement_line, s.statement_pos, s.name.c_str(), scan_module,
                              &s.if_count, &s.first_if_line);
  }
  return interpret_prep(text.data(), kStateCode, s.statement_line, s.statement_pos, s.name.c_str(), scan_module,
                        &s.if_count, &s.first_if_line);
}

/// The lexical step for the character at i.
void step(IncludeScan& s, int i) {
  char* area = s.area;
  char c = area[i];
  const char raw = c;
  auto blank_next = [&] {
    if (area[i + 1] != '\0' && area[i + 1] != '\n') area[i + 1] = ' ';
  };
  if (c == '\n') {
    ++s.line;
    if (s.state == kStateCode || s.state == kStateLineComment) s.at_line_start = true;
  }
  const bool line_start = s.at_line_start;
  if (c != '\n' && c != '#' && !Mis_white(static_cast<unsigned char>(c))) s.at_line_start = false;
  // An escaped character never ends a string or a character constant.
  if ((s.state == kStateString || s.state == kStateCharacter) && c == '\\') {
    c = ' ';
    blank_next();
  }
  const char c2 = area[i + 1];
  if (s.state == kStateLineComment) {
    if (c == '\n') s.state = pop_state_stack();
  } else if (s.in_statement && s.state == kStateCode) {
    if (c == '/' && c2 == '/') {
      blank_next();
      s.in_statement = false;
      int16_t returned = hand_over(s);
      if (child_wanted) {
        s.push_after_child = true;
        s.pushed_state = returned;
      } else {
        push_state_stack(returned);
      }
      s.state = kStateLineComment;
    } else if (c == '/' && c2 == '*') {
      s.comment_level = 1;
      s.state = kStateStatementComment;
      blank_next();
    } else if (c == '\n' && s.previous != '\\') {
      s.in_statement = false;
      s.state = hand_over(s);
    } else if (s.statement.size() < kStatementLimit) {
      s.statement += (c == '\\' && c2 == '\n') ? '\n' : c;
    }
  } else if (s.state == kStateCode && !skipping) {
    if (c == '/' && c2 == '*') {
      blank_next();
      push_state_stack(kStateCode);
      s.comment_level = 1;
      s.state = kStateComment;
    } else if (c == '/' && c2 == '/') {
      blank_next();
      push_state_stack(kStateCode);
      s.state = kStateLineComment;
    } else if (c == '"') {
      s.state = kStateString;
    } else if (c == '\'') {
      s.state = kStateCharacter;
    }
  } else if (s.state == kStateComment) {
    if (c == '*' && c2 == '/') {
      blank_next();
      if (s.comment_level == 1)
        s.state = pop_state_stack();
      else
        --s.comment_level;
    } else if (c == '/' && c2 == '*') {
      ++s.comment_level;
      blank_next();
    }
  } else if (s.state == kStateStatementComment) {
    if (c == '*' && c2 == '/') {
      blank_next();
      if (s.comment_level == 1)
        s.state = kStateCode;
      else
        --s.comment_level;
    } else if (c == '/' && c2 == '*') {
      ++s.comment_level;
      blank_next();
    }
  } else if ((s.state == kStateString && c == '"') || (s.state == kStateCharacter && c == '\'')) {
    s.state = kStateCode;
  }
  if (s.state == kStateCode && !s.in_statement && c == '#' && line_start) {
    s.in_statement = true;
    s.statement_line = s.line + 1;
    s.statement_pos = s.positions[i];
    s.statement.clear();
  }
  s.previous = raw;
}

/// The skipping flag with which a scan that keeps its reading goes on.
void note_skipping(IncludeScan& s) {
  s.note_skipping = false;
  if (s.keeping->statements.empty())
    s.keeping->skipping_at_start = skipping;
  else
    s.keeping->statements.back().skipping_after = skipping;
}

/// The lexical state after the statements handed over so far, from a
/// reading of the file from its start with the skipping flags kept.
void catch_up(IncludeScan& s) {
  ++readings_caught_up;
  const bool now = skipping;
  // A scan that handed over kept statements has not opened the file: it
  // reads it now, if it is still the file that was kept.
  FileIdentity identity;
  uncount_open(&s);
  if (s.stream == nullptr && access(s.name.c_str(), R_OK) == 0) {
    s.stream = open_source_file(s.name.c_str());
    if (!identity_of(s.stream, &identity) || !(identity == s.replay->identity)) {
      close_source_file(s.stream);
      s.stream = nullptr;
    }
  }
  if (s.stream == nullptr)
    analysis_error(s.name.c_str(), "Read error in include file %s after line %d", s.name.c_str(),
                   static_cast<int>(s.line));
  s.raw_length = s.raw_at = 0;
  s.raw_end = s.stream == nullptr || std::fseek(s.stream, 0, SEEK_SET) != 0;
  s.offset = 0;
  s.first_block = true;
  s.last_block = false;
  s.process_end = s.next = 0;
  s.line = 0;
  s.previous = '\0';
  s.catching_up = true;
  s.caught = 0;
  skipping = s.replay->skipping_at_start;
  while (s.caught < s.replayed) {
    if (s.next < s.process_end)
      step(s, s.next++);
    else if (!fill_block(s))
      break;
  }
  s.catching_up = false;
  skipping = now;
  s.replay = nullptr;
}

/// Hands over the kept statements while the reading they come from went on
/// with the skipping flag of now; true when one names an include file to be
/// scanned.
bool advance_replayed(IncludeScan& s) {
  while (true) {
    const KeptReading& r = *s.replay;
    const bool kept = s.replayed == 0 ? r.skipping_at_start : r.statements[s.replayed - 1].skipping_after;
    if (kept != skipping) {
      catch_up(s);
      return false;
    }
    if (s.replayed == r.statements.size()) {
      s.state = r.end_state;
      s.in_statement = r.end_in_statement;
      s.line = r.end_lines;
      s.last_block = true;
      return false;
    }
    const KeptStatement& k = r.statements[s.replayed++];
    s.line = k.lines_read;
    interpret_prepared(k.statement, kStateCode, k.line, k.filepos, s.name.c_str(), scan_module, &s.if_count,
                       &s.first_if_line);
    if (child_wanted) return true;
  }
}

/// The characters that make a lexical step do more than note the last
/// character and the end of a line's leading blanks, for each state the
/// scanner can be in outside a statement: code read, code left out,
/// comment, line comment, string, character constant.
struct PlainCharacters {
  enum Kind { kCode, kCodeLeftOut, kComment, kLineComment, kString, kCharacter, kKinds };
  bool stops[kKinds][256] = {};
  bool keeps_line_start[256] = {};
  constexpr PlainCharacters() {
    auto stop = [this](Kind k, const char* set) {
      for (const char* c = set; *c != '\0'; ++c) stops[k][static_cast<unsigned char>(*c)] = true;
    };
    stop(kCode, "\n/\"'#");
    stop(kCodeLeftOut, "\n#");
    stop(kComment, "\n*/");
    stop(kLineComment, "\n");
    stop(kString, "\n\\\"");
    stop(kCharacter, "\n\\'");
    for (const char* c = " \t\v\f\r#"; *c != '\0'; ++c) keeps_line_start[static_cast<unsigned char>(*c)] = true;
  }
};
constexpr PlainCharacters plain_characters;

/// Passes the characters from i on that the lexical step would only note
/// (see PlainCharacters); gives where the next step is to be taken.
int pass_plain(IncludeScan& s, int i) {
  PlainCharacters::Kind kind;
  if (s.in_statement) return i;
  switch (s.state) {
    case kStateCode:
      kind = skipping ? PlainCharacters::kCodeLeftOut : PlainCharacters::kCode;
      break;
    case kStateComment:
      kind = PlainCharacters::kComment;
      break;
    case kStateLineComment:
      kind = PlainCharacters::kLineComment;
      break;
    case kStateString:
      kind = PlainCharacters::kString;
      break;
    case kStateCharacter:
      kind = PlainCharacters::kCharacter;
      break;
    default:
      return i;
  }
  const bool* stops = plain_characters.stops[kind];
  const int start = i;
  bool line_start = s.at_line_start;
  while (i < s.process_end) {
    auto c = static_cast<unsigned char>(s.area[i]);
    if (stops[c]) break;
    line_start = line_start && plain_characters.keeps_line_start[c];
    ++i;
  }
  if (i > start) {
    s.at_line_start = line_start;
    s.previous = s.area[i - 1];
  }
  return i;
}

/// Processes characters until a statement names an include file to be
/// scanned (true) or the file has been processed to its end (false).
bool advance(IncludeScan& s) {
  if (s.replay != nullptr) {
    if (advance_replayed(s)) return true;
    if (s.replay != nullptr) return false;
  }
  while (true) {
    while (s.next < s.process_end) {
      if (s.note_skipping) note_skipping(s);
      s.next = pass_plain(s, s.next);
      if (s.next == s.process_end) break;
      step(s, s.next++);
      if (child_wanted) return true;
    }
    if (!fill_block(s)) return false;
  }
}

/// Opens the file for scanning; none when it cannot be scanned.
IncludeScan* open_scan(const std::string& name, const std::string& including) {
  if (scan_module != nullptr && scan_module->name != nullptr && name == scan_module->name) {
    // The module's own text is being read already.
    Mtrace(trace_flags.preprocessor, "include %s is the module itself, not scanned again", name.c_str());
    return nullptr;
  }
  if (access(name.c_str(), R_OK) != 0) {
    const StatementContext& where = statement_context();
    analysis_error(name.c_str(), "Cannot read include file %s at %s,line %d", name.c_str(), where.file.c_str(),
                   static_cast<int>(where.line));
    return nullptr;
  }
  Mdisplay_extra_progress(name.c_str());
  ++include_nesting;
  // The scan's memory is the reading thread's own; the accounting takes the
  // same amounts as the effects are taken.
  auto* s = new IncludeScan;
  account_record(static_cast<int32_t>(sizeof(IncludeScan)));
  s->name = name;
  s->including = including;
  s->state_depth = state_stack_depth();
  // A file read before as it is now is handed over from its kept reading
  // without being opened.
  bool claimed = false;
  std::shared_ptr<const KeptReading> kept =
      keeping_readings ? kept_readings.find(name, claims_held.empty(), &claimed) : nullptr;
  FileIdentity identity;
  if (kept != nullptr && identity_of(name, &identity) && kept->identity == identity &&
      s->state_depth <= kept->states_below) {
    s->replay = std::move(kept);
    // Counted as an open file, so that memory runs short where it did when
    // the file was opened.
    count_source_file_opened(name.c_str());
    s->counted_open = true;
  } else {
    s->stream = open_source_file(name.c_str());
    ++files_read_for_scans;
    if (kept == nullptr && keeping_readings && identity_of(s->stream, &identity)) {
      s->keeping = std::make_unique<KeptReading>();
      s->keeping->identity = identity;
      s->keeping->states_below = s->state_depth;
      s->note_skipping = true;
    }
  }
  if (claimed && s->keeping != nullptr) {
    s->claimed = true;
    claims_held.push_back(name);
  } else if (claimed) {
    kept_readings.release(name);
  }
  ScanRoom room = take_scan_room();
  s->area = room.area.release();
  account_memory(kAreaBytes);
  s->positions = room.positions.release();
  account_memory(kPositionBytes);
  s->raw = room.raw.release();
  account_memory(kRawBlock);
  Mtrace(trace_flags.preprocessor, "scanning include file %s (nesting %d)", name.c_str(),
         static_cast<int>(include_nesting));
  return s;
}

/// A reading from start to end that met no read error is kept for the file.
void keep_reading(IncludeScan* s) {
  if (s->note_skipping) note_skipping(*s);
  if (s->stream == nullptr || std::ferror(s->stream)) return;
  s->keeping->end_state = s->state;
  s->keeping->end_in_statement = s->in_statement;
  s->keeping->end_lines = s->line;
  kept_readings.keep(s->name, std::move(s->keeping));
}

void finish_scan(IncludeScan* s) {
  if (s->keeping) keep_reading(s);
  s->keeping = nullptr;
  if (s->claimed) {
    kept_readings.release(s->name);
    auto mine = std::find(claims_held.begin(), claims_held.end(), s->name);
    if (mine != claims_held.end()) claims_held.erase(mine);
    s->claimed = false;
  }
  if (s->replayed > 0) statements_handed_again += static_cast<int32_t>(s->replayed);
  spare_scan_rooms.push_back(ScanRoom{std::unique_ptr<char[]>(s->area), std::unique_ptr<int32_t[]>(s->positions),
                                      std::unique_ptr<unsigned char[]>(s->raw)});
  s->area = nullptr;
  account_memory(-kAreaBytes);
  s->positions = nullptr;
  account_memory(-kPositionBytes);
  s->raw = nullptr;
  account_memory(-kRawBlock);
  if (s->state != kStateCode || skipping || s->in_statement)
    analysis_error(s->name.c_str(), "Unbalanced scan of %s:state %d, skip %d", s->name.c_str(),
                   static_cast<int>(s->state), skipping ? 1 : 0);
  if (s->stream != nullptr) close_source_file(s->stream);
  s->stream = nullptr;
  uncount_open(s);
  --include_nesting;
  if (s->if_count != 0)
    analysis_error(s->name.c_str(), "Unbalanced #IF in %s (ifcount %d), line %d", s->name.c_str(),
                   static_cast<int>(s->if_count), static_cast<int>(s->first_if_line));
  // Comments the file left open must not close the including file's.
  drop_state_stack_to(s->state_depth);
  Mdisplay_extra_progress(s->including.c_str());
}

/// While an include file it names is scanned, the including file is closed,
/// so that a long chain of includes never holds more than two files open.
void suspend(IncludeScan* s) {
  if (s->stream != nullptr) close_source_file(s->stream);
  s->stream = nullptr;
  s->count_again = s->counted_open;
  uncount_open(s);
}

void resume(IncludeScan* s) {
  if (s->count_again) {
    count_source_file_opened(s->name.c_str());
    s->counted_open = true;
    return;
  }
  s->raw_length = s->raw_at = 0;
  if (access(s->name.c_str(), R_OK) == 0) {
    s->stream = open_source_file(s->name.c_str());
    if (std::fseek(s->stream, s->offset, SEEK_SET) == 0) return;
  } else {
    s->stream = nullptr;
  }
  analysis_error(s->name.c_str(), "Read error in include file %s after line %d", s->name.c_str(),
                 static_cast<int>(s->line));
  s->raw_end = true;
  s->keeping = nullptr;
}

/// Scans the file and, through the stack, every include file it names.
void run_scans(const std::string& first, const std::string& including) {
  std::vector<IncludeScan*> open;
  scanning = true;
  scan_module = statement_context().module;
  if (IncludeScan* s = open_scan(first, including)) open.push_back(s);
  while (!open.empty()) {
    IncludeScan* s = open.back();
    if (advance(*s)) {
      child_wanted = false;
      if (IncludeScan* child = open_scan(child_name, s->name)) {
        suspend(s);
        open.push_back(child);
        continue;
      }
    } else {
      finish_scan(s);
      delete s;
      account_record(-static_cast<int32_t>(sizeof(IncludeScan)));
      open.pop_back();
      if (open.empty()) break;
      s = open.back();
      resume(s);
    }
    if (s->push_after_child) {
      s->push_after_child = false;
      push_state_stack(s->pushed_state);
    }
  }
  scanning = false;
  scan_module = nullptr;
}

/// Whether an include file is there, asked once per name in a run: the
/// modules of a tree include the same headers over and over, and the files
/// do not come and go while the modules are read.
thread_local std::unordered_map<std::string, bool> include_file_known;

bool include_file_exists(const std::string& name) {
  auto [at, added] = include_file_known.try_emplace(name, false);
  if (added) at->second = Mfile_exists(name.c_str()) != 0;
  return at->second;
}

/// A quoted name is looked for in the current directory; when it is not
/// there, in the including file's directory, where the compiler finds it
/// (modules and headers of a tree name their neighbours so). The name found
/// there is recorded with that directory.
std::string beside_including_file(const std::string& name, const std::string& including) {
  if (name.empty() || name[0] == '/' || include_file_exists(name)) return name;
  size_t slash = including.rfind('/');
  if (slash == std::string::npos) return name;
  std::string beside = std::filesystem::path(including.substr(0, slash + 1) + name).lexically_normal().string();
  return beside.size() <= kNameLimit && include_file_exists(beside) ? beside : name;
}

void log_and_scan(const std::string& name, bool while_skipping, bool scan_wanted, int16_t state) {
  if (log_include_file(name.c_str(), while_skipping, true, scan_wanted) && scan_wanted)
    scan_include_file(name.c_str(), state);
}

}  // namespace

namespace {
/// QXCINCLUDE as it is set, empty when it is not.
std::string_view qxcinclude() {
  const char* value = std::getenv("QXCINCLUDE");
  return value != nullptr ? value : "";
}
}  // namespace

std::string c_include_directory() {
  std::string directory(qxcinclude());
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

bool in_c_include_directory(std::string_view file) {
  // The directory's name and the "/" after it, without a copy.
  const std::string_view directory = qxcinclude();
  if (directory.empty() || !file.starts_with(directory)) return false;
  return directory.back() == '/' || (file.size() > directory.size() && file[directory.size()] == '/');
}

void reset_include_table(ModuleRecord* module) {
  // A reading that ended in a fatal error may have left a scan open.
  scanning = false;
  child_wanted = false;
  include_table.reset(module);
  if (module == module_list) include_file_known.clear();
  Effect e;
  e.apply = apply_include_table_reset;
  e.module = module;
  take_effect(e);
}

void forget_include_files() {
  include_file_known.clear();
  kept_readings.clear();
  forget_kept_statements();
}

void keep_include_readings(bool keep) {
  keeping_readings = keep;
  kept_readings.clear();
  forget_kept_statements();
}

int32_t include_statements_handed_again() { return statements_handed_again; }
int32_t include_files_read() { return files_read_for_scans; }

void release_include_claims() {
  for (const std::string& name : claims_held) kept_readings.release(name);
  claims_held.clear();
}
int32_t include_readings_caught_up() { return readings_caught_up; }

void get_include(const char* including_file, const char* operand_text, bool while_skipping, int16_t state) {
  std::string including = including_file != nullptr ? including_file : "";
  std::string operand = trimmed(operand_text);
  const int line = static_cast<int>(statement_context().line);
  if (!operand.empty() && operand[0] == '<') {
    std::string directory = c_include_directory();
    if (!directory.empty()) {
      size_t close = operand.find('>');
      std::string name = directory + operand.substr(1, close == std::string::npos ? close : close - 1);
      if (name.size() > kNameLimit) {
        Mserious("QX:Namelength problem in get_include");
        name.resize(kNameLimit);
      }
      log_and_scan(name, while_skipping, settings.scan_c_includes, state);
    } else {
      log_include_file(operand.c_str(), while_skipping, false, settings.scan_c_includes);
      if (settings.scan_c_includes) {
        Effect e;
        e.apply = apply_qxcinclude_needed;
        e.text[0] = operand;
        take_effect(e);
      }
    }
  } else if (!operand.empty() && operand[0] == '"') {
    size_t close = operand.find('"', 1);
    if (close != std::string::npos) {
      log_and_scan(beside_including_file(operand.substr(1, close - 1), including), while_skipping,
                   settings.scan_quoted_includes, state);
    } else {
      log_include_file(operand.c_str() + 1, while_skipping, false, settings.scan_quoted_includes);
      analysis_error(including.c_str(), "Unterminated include %s at %s,line %d", one_line(operand).c_str(),
                     including.c_str(), line);
    }
  } else {
    analysis_error(including.c_str(), "Include %s not starting with \" or < at %s,line %d", one_line(operand).c_str(),
                   including.c_str(), line);
    if (!operand.empty()) log_include_file(operand.c_str(), while_skipping, false, settings.scan_quoted_includes);
  }
}

bool log_include_file(const char* name_text, bool while_skipping, bool well_formed, bool scan_wanted) {
  ModuleRecord* module = statement_context().module;
  if (module == nullptr) return false;
  std::string name = name_text;
  while (!name.empty() && Mis_white(static_cast<unsigned char>(name.back()))) name.pop_back();
  bool exists = well_formed && include_file_exists(name);
  bool scan_now = exists && !while_skipping && scan_wanted;
  include_table.attach(module);
  Effect e;
  e.module = module;
  if (IncludeTable::Known* r = include_table.find(name)) {
    if (r->status == INCLUDED) return false;
    if (!scan_now) return false;
    r->status = INCLUDED;
    e.apply = apply_include_scanned;
    e.n[0] = r->ordinal;
    take_effect(e);
    return true;
  }
  int16_t status = scan_now ? INCLUDED : exists ? FOUND : NOT_FOUND;
  include_table.add(name, status);
  e.apply = apply_include_logged;
  e.text[0] = name;
  e.model_keeps = 1 << 0;
  e.n[0] = status;
  take_effect(e);
  return scan_now;
}

void scan_include_file(const char* name, int16_t state) {
  if (scanning) {
    // Taken up by the scan under way once this statement is done.
    child_wanted = true;
    child_name = name;
    return;
  }
  const StatementContext& where = statement_context();
  Mtrace(trace_flags.preprocessor, "include %s from %s,line %d (state %d)", name, where.file.c_str(),
         static_cast<int>(where.line), static_cast<int>(state));
  run_scans(name, where.file);
}

}  // namespace qx
