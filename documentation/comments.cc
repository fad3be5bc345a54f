// The comment pass. Each function's comment is, in order of preference, all
// comment text between its start and its head, else the first block comment
// after the head (before the body or right after its opening brace).
#include "documentation/comments.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analyser/card_reserve.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr int16_t kLineMax = 299;
/// A module that cannot be read when its comments are sought is left out.
constexpr const char kCannotReadForComments[] = "Pass 2:Cannot read file %s, its comments are left out";
constexpr size_t kTextLimit = 2000;
constexpr int kBudget = 5000;
constexpr int32_t kReadOnLimit = 64 * 1024;  // farther than this, a seek is cheaper
/// What the comment pass leaves free beside the writer's cards.
constexpr uint64_t kCommentsHeapReserve = 16000;

/// The module file as the pass reads it: the line buffer with the true byte
/// offsets of where that line starts and ends.
struct SourceReader {
  FILE* file = nullptr;
  std::string line;        // the line buffer, with its line break
  int32_t base = 0;        // offset where the reader last started
  int32_t line_start = 0;  // true offset of the buffered line
  int32_t line_end = 0;    // true offset after it
  bool at_end = false;

  /// Reads the next line into the buffer; false at the end of the file.
  bool next() {
    int32_t position = 0;
    if (at_end || !Mgets_string(&line, kLineMax, file, &position, nullptr)) {
      at_end = true;
      line.clear();
      return false;
    }
    line_start = line_end;
    line_end = base + position;
    // Mgets gives a last line a line break the file lacks and one empty line
    // after a final line break; neither is text of the file.
    if (line_end == line_start && line == "\n") {
      at_end = true;
      line.clear();
      return false;
    }
    return true;
  }
  void seek(int32_t offset) {
    // Functions come in file order: a position ahead is reached by reading
    // on, which keeps the reader's block instead of reading it again.
    if (!at_end && line_end < offset && offset - line_end < kReadOnLimit) {
      // The lines on the way are passed over, not delivered.
      int32_t position = 0;
      if (Mgets_pass(kLineMax, file, &position, offset - base)) {
        line_end = base + position;
        line_start = line_end;  // where the next line starts; the buffer is stale
      } else {
        at_end = true;
        line.clear();
      }
    }
    if (!at_end && line_end == offset) return;
    Mgets(nullptr, 0, file, nullptr, nullptr);
    std::fseek(file, offset, SEEK_SET);
    base = offset;
    line_start = line_end = offset;
    at_end = false;
  }
  int32_t length() const { return line_end - line_start; }
};

/// The characters Mis_white takes for blanks.
constexpr ByteSet kWhite{" \t\n\v\f\r"};

void trim_trailing_blanks(std::string* s) {
  size_t n = s->size();
  while (n > 0 && kWhite[(*s)[n - 1]]) --n;
  s->resize(n);
}

bool starts_with_no_case(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

/// Ranges hold the line when first_line <= line <= last_line; they are in
/// ascending order, so the search ends at the first range past the line.
bool in_skip_range(const ModuleRecord* module, int32_t line) {
  for (const SkipRange* r = module->skips; r != nullptr; r = r->next) {
    if (r->first_line > line) return false;
    if (line <= r->last_line) return true;
  }
  return false;
}

/// Moves the function's start over blank lines, a stray #else or #endif and
/// a skipped range that starts there. Returns the lines passed over.
int32_t skip_if_needed(ModuleRecord* module, FunctionRecord* f, SourceReader* in, std::vector<SkipRange*>* passed_ranges) {
  int32_t start = f->atline;
  int32_t position = in->line_start;
  int32_t passed = 0;
  trim_trailing_blanks(&in->line);
  while (in->line.empty() && !in->at_end) {
    position += in->length();
    ++start;
    ++passed;
    in->next();
    trim_trailing_blanks(&in->line);
  }
  const char* text = Mtrim_front(in->line.c_str());
  if (text[0] == '#' && (starts_with_no_case(text, "#ENDIF") || starts_with_no_case(text, "#ELSE")) &&
      !in_skip_range(module, start) && !in->at_end) {
    position += in->length();
    in->next();
    trim_trailing_blanks(&in->line);
    ++start;
    ++passed;
  }
  for (SkipRange* r = module->skips; r != nullptr; r = r->next) {
    if (r->first_line > start) break;
    if (r->first_line != start) continue;
    int32_t count = r->last_line - r->first_line + 1;
    module->skips = Mremove_from(r, module->skips, 0, 0);
    passed_ranges->push_back(r);
    for (int32_t i = 0; i < count && !in->at_end; ++i) {
      position += in->length();
      ++passed;
      in->next();
    }
    trim_trailing_blanks(&in->line);
    break;
  }
  if (f->filepos < position) f->filepos = position;
  return passed;
}

enum class State { kCode, kString, kCharacter, kBlock, kLine, kDirectiveComment, kDirective };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Characters that end a run of characters the scanners treat alike: as a
/// table, and as a list of a few for the vector test (or, with all_but, the
/// few that do not end it).
struct Stops {
  ByteSet table{""};
  char list[6] = {};
  int count = 0;
  bool all_but = false;
  constexpr Stops(const char* characters, bool complement = false) : all_but(complement) {
    for (const char* p = characters; *p != '\0'; ++p) list[count++] = *p;
    for (int c = 0; c < 256; ++c) {
      bool listed = false;
      for (int j = 0; j < count; ++j) listed = listed || static_cast<unsigned char>(list[j]) == c;
      table.member[c] = listed != complement;
    }
  }
};

// By state. A run of code never holds "(", so the head is never reached
// inside one.
constexpr Stops kBeforeCodeStop{"/\"'#("};
constexpr Stops kBeforeBlockStop{"/*"};
constexpr Stops kLineCommentStop{"\n"};
constexpr Stops kBeforeStringStop{"\"\\("};
constexpr Stops kBeforeCharacterStop{"'\\("};
constexpr Stops kBeforeDirectiveStop{"/\n("};
constexpr Stops kAfterCodeStop{"{/\"'#"};
constexpr Stops kAfterBlockStop{"*"};
constexpr Stops kAfterStringStop{"\"\\"};
constexpr Stops kAfterCharacterStop{"'\\"};
constexpr Stops kAfterDirectiveStop{"/\n"};
constexpr Stops kAfterDirectiveCommentStop{"*\n"};
constexpr Stops kAfterBlankStop{" \t\n\r", true};

/// The length of the run from i of characters that are not stops, at most
/// limit of them.
template <const Stops& kStops>
size_t plain_run(const std::string& line, size_t i, size_t limit) {
  const char* text = line.data();
  size_t end = line.size() - i < limit ? line.size() : i + limit;
  size_t k = i;
#if defined(__SSE2__)
  auto stops_in = [](const char* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8(kStops.list[0]));
    for (int j = 1; j < kStops.count; ++j) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(kStops.list[j])));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    return kStops.all_but ? ~m & 0xffffu : m;
  };
  for (; k + 16 <= end; k += 16)
    if (unsigned m = stops_in(text + k)) return k + static_cast<size_t>(__builtin_ctz(m)) - i;
  if (k < end && end >= 16) {
    // The last few, by a test of the sixteen characters that end there.
    unsigned m = stops_in(text + end - 16) >> (16 - (end - k));
    return (m != 0 ? k + static_cast<size_t>(__builtin_ctz(m)) : end) - i;
  }
#endif
  while (k < end && !kStops.table[text[k]]) ++k;
  return k - i;
}

/// The "/" and "*" among the stops that are taken like any other character
/// when the next one does not make a comment opener or closer with them:
/// a "/" not before "*" or "/", a "*" not before "/", or either.
enum class Lone { kNone, kSlash, kStar, kSlashOrStar };

/// As plain_run, going on over lone slashes or stars.
template <const Stops& kStops, Lone kLone = Lone::kNone>
size_t run_length(const std::string& line, size_t i, size_t limit) {
  size_t n = plain_run<kStops>(line, i, limit);
  if constexpr (kLone != Lone::kNone) {
    while (n < limit && i + n < line.size()) {
      size_t k = i + n;
      char c = line[k];
      char next = k + 1 < line.size() ? line[k + 1] : '\0';
      bool slash = c == '/' && next != '*' && (kLone == Lone::kSlashOrStar || next != '/');
      bool star = c == '*' && next != '/';
      bool lone = kLone == Lone::kSlash ? slash : kLone == Lone::kStar ? star : slash || star;
      if (!lone) break;
      n += 1 + plain_run<kStops>(line, k + 1, limit - n - 1);
    }
  }
  return n;
}

/// The text buffers of the search, kept from one function to the next.
struct SearchTexts {
  std::string comment;
  std::string code;
};

/// The character scanner over one function's lines.
class CommentSearch {
 public:
  CommentSearch(SourceReader* in, FunctionRecord* f, int32_t* line_counter, int32_t last_line, SearchTexts* texts)
      : in_(in),
        f_(f),
        counter_(line_counter),
        last_line_(last_line),
        name_(f->name),
        comment_(texts->comment),
        code_(texts->code) {
    comment_.clear();
    code_.clear();
  }

  /// Whether there is a comment; its text goes to result.
  bool run(std::string* result) {
    // Before the head.
    Outcome outcome = scan_phase(true);
    if (end_of_phase(result)) return true;
    if (outcome == Outcome::kNoComment || brace_seen_) return false;
    // After the head, from the start of the line in the buffer; a phase that
    // found only a blank comment starts again there.
    for (;;) {
      comment_.clear();
      state_ = State::kCode;
      outcome = scan_phase(false);
      if (outcome != Outcome::kEnded) return false;  // budget spent, file or function ended
      if (end_of_phase(result)) return true;
      if (brace_seen_) return false;
    }
  }

 private:
  enum class Outcome { kEnded, kSpent, kNoComment, kLineDone };

  /// Scans the line in the buffer, then the following lines of the function.
  Outcome scan_phase(bool before_head) {
    bool first = true;
    for (;;) {
      if (!first) {
        if (*counter_ + 1 > last_line_) return before_head ? Outcome::kEnded : Outcome::kNoComment;
        if (budget_ <= 1) return before_head ? Outcome::kEnded : Outcome::kNoComment;
        if (!in_->next()) return before_head ? Outcome::kEnded : Outcome::kNoComment;
        ++*counter_;
      }
      if (budget_ <= 1) return before_head ? Outcome::kEnded : Outcome::kSpent;
      --budget_;  // one unit per line scanned; the last unit is never used
      first = false;
      Outcome o = before_head ? scan_line_before_head() : scan_line_after_head();
      if (o != Outcome::kLineDone) return o;
    }
  }

  bool too_long() {
    if (comment_.size() <= kTextLimit && code_.size() <= kTextLimit) return false;
    char text[100];
    std::snprintf(text, sizeof text, "Truncating comment-%.30s,module %.30s", f_->name, f_->home->name);
    Mdisplay_extra_progress(text);
    comment_ += "\n...\n";
    truncated_ = true;
    return true;
  }

  void to_code(char c) {
    code_ += c;
    if (state_ != State::kCode) {
      head_from_ = code_.size();
      return;
    }
    if (head_position_ == std::string::npos && code_.size() >= head_from_ + name_.size() &&
        code_.compare(code_.size() - name_.size(), name_.size(), name_) == 0)
      head_position_ = code_.size() - name_.size();
  }

  /// Adds a run of code at once, as to_code would one character at a time.
  void code_run(const char* text, size_t n) {
    size_t before = code_.size();
    code_.append(text, n);
    if (state_ != State::kCode) {
      head_from_ = code_.size();
      return;
    }
    if (head_position_ != std::string::npos) return;
    // The first occurrence ending in the new text.
    size_t from = before + 1 >= name_.size() ? before + 1 - name_.size() : 0;
    head_position_ = code_.find(name_, std::max(from, head_from_));
  }

  /// Room for characters that are each tested against the length limit
  /// before they are added.
  static size_t room_in(const std::string& text) {
    return text.size() <= kTextLimit ? kTextLimit + 1 - text.size() : 0;
  }

  /// Takes the run from i of characters that the scanner before the head
  /// would take one by one without a change of state; returns its length.
  size_t run_before_head(const std::string& line, size_t i, bool* at_line_start) {
    bool to_code = true;
    size_t n = 0;
    switch (state_) {
      case State::kCode: n = run_length<kBeforeCodeStop, Lone::kSlash>(line, i, room_in(code_)); break;
      case State::kString: n = run_length<kBeforeStringStop>(line, i, room_in(code_)); break;
      case State::kCharacter: n = run_length<kBeforeCharacterStop>(line, i, room_in(code_)); break;
      case State::kDirective: n = run_length<kBeforeDirectiveStop, Lone::kSlash>(line, i, room_in(code_)); break;
      case State::kBlock:
        n = run_length<kBeforeBlockStop, Lone::kSlashOrStar>(line, i, room_in(comment_));
        to_code = false;
        break;
      case State::kLine:
        n = run_length<kLineCommentStop>(line, i, room_in(comment_));
        to_code = false;
        break;
      case State::kDirectiveComment: return 0;
    }
    if (n == 0) return 0;
    if (*at_line_start)
      for (size_t k = i; k < i + n; ++k)
        if (line[k] != ' ') {
          *at_line_start = false;
          break;
        }
    if (to_code)
      code_run(line.data() + i, n);
    else
      comment_.append(line, i, n);
    return n;
  }

  /// Passes over the run from i of characters that the scanner after the
  /// head would take one by one without a change of state; returns its
  /// length.
  size_t run_after_head(const std::string& line, size_t i) {
    switch (state_) {
      case State::kCode:
        return !blanks_after_brace_ && comment_.empty()
                   ? run_length<kAfterCodeStop, Lone::kSlash>(line, i, std::string::npos)
                   : run_length<kAfterBlankStop>(line, i, std::string::npos);
      case State::kBlock: {
        size_t n = run_length<kAfterBlockStop, Lone::kStar>(line, i, room_in(comment_));
        comment_.append(line, i, n);
        return n;
      }
      case State::kLine: return run_length<kLineCommentStop>(line, i, std::string::npos);
      case State::kDirectiveComment:
        return run_length<kAfterDirectiveCommentStop, Lone::kStar>(line, i, std::string::npos);
      case State::kDirective: return run_length<kAfterDirectiveStop, Lone::kSlash>(line, i, std::string::npos);
      case State::kString: return run_length<kAfterStringStop>(line, i, std::string::npos);
      case State::kCharacter: return run_length<kAfterCharacterStop>(line, i, std::string::npos);
    }
    return 0;
  }

  /// The first occurrence of the name followed, after blanks, by "(".
  bool head_reached() const {
    if (head_position_ == std::string::npos) return false;
    size_t i = head_position_ + name_.size();
    while (i < code_.size() && (code_[i] == ' ' || code_[i] == '\t')) ++i;
    return i < code_.size() && code_[i] == '(';
  }

  /// In a string or character constant a backslash and what follows become
  /// two blanks, so an escaped quote does not end it.
  static void blank_escape(std::string& line, size_t i) {
    if (line[i] == '\\') {
      line[i] = ' ';
      if (i + 1 < line.size()) line[i + 1] = ' ';
    }
  }

  Outcome scan_line_before_head() {
    std::string& line = in_->line;
    bool at_line_start = true;
    for (size_t i = 0; i < line.size(); ++i) {
      if (too_long()) return Outcome::kEnded;
      if (size_t run = run_before_head(line, i, &at_line_start)) {
        i += run - 1;
        continue;
      }
      if (state_ == State::kString || state_ == State::kCharacter) blank_escape(line, i);
      char c = line[i];
      char n = i + 1 < line.size() ? line[i + 1] : '\0';
      bool was_at_start = at_line_start;
      if (c != ' ') at_line_start = false;
      switch (state_) {
        case State::kCode:
          if (c == '/' && n == '*') {
            state_ = State::kBlock;
            depth_ = 1;
            if (!comment_.empty()) comment_ += '\n';
            comment_ += "  ";
            ++i;
            continue;
          }
          if (c == '/' && n == '/') {
            state_ = State::kLine;
            ++i;
            continue;
          }
          if (c == '"') state_ = State::kString;
          if (c == '\'') state_ = State::kCharacter;
          if (c == '#' && was_at_start) state_ = State::kDirective;
          to_code(c);
          break;
        case State::kBlock:
          if (c == '/' && n == '*') {
            ++depth_;
            comment_ += "/*";
            ++i;
            continue;
          }
          if (c == '*' && n == '/') {
            ++i;
            if (--depth_ == 0) {
              // A comment inside a preprocessor line leaves the rest of the
              // line (and its continuations) to the directive.
              state_ = in_directive_ ? State::kDirective : State::kCode;
              in_directive_ = false;
              to_code('*');
              to_code('/');
            } else {
              comment_ += "*/";
            }
            continue;
          }
          comment_ += c;
          break;
        case State::kLine:
          if (c == '\n') {
            state_ = State::kCode;
            to_code(c);
          } else {
            comment_ += c;
          }
          break;
        case State::kString:
          if (c == '"') state_ = State::kCode;
          to_code(c);
          break;
        case State::kCharacter:
          if (c == '\'') state_ = State::kCode;
          to_code(c);
          break;
        case State::kDirective:
          if (c == '/' && (n == '*' || n == '/')) {
            state_ = n == '*' ? State::kBlock : State::kLine;
            in_directive_ = n == '*';
            depth_ = 1;
            continue;  // the first character is passed over, the second collected
          }
          if (c == '\n' && (i == 0 || line[i - 1] != '\\')) state_ = State::kCode;
          to_code(c);
          break;
        case State::kDirectiveComment:
          state_ = State::kCode;
          break;
      }
      if (head_reached()) return Outcome::kEnded;
    }
    return Outcome::kLineDone;
  }

  Outcome scan_line_after_head() {
    std::string& line = in_->line;
    for (size_t i = 0; i < line.size(); ++i) {
      if (comment_.size() > kTextLimit) {
        too_long();
        return Outcome::kEnded;
      }
      if (size_t run = run_after_head(line, i)) {
        i += run - 1;
        continue;
      }
      if (state_ == State::kString || state_ == State::kCharacter) blank_escape(line, i);
      char c = line[i];
      char n = i + 1 < line.size() ? line[i + 1] : '\0';
      bool line_break_ends = c == '\n' && (i == 0 || line[i - 1] != '\\');
      switch (state_) {
        case State::kCode: {
          bool opens_comment = c == '/' && n == '*';
          if (blanks_after_brace_) {
            if (!is_blank(c) && !opens_comment) return Outcome::kNoComment;
            if (!is_blank(c)) blanks_after_brace_ = false;
          }
          if (!comment_.empty()) {
            if (!is_blank(c) && !opens_comment) return Outcome::kEnded;
          }
          if (c == '{') {
            brace_seen_ = true;
            blanks_after_brace_ = true;
          } else if (opens_comment) {
            // The opener becomes two blanks; the second, and what follows, is
            // comment text.
            line[i] = ' ';
            line[i + 1] = ' ';
            state_ = State::kBlock;
          } else if (c == '/' && n == '/') {
            state_ = State::kLine;
            ++i;
          } else if (c == '"') {
            state_ = State::kString;
          } else if (c == '\'') {
            state_ = State::kCharacter;
          } else if (c == '#') {
            state_ = State::kDirective;
          }
          break;
        }
        case State::kBlock:
          if (c == '*' && n == '/') {
            state_ = State::kCode;  // the "/" then ends the phase
          } else {
            comment_ += c;
          }
          break;
        case State::kLine:
          if (line_break_ends) state_ = State::kCode;
          break;
        case State::kDirectiveComment:
          if ((c == '*' && n == '/') || line_break_ends) {
            state_ = State::kCode;
            if (c == '*') ++i;
          }
          break;
        case State::kDirective:
          if (c == '/' && (n == '*' || n == '/')) {
            state_ = State::kDirectiveComment;
            ++i;
          } else if (line_break_ends) {
            state_ = State::kCode;
          }
          break;
        case State::kString:
          if (c == '"') state_ = State::kCode;
          break;
        case State::kCharacter:
          if (c == '\'') state_ = State::kCode;
          break;
      }
    }
    return Outcome::kLineDone;
  }

  /// Trims the comment text; true with a result when any text remains.
  bool end_of_phase(std::string* result) {
    if (!truncated_) trim_trailing_blanks(&comment_);
    size_t skip = 0;
    while (skip < comment_.size() && (comment_[skip] == '\n' || comment_[skip] == '\r')) ++skip;
    // A comment cut at the length limit ends inside the comment: that is no
    // fault of the scanner.
    if (state_ != State::kCode && !truncated_)
      Mserious("QX:Comments problem ln %d,e %d,c %d,n %d", static_cast<int>(*counter_), budget_,
               static_cast<int>(comment_.size()), static_cast<int>(code_.size()));
    if (skip >= comment_.size()) return false;
    result->assign(comment_.c_str() + skip);
    return true;
  }

  SourceReader* in_;
  FunctionRecord* f_;
  int32_t* counter_;
  int32_t last_line_;
  std::string_view name_;
  State state_ = State::kCode;
  int depth_ = 0;
  std::string& comment_;
  std::string& code_;
  size_t head_position_ = std::string::npos;
  // The head is the name read as code: where the code text last left a
  // string, a character constant or a preprocessor line (a macro's body may
  // well call the function), a match may begin from here on.
  size_t head_from_ = 0;
  bool in_directive_ = false;  // the block comment began inside a directive
  bool brace_seen_ = false;
  bool blanks_after_brace_ = false;
  int budget_ = kBudget;
  bool truncated_ = false;
};

}  // namespace

namespace {

/// What the pass found in one module, to be taken into the model: each
/// function's comment, the skipped ranges it passed over (their records are
/// given back then) and, from a helper thread, the messages and a fatal
/// error on the way.
struct ModuleComments {
  struct Found {
    FunctionRecord* f;
    bool has = false;
    std::string text;
  };
  std::vector<Found> found;
  std::vector<SkipRange*> passed_ranges;
  HeldMessages messages;
  bool fatal = false;
  std::string fatal_text;
};

/// A helper thread's own module file, closed however its reading ends.
struct HelperFile {
  FILE* file = nullptr;
  ~HelperFile() {
    if (file == nullptr) return;
    Mgets(nullptr, 0, file, nullptr, nullptr);
    std::fclose(file);
  }
};

/// Reads the module and finds its functions' comments. A helper thread
/// opens the file itself; the main thread through the file registry.
void gather_comments(ModuleRecord* module, ModuleComments* out, bool helper) {
  if (!Mfile_exists(module->name)) {
    Mserious("Pass 2:Cannot find file %s", module->name);
    return;
  }
  Mtick('F');
  // A module the analysis could not read has no functions: nothing to find.
  if (module->functions == nullptr) return;
  SourceReader in;
  HelperFile own;
  if (helper) own.file = std::fopen(module->name, "rb");
  if (helper ? own.file == nullptr : access(module->name, R_OK) != 0) {
    Muser(kCannotReadForComments, module->name);
    return;
  }
  in.file = helper ? own.file : open_read_file(module->name);
  int32_t counter = 0;
  SearchTexts texts;
  for (ListCell<FunctionRecord>* cell = module->functions; cell != nullptr; cell = cell->next) {
    FunctionRecord* f = cell->data;
    if (f->macro_home != nullptr || f->home != module) continue;
    Mtick(f->name[0]);
    if (f->filepos != 0) {
      in.seek(f->filepos);
      in.next();
      counter = f->atline;
    } else {
      while (counter != f->atline && in.next()) ++counter;
    }
    if (counter != f->atline || in.at_end) continue;
    int32_t passed = skip_if_needed(module, f, &in, &out->passed_ranges);
    counter += passed;
    f->atline += passed;
    f->nline -= passed;
    f->module_line = f->atline;
    if (in.at_end) continue;
    int32_t last_line = f->atline + f->nline - 1;
    // A function the analysis found no lines for has no text to search.
    if (last_line < f->atline) continue;
    in.line += '\n';
    CommentSearch search(&in, f, &counter, last_line, &texts);
    ModuleComments::Found found;
    found.f = f;
    found.has = search.run(&found.text);
    out->found.push_back(std::move(found));
  }
  if (!helper) {
    Mgets(nullptr, 0, in.file, nullptr, nullptr);
    finish_input_file(in.file);
  }
}

/// Puts what was found into the model; without leave for comments, a
/// comment found is only marked as ignored.
/// What taking the module's comments would take from the budget.
uint64_t comment_bytes(const ModuleComments& found) {
  uint64_t bytes = 0;
  for (const ModuleComments::Found& c : found.found)
    if (c.has) bytes += c.text.size() + 1;
  return bytes;
}

void take_comments(ModuleComments* found, bool comments_allowed) {
  for (ModuleComments::Found& c : found->found) {
    c.f->comments =
        !c.has ? nullptr : comments_allowed ? Mcopyof(c.text.c_str()) : const_cast<char*>(kCommentsIgnored);
    c.f->had_comment = c.f->comments != nullptr;
  }
  for (SkipRange* r : found->passed_ranges) free_record(r);
  found->passed_ranges.clear();
}

}  // namespace

bool get_function_comments(const char* file_name, FunctionRecord* f, int32_t last_line, std::string* comment) {
  SourceReader in;
  in.file = open_read_file(file_name);
  bool found = false;
  if (in.next()) {
    trim_trailing_blanks(&in.line);
    in.line += '\n';
    int32_t counter = 1;
    SearchTexts texts;
    CommentSearch search(&in, f, &counter, last_line, &texts);
    found = search.run(comment);
  }
  Mgets(nullptr, 0, in.file, nullptr, nullptr);
  finish_input_file(in.file);
  return found;
}

void read_for_comments(ModuleRecord* module, bool comments_allowed) {
  ModuleComments found;
  gather_comments(module, &found, false);
  take_comments(&found, comments_allowed);
}

void extract_all_comments() {
  std::vector<ModuleRecord*> modules;
  for (ModuleRecord* m = module_list; m != nullptr && m != last_analysed_module; m = m->next) modules.push_back(m);
  // Helper threads read modules ahead and find their comments, holding
  // their messages; the main thread takes the modules in order, saying
  // what each helper would have said, and reads any module no helper has
  // taken yet itself.
  std::vector<ModuleComments> results(modules.size());
  auto find_apart = [&modules, &results](size_t i) {
    ModuleComments& result = results[i];
    MessageHold hold(&result.messages);
    try {
      Mreverse(&modules[i]->skips);
      gather_comments(modules[i], &result, true);
    } catch (const HeldFatal& fatal) {
      result.fatal = true;
      result.fatal_text = fatal.text;
    }
  };
  // The helpers the analysis read the modules with: a thread's memory
  // stays with it once it is done, and the next thread takes it up again.
  // A window of a few hundred modules, so that a long module does not keep
  // the others waiting at its edge while the main thread catches up.
  constexpr size_t kAhead = 256;
  OrderedWork helpers(modules.size(), kAhead, most_module_helpers(modules.size()), find_apart);
  bool allowed = true;
  for (size_t i = 0; i < modules.size(); ++i) {
    ModuleRecord* m = modules[i];
    ModuleComments own;
    ModuleComments* found = &results[i];
    Mdisplay_progress("Comments for %s", m->name);
    if (helpers.main_does(i)) {
      Mreverse(&m->skips);
      gather_comments(m, &own, false);
      found = &own;
    } else {
      give_out(found->messages);
      if (found->fatal) Mfatal("%s", found->fatal_text.c_str());
    }
    // The comments are taken only while they leave the writer its cards
    // and the reserve; the module that fails that, and every one after it,
    // keeps none. The message names the last module whose comments were
    // taken (the first module, when no module's were).
    if (allowed && free_heap_before_writing() < kCommentsHeapReserve + comment_bytes(*found)) {
      const char* last = modules[i == 0 ? 0 : i - 1]->name;
      Muser("Modules after %s - comments ignored(short of memory)", last);
      char text[kMessageBufferSize];
      std::snprintf(text, sizeof text, "Comments after %s ignored:short of memory", last);
      report_analysis_error(text, nullptr);
      allowed = false;
    }
    take_comments(found, allowed);
    *found = ModuleComments{};
    helpers.done_with(i);
  }
}

}  // namespace qx
