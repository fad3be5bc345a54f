// Writes the documentation file from the program model: the summary, the
// tables of modules, functions and macros, one card per module, function and
// macro, and the card position list. The rerun loader and the in-place
// rewriter read this layout back, so every line is fixed to the byte.
#include "documentation/writer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdint.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyser/run_settings.h"
#include "documentation/card_lines.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"
#include "foundation/write_behind.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "screen/colour_table.h"

namespace qx {

DocumentWidths document_widths;

/// Counts the times the widths were taken; a qualified name kept from
/// other widths is built again.
int32_t widths_generation = 0;
const int32_t kLongestDocumentText = PATH_MAX + 299;

namespace {

constexpr const char* kHierarchyFile = "hierarch.qxp";
/// Room in the writer's buffer beyond the point at which it is handed on,
/// for the text that crosses that point.
constexpr size_t kPiece = 4000;

CardDisplay card_display = nullptr;
/// The records of macro_list when the widths were taken: a macro is named
/// with the macro widths even when it lacks its file.
std::unordered_set<const FunctionRecord*> macro_records;

int32_t length_of(const char* text) { return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text)); }
const char* text_or(const char* text, const char* otherwise) { return text != nullptr ? text : otherwise; }
bool contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

bool is_macro(const FunctionRecord* f) { return f->macro_home != nullptr || macro_records.count(f) != 0; }
bool has_home(const FunctionRecord* f) { return f->home != nullptr || f->macro_home != nullptr; }
char yes_no(const FunctionRecord* f) { return has_comments(f) ? 'Y' : 'N'; }
/// Whether every record's counts of its calls and callers are those of the
/// check of the model made for this writing, which found no fault: the
/// tables then read them rather than walk the lists again.
bool link_counts_taken = false;
int32_t calls_of(const FunctionRecord* f) { return link_counts_taken ? f->calls_counted : list_count(f->calls); }
int32_t callers_of(const FunctionRecord* f) {
  return link_counts_taken ? f->callers_counted : list_count(f->called_by);
}

void free_exclusions() {
  for (ListCell<char>* c = settings.exclusion_file_list; c != nullptr;) {
    ListCell<char>* next = c->next;
    Mfree_copy(c->data);
    free_record(c);
    c = next;
  }
  settings.exclusion_file_list = nullptr;
  free_excluded_names();
}

/// The model's functions and macros in list order, gathered once for the
/// writer's passes: a pass over a vector reaches many records at once,
/// where a walk of the list waits on each record in turn.
struct ModelRecords {
  std::vector<FunctionRecord*> functions;
  std::vector<FunctionRecord*> macros;
};

ModelRecords gather_model_records() {
  ModelRecords records;
  for (FunctionRecord* f = function_list; f != nullptr; f = f->next) records.functions.push_back(f);
  for (FunctionRecord* m = macro_list; m != nullptr; m = m->next) records.macros.push_back(m);
  return records;
}

/// The rows of the table cards and the widths of their columns, from one
/// pass over the functions and one over the macros.
struct TableRows {
  std::vector<FunctionRecord*> defined;
  int32_t defined_type_width = 0;
  std::vector<FunctionRecord*> undefined;
  int32_t undefined_name_width = 0;
  std::vector<const FunctionRecord*> uncalled;
  std::vector<const FunctionRecord*> macros_with_file;
  int32_t macro_type_width = 0;
  std::vector<const FunctionRecord*> macros_without_file;

  explicit TableRows(const ModelRecords& records) {
    for (FunctionRecord* f : records.functions) {
      if (f->home != nullptr) {
        defined_type_width = std::max(defined_type_width, length_of(f->type));
        defined.push_back(f);
      } else {
        undefined_name_width = std::max(undefined_name_width, length_of(f->name));
        undefined.push_back(f);
      }
      if (f->called_by == nullptr) uncalled.push_back(f);
    }
    for (const FunctionRecord* m : records.macros) {
      if (m->macro_home != nullptr) {
        macro_type_width = std::max(macro_type_width, length_of(m->type));
        macros_with_file.push_back(m);
      } else {
        macros_without_file.push_back(m);
      }
    }
  }
};

/// Text built piece by piece in a string: lines of cards are put together
/// here without temporaries. A builder may be told what to do once it holds
/// a given amount.
class TextBuilder {
 public:
  virtual ~TextBuilder() = default;

  void put(std::string_view text) {
    text_.append(text);
    if (text_.size() >= limit_) full();
  }
  void put(char c) { text_.push_back(c); }
  /// Puts each text in turn, without joining them into one string first.
  /// The texts are literals, strings and C strings; a literal's length is
  /// known where it is written, and is not measured again for each card.
  template <class... Texts>
  void put_all(const Texts&... texts) {
    (put(view_of(texts)), ...);
  }
  void put_blanks(int64_t n) {
    if (n > 0) text_.append(static_cast<size_t>(n), ' ');
  }
  /// The text padded with blanks on the right to the width; a longer text
  /// is not cut.
  void put_padded(const char* text, int64_t width) {
    std::string_view t = text_or(text, "");
    put(t);
    put_blanks(width - static_cast<int64_t>(t.size()));
  }
  /// A number right-aligned in a field of the width, as "%*ld" writes it.
  void put_number(long value, int width) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    const int n = static_cast<int>(end - digits);
    put_blanks(width - n);
    text_.append(digits, static_cast<size_t>(n));
  }

 protected:
  virtual void full() {}

  template <size_t N>
  static std::string_view view_of(const char (&literal)[N]) {
    return {literal, N - 1};
  }
  static std::string_view view_of(std::string_view text) { return text; }

  std::string text_;
  size_t limit_ = SIZE_MAX;
};

/// The pieces of cards: head lines, table entries, and whole function cards.
class CardText : public TextBuilder {
 public:
  CardText() {
    const ColourRole& colours = colour_table[Generated_reports];
    background_ = colours.background;
    foreground_ = colours.foreground;
  }

  /// A card's head line; the Modules card alone has two blanks before its
  /// colours.
  void put_head_line(std::string_view card, const char* gap = " ") {
    put("\n#");
    put(card);
    put("# HT 2 1 23 80");
    put(gap);
    put_number(background_, 0);
    put(' ');
    put_number(foreground_, 0);
  }

  /// A table line's type, padded, and the record's button.
  void put_typed_button(const FunctionRecord* f, int32_t type_width) {
    put_padded(f->type, type_width);
    put(" #*");
    put(qualified_name(f));
    put("*#");
  }
  /// A table line's last columns: the record's lines and source position.
  void put_lines_and_position(const FunctionRecord* f) {
    put(' ');
    put_number(f->nline, 5);
    put(' ');
    put_number(f->filepos, 7);
  }
  /// A table line's comment flag and its counts of calls and callers.
  void put_link_counts(const FunctionRecord* f) {
    put(yes_no(f));
    put(' ');
    put_number(calls_of(f), 4);
    put(' ');
    put_number(callers_of(f), 4);
  }

  /// Everything of a function's card after its head line. Reads the
  /// function's own texts and only the qualified names, homes and lines of
  /// the records it links to, so that cards can be built while the texts of
  /// cards written before are released.
  void put_function_card_body(const FunctionRecord* f) {
    if (f->home == nullptr) {
      put("\n Not defined in the analysed modules");
    } else {
      put_all("\n Function type: ", text_or(f->type, ""));
      put_arguments_line(f);
      if (f->comments != nullptr) {
        put("\n Comments:\n");
        put(comment_on_card(f->comments));
      } else {
        put("\n ");
        put_padded("Has no documentation yet", 50);
        put('\n');
        put_blanks(79);
      }
      if (f->calls != nullptr) {
        put("\n CALLS:-");
        for (ListCell<FunctionRecord>* c = f->calls; c != nullptr; c = c->next) {
          put_all("\n  #*", qualified_name(c->data), "*#");
          // Only a macro's type names its kind; a function's type may hold
          // the word too, and is released once its own card is written.
          if (is_macro(c->data) && contains(c->data->type, "Macro")) put_all("  (", c->data->type, ")");
        }
      } else {
        put("\n Makes no calls to other functions.");
      }
    }
    put_callers(f);
    if (f->home != nullptr) {
      put("\nBEGIN KEYS");
      put("\n F5  EditC C Cedit_function");
      put("\n F6  ClipLines C Cpick_from_card");
      if (f->calls != nullptr && !contains(f->type, "Macro")) put("\n F7  Hierarchy C Chierarchy");
    }
  }

  void put_arguments_line(const FunctionRecord* f) {
    if (f->parms != nullptr && f->parms[0] != '\0')
      put_all("\n Arguments:     ", f->parms);
    else
      put("\n No arguments");
  }

  void put_callers(const FunctionRecord* f) {
    if (f->called_by == nullptr) {
      put("\n\n Is not called by other functions.");
      return;
    }
    put("\n CALLED BY:-");
    for (ListCell<FunctionRecord>* c = f->called_by; c != nullptr; c = c->next) {
      put_all("\n  #*", qualified_name(c->data), "*#");
      if (has_home(c->data)) {
        put("  (line ");
        put_number(c->data->atline, 4);
        put(')');
      }
    }
  }

 private:
  int background_ = 0;
  int foreground_ = 0;
};

/// A card's name: its qualified name less the trailing blanks.
std::string_view trimmed_name(const FunctionRecord* f) { return trim_back_white(qualified_name(f)); }

/// Takes the record's own texts out of it, giving each block to
/// give(block): its type, its arguments and its comments. The
/// memory-shortage text is a constant, no block (a copy of it read back
/// from an earlier document is an ordinary text and is given); had_comment
/// keeps whether there was a comment.
template <class Give>
void take_function_texts(FunctionRecord* f, Give give) {
  for (char** text : {&f->type, &f->parms})
    if (*text != nullptr) give(std::exchange(*text, nullptr));
  if (f->comments == nullptr) return;
  f->had_comment = true;
  char* comments = std::exchange(f->comments, nullptr);
  if (comments != kCommentsIgnored) give(comments);
}

/// The bytes release_function_memory gives back for the record's texts.
int64_t function_text_bytes(const FunctionRecord* f) {
  int64_t bytes = 0;
  for (const char* text : {f->type, f->parms, f->comments != kCommentsIgnored ? f->comments : nullptr})
    if (text != nullptr) bytes += static_cast<int64_t>(std::strlen(text) + 1);
  return bytes;
}

/// Cards built apart from the document, on a helper thread where there is
/// one (see OrderedWork), and then written whole by the writer, in order. A job's build reads
/// the model and writes only its own text: whatever else a card needs (its
/// progress lines, its messages, the release of what it showed) is done by
/// the writer, before and after it writes the job's text.
struct CardJob : CardText {
  CardJob() { limit_ = kJobPiece; }

  std::function<void(CardJob&)> build;
  std::function<void()> before;
  std::function<void()> after;
  /// Each card's name, and where its head line begins in the job's text.
  std::vector<std::string_view> names;
  std::vector<size_t> starts;

  /// Begins a card: notes where and writes its head line.
  void card(std::string_view name) {
    names.push_back(name);
    starts.push_back(size());
    put_head_line(name);
  }
  /// The length of the job's text.
  size_t size() const { return done_bytes_ + text_.size(); }
  /// The memory its text holds.
  size_t held() const { return done_held_ + text_.capacity(); }
  /// The text, piece after piece, to be handed on; the job holds none after.
  std::vector<std::string> take_pieces() {
    std::vector<std::string> pieces;
    pieces.swap(pieces_);
    pieces.push_back(std::move(text_));
    text_ = std::string();
    done_bytes_ = done_held_ = 0;
    return pieces;
  }

 private:
  /// The text is built in pieces of about this size, each given its room
  /// once: the cards of a function called from everywhere are long, and a
  /// text grown whole would hold up to twice its length while it waits.
  static constexpr size_t kJobPiece = 128 << 10;
  static constexpr size_t kPieceRoom = kJobPiece + (kJobPiece >> 3);

  void full() override {
    done_bytes_ += text_.size();
    done_held_ += text_.capacity();
    pieces_.push_back(std::move(text_));
    text_ = std::string();
    text_.reserve(kPieceRoom);
  }

  std::vector<std::string> pieces_;
  size_t done_bytes_ = 0;
  size_t done_held_ = 0;
};

/// Writes the cards of one document; one instance per run of the writer.
/// Text is built in one buffer (or in the jobs' own) and written behind, in
/// the order it was made; the writer counts what it has handed on, so that
/// a card's position is known without asking the file.
class CardWriter : public CardText {
 public:
  CardWriter(FILE* out, const char* name, const ModelRecords& records)
      : out_(out), name_(name), records_(records), rows_(records) {
    for (const FunctionRecord* m : rows_.macros_with_file) macros_by_file_[filename_of_module(m)].push_back(m);
    limit_ = kDrainAt;
    text_.reserve(kDrainAt + kPiece);
    // What the analysis wrote before the writer began.
    Mprintf(out_, nullptr);
    long at = std::ftell(out_);
    if (at < 0) Mfatal("Cannot take the position of the documentation file %s", name_);
    handed_on_ = at;
    // From here on the cards go to the file behind the stream's back, and
    // the stream is told where the file ends once they are all written.
    if (std::fflush(out_) != 0) Mfatal(kCannotWriteFile, name_, std::strerror(errno != 0 ? errno : EIO));
    behind_.emplace(fileno(out_), kMostWaiting, kWritebackStep);
  }

  void write_all() {
    add_card_position(0, "DOCUMENTATION");
    summary();
    modules_card();
    // Every name a card shows is built now (if not yet), so that the
    // builders only read.
    for (const FunctionRecord* f : records_.functions) qualified_name(f);
    for (const FunctionRecord* m : records_.macros) qualified_name(m);
    std::vector<std::unique_ptr<CardJob>> jobs;
    if (function_list != nullptr) functions_card(&jobs);
    if (macro_list != nullptr) macros_card(&jobs);
    module_cards(&jobs);
    if (undefined_ > 0) undefined_card(&jobs);
    if (uncalled_ > 0) uncalled_card(&jobs);
    function_cards(&jobs);
    write_jobs(&jobs);
    if (!any_undefined_) Mdisplay_progress("Undefined functions");
    macro_cards();
    add_card_position(position(), "Xrefs");
    put("\n#Xrefs# place finder");
    drain();
    finish_behind();
    Mprintf(out_, nullptr);
    Mprintf(nullptr, nullptr);
    former_hierarchy();
  }

 private:
  /// The buffer is handed on once it holds this much.
  static constexpr size_t kDrainAt = 1 << 16;
  /// Written data the system is asked to start putting on disk, each time.
  static constexpr int64_t kWritebackStep = 8 << 20;
  /// Text given to be written behind that may wait at a time.
  static constexpr size_t kMostWaiting = 4 << 20;
  static constexpr unsigned kMostHelpers = 3;
  static constexpr size_t kAhead = 12;
  static constexpr size_t kMostBuiltAhead = 6 << 20;
  /// Function cards per job at most, and the buttons to other records
  /// their calls and callers make at most (but for a job of one card): a
  /// job of functions called from everywhere would otherwise take several
  /// times what another does, and keep the writer waiting for it. Module
  /// cards per job.
  static constexpr size_t kBatchCards = 256;
  static constexpr int64_t kBatchLinks = 8192;
  static constexpr size_t kModulesPerJob = 64;
  static constexpr size_t kRowsPerJob = 4096;

  void full() override { drain(); }

  /// Gives the text to be written after all given before.
  void hand_on(std::string_view text) {
    if (!behind_->give(text)) failed_behind();
    handed_on_ += static_cast<int64_t>(text.size());
  }
  void drain() {
    hand_on(text_);
    text_.clear();
  }
  /// A job's text goes to the file without a copy.
  void hand_on(CardJob& job) {
    for (std::string& piece : job.take_pieces()) {
      const auto size = static_cast<int64_t>(piece.size());
      if (size == 0) continue;
      if (!behind_->give(std::move(piece))) failed_behind();
      handed_on_ += size;
    }
  }
  /// Waits for the cards written behind; the stream goes on at the end of
  /// what they wrote.
  void finish_behind() {
    const int error = behind_->finish();
    behind_.reset();
    if (error != 0) Mfatal(kCannotWriteFile, name_, std::strerror(error));
    if (std::fseek(out_, 0, SEEK_END) != 0 || std::ftell(out_) != handed_on_)
      Mfatal("Cannot take the position of the documentation file %s", name_);
  }
  /// A write behind failed: the run ends with the reason.
  [[noreturn]] void failed_behind() {
    const int error = behind_->finish();
    Mfatal(kCannotWriteFile, name_, std::strerror(error != 0 ? error : EIO));
  }

  /// The offset in the file at which the next text will stand.
  int64_t position() const { return handed_on_ + static_cast<int64_t>(text_.size()); }

  void add_card_position(int64_t offset, std::string_view card_name) {
    if (offset > INT32_MAX)
      Mfatal("Cannot take the position of card %.*s in the documentation file", static_cast<int>(card_name.size()),
             card_name.data());
    add_filepos_entry(static_cast<int32_t>(offset), card_name);
  }

  /// Records the card and writes its head line.
  void head(std::string_view card, const char* gap = " ") {
    add_card_position(position(), card);
    put_head_line(card, gap);
  }

  void summary() {
    put(Mformat("\n(This file is %s)", name_));
    int64_t total_lines = 0;
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next)
      if (m->lines > 0) total_lines += m->lines;
    const auto defined = static_cast<int32_t>(rows_.defined.size());
    if (total_lines == 0) put("\n\nNO CODE FOUND");
    put(Mformat("\n\n  Total number of modules   %5d", list_count(module_list)));
    put(Mformat("\n  Total number of functions %5d", defined));
    put(Mformat("\n  Total number of macros    %5d", static_cast<int32_t>(records_.macros.size())));
    put(Mformat("\n  Total lines of code       %5ld", static_cast<long>(total_lines)));
    put("\n\n   #*Modules  *#");
    if (function_list == nullptr) {
      put("\n\n No functions found");
    } else {
      put("\n\n   #*Functions*#");
      Mtick('U');
      undefined_ = static_cast<int32_t>(rows_.undefined.size());
      uncalled_ = static_cast<int32_t>(rows_.uncalled.size());
      put(undefined_ > 0 ? "\n\n   #*Undefined functions*#  (includes library and C functions)"
                         : "\n\n All functions are defined");
      put(uncalled_ > 0 ? "\n\n   #*Uncalled functions*#   (includes functions called indirectly)"
                        : "\n\n All functions are called");
    }
    if (macro_list != nullptr) put("\n\n   #*Macros*#");
  }

  void modules_card() {
    head("Modules", "  ");
    const bool spaced = list_count(module_list) < 6;
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
      if (m->lines > 0) {
        put("\n  #*");
        put_padded(m->name, document_widths.module_name);
        put("*#     ");
        put_number(m->lines, 4);
        put(" lines");
      } else {
        put("\n ");
        put_padded(m->name, document_widths.module_name);
        put("     Not analysed");
      }
      if (spaced) put('\n');
    }
  }

  /// Gives back the functions' texts, once their cards are written: their
  /// count at once (`bytes`, as release_function_memory would count them),
  /// and their blocks by the builders, between the jobs they build (see
  /// free_released_texts). One by one where each give-back writes a trace
  /// line. (The texts are blocks of the heap of their own, which the
  /// address sanitizer watches wherever they are freed.)
  void release_texts(const std::vector<FunctionRecord*>& records, int64_t bytes) {
    if (memory_traced() || bytes > INT32_MAX) {
      for (FunctionRecord* f : records) release_function_memory(f);
      return;
    }
    std::lock_guard<std::mutex> lock(released_mutex_);
    for (FunctionRecord* f : records)
      take_function_texts(f, [this](char* block) {
        Mcheck_pointer(block, "Mfree", 0);
        released_.push_back(block);
      });
    count_given_back(static_cast<int32_t>(bytes));
  }
  /// Frees the blocks of texts given back so far (their count is given back
  /// already): on a builder before it builds, so that the writer does not
  /// wait on them, and by the writer once all is built. Each thread keeps
  /// the room of its list from one job to the next.
  void free_released_texts() {
    thread_local std::vector<char*> blocks;
    {
      std::lock_guard<std::mutex> lock(released_mutex_);
      blocks.swap(released_);
    }
    for (char* block : blocks) std::free(block);
    blocks.clear();
  }

  /// Writes the jobs in order, each card at its place, as they are built:
  /// on helper threads, never more than kAhead jobs ahead of the writer, nor
  /// more text built ahead than kMostBuiltAhead (the cards of functions
  /// called from everywhere are long).
  void write_jobs(std::vector<std::unique_ptr<CardJob>>* jobs) {
    drain();
    OrderedWork builders(
        jobs->size(), kAhead, kMostHelpers,
        [this, jobs](size_t j) {
          free_released_texts();
          (*jobs)[j]->build(*(*jobs)[j]);
        },
        kMostBuiltAhead, [jobs](size_t j) { return (*jobs)[j]->held(); });
    for (size_t j = 0; j < jobs->size(); ++j) {
      CardJob& job = *(*jobs)[j];
      if (builders.main_does(j)) job.build(job);
      if (job.before) job.before();
      const int64_t base = position();
      for (size_t i = 0; i < job.names.size(); ++i)
        add_card_position(base + static_cast<int64_t>(job.starts[i]), job.names[i]);
      hand_on(job);
      if (job.after) job.after();
      builders.done_with(j);
    }
    free_released_texts();
  }

  static std::unique_ptr<CardJob> job(std::function<void(CardJob&)> build, std::function<void()> before = nullptr,
                                      std::function<void()> after = nullptr) {
    auto j = std::make_unique<CardJob>();
    j->build = std::move(build);
    j->before = std::move(before);
    j->after = std::move(after);
    return j;
  }

  /// A table card as jobs of kRowsPerJob rows: the first job begins the
  /// card with its head and heading, the others go on with its rows.
  static void table_card(std::vector<std::unique_ptr<CardJob>>* jobs, std::vector<const FunctionRecord*> rows,
                         std::function<void(CardJob&)> heading, std::function<void()> before,
                         std::function<void(CardJob&, const FunctionRecord*)> row) {
    auto records = std::make_shared<const std::vector<const FunctionRecord*>>(std::move(rows));
    auto each_row = std::make_shared<const std::function<void(CardJob&, const FunctionRecord*)>>(std::move(row));
    for (size_t from = 0; from == 0 || from < records->size(); from += kRowsPerJob) {
      const size_t to = std::min(records->size(), from + kRowsPerJob);
      auto build = [records, each_row, heading, from, to](CardJob& j) {
        if (from == 0) heading(j);
        for (size_t i = from; i < to; ++i) (*each_row)(j, (*records)[i]);
      };
      jobs->push_back(job(build, from == 0 ? before : nullptr));
    }
  }

  void functions_card(std::vector<std::unique_ptr<CardJob>>* jobs) {
    const int32_t type_width = rows_.defined_type_width;
    std::vector<const FunctionRecord*> rows(rows_.defined.begin(), rows_.defined.end());
    auto before = [type_width] {
      Mdisplay_progress("Preparing Functions");
      if (int64_t{type_width} + document_widths.function_name + 2 > kLongestDocumentText)
        Mserious("QX:Problem with output linelength Functions");
    };
    auto heading = [type_width](CardJob& j) {
      j.card("Functions");
      j.put('\n');
      j.put_blanks(int64_t{type_width} + document_widths.function_name + document_widths.module_name + 4);
      j.put(" Line Doc Calls Ref Lines Position");
    };
    auto row = [type_width](CardJob& j, const FunctionRecord* f) {
      j.put("\n ");
      j.put_typed_button(f, type_width);
      j.put_number(f->atline, 5);
      j.put("  ");
      j.put_link_counts(f);
      j.put_lines_and_position(f);
    };
    table_card(jobs, std::move(rows), heading, before, row);
  }

  void macros_card(std::vector<std::unique_ptr<CardJob>>* jobs) {
    const int32_t type_width = rows_.macro_type_width;
    std::vector<const FunctionRecord*> rows = std::move(rows_.macros_with_file);
    const int64_t width = int64_t{type_width} + document_widths.macro_name + document_widths.macro_module + 4;
    auto before = [width, without_file = std::move(rows_.macros_without_file)] {
      Mdisplay_progress("Preparing Macros");
      if (width > kLongestDocumentText) Mserious("QX:Problem with output linelength Macros");
      for (const FunctionRecord* m : without_file) Mserious("Macro %s has no file", m->name);
    };
    auto heading = [width](CardJob& j) {
      j.card("Macros");
      j.put('\n');
      j.put_blanks(width);
      j.put(" Line Refs Lines Position");
    };
    auto row = [type_width](CardJob& j, const FunctionRecord* m) {
      j.put("\n ");
      j.put_typed_button(m, type_width);
      j.put_number(m->atline, 5);
      j.put(' ');
      j.put_number(callers_of(m), 3);
      j.put_lines_and_position(m);
    };
    table_card(jobs, std::move(rows), heading, before, row);
  }

  /// The module cards, in jobs of kModulesPerJob modules; once written, what
  /// a module's card showed goes, for modules without a card as well.
  void module_cards(std::vector<std::unique_ptr<CardJob>>* jobs) {
    bool first = true;
    for (ModuleRecord* from = module_list; from != nullptr;) {
      std::vector<ModuleRecord*> modules;
      for (; from != nullptr && modules.size() < kModulesPerJob; from = from->next) modules.push_back(from);
      auto before = [modules, first] {
        if (first) Mdisplay_progress("Preparing Modules");
        for (ModuleRecord* m : modules)
          if (m->lines > 0) module_card_messages(m);
      };
      // The builder, which has just read the defines, measures them too:
      // a header's hundreds of constants, given back one by one, kept the
      // writing waiting.
      auto define_bytes_of = std::make_shared<std::vector<int64_t>>(modules.size());
      auto build = [this, modules, define_bytes_of](CardJob& j) {
        for (size_t i = 0; i < modules.size(); ++i) {
          if (modules[i]->lines > 0) module_card(j, modules[i]);
          (*define_bytes_of)[i] = define_bytes(modules[i]);
        }
      };
      auto after = [modules, define_bytes_of] {
        for (size_t i = 0; i < modules.size(); ++i) {
          ModuleRecord* m = modules[i];
          m->skips = list_free_records(m->skips);
          m->functions = list_free_records(m->functions);
          free_includes(m);
          drop_defines(m, (*define_bytes_of)[i]);
        }
      };
      jobs->push_back(job(build, before, after));
      first = false;
    }
  }

  static int32_t module_type_width(const ModuleRecord* m) {
    int32_t type_width = 0;
    for (ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next)
      if (c->data->atline != 0) type_width = std::max(type_width, length_of(c->data->type));
    return type_width;
  }

  /// What the module's card has to say besides the card.
  static void module_card_messages(const ModuleRecord* m) {
    if (m->functions != nullptr &&
        int64_t{module_type_width(m)} + document_widths.function_name + 3 > kLongestDocumentText + 1)
      Mserious("QX:Problem with line length, Modules");
    for (IncludeRecord* i = m->includes; i != nullptr; i = i->next)
      if (i->status != NOT_FOUND && i->status != INCLUDED && i->status != FOUND)
        Muser("Uncoded status %d for %s", i->status, text_or(i->name, ""));
  }

  void module_card(CardJob& j, const ModuleRecord* m) const {
    j.card(m->name);
    if (m->functions == nullptr) {
      j.put("\nNo functions defined");
    } else {
      const int32_t type_width = module_type_width(m);
      j.put('\n');
      j.put_blanks(int64_t{type_width} + document_widths.function_name + document_widths.module_name + 3);
      j.put(" Line Com Calls Refs");
      for (ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next) {
        FunctionRecord* f = c->data;
        j.put('\n');
        j.put_typed_button(f, type_width);
        j.put(' ');
        j.put_number(f->atline, 4);
        j.put("   ");
        j.put_link_counts(f);
      }
    }
    auto macros = macros_by_file_.find(m->name);
    if (macros != macros_by_file_.end()) {
      j.put("\n\n");
      j.put_padded("Macros ", int64_t{document_widths.macro_name} + document_widths.macro_module + 3);
      j.put(" Line Refs");
      for (const FunctionRecord* macro : macros->second) {
        j.put("\n #*");
        j.put(qualified_name(macro));
        j.put("*# ");
        j.put_number(macro->atline, 4);
        j.put(' ');
        j.put_number(callers_of(macro), 4);
      }
    } else {
      j.put("\n\nNo macros defined within ");
      j.put(m->name);
    }
    if (m->includes == nullptr) {
      j.put("\n\nNo included files");
    } else {
      j.put("\n\nInclude Files");
      for (IncludeRecord* i = m->includes; i != nullptr; i = i->next) {
        j.put("\n ");
        j.put_padded(i->name, 30);
        if (i->status == NOT_FOUND) j.put(" Not found");
        if (i->status == INCLUDED) j.put(" Scanned");
      }
    }
    if (m->defines == nullptr) {
      j.put("\n\nNo defined constants");
    } else {
      j.put("\n\nDefined constants");
      for (DefineRecord* d = m->defines; d != nullptr; d = d->next) {
        j.put("\n ");
        j.put_padded(d->name, 20);
        j.put(' ');
        j.put(text_or(d->value, "(null)"));
      }
    }
    j.put("\nBEGIN KEYS");
    j.put("\n F5  ShowModule C Cshow_module");
  }

  void undefined_card(std::vector<std::unique_ptr<CardJob>>* jobs) {
    const int32_t name_width = rows_.undefined_name_width;
    std::vector<const FunctionRecord*> rows(rows_.undefined.begin(), rows_.undefined.end());
    auto heading = [name_width](CardJob& j) {
      j.card("Undefined functions");
      j.put('\n');
      j.put_blanks(int64_t{name_width} + 4);
      j.put("References");
    };
    auto row = [name_width](CardJob& j, const FunctionRecord* f) {
      j.put("\n  #*");
      j.put_padded(f->name, name_width);
      j.put("*# ");
      j.put_number(callers_of(f), 6);
      if (f->name[0] == '*') j.put("   (indirectly called)");
    };
    table_card(jobs, std::move(rows), heading, nullptr, row);
  }

  void uncalled_card(std::vector<std::unique_ptr<CardJob>>* jobs) {
    std::vector<const FunctionRecord*> rows = std::move(rows_.uncalled);
    auto heading = [](CardJob& j) {
      j.card("Uncalled functions");
      j.put('\n');
      j.put_blanks(int64_t{document_widths.function_name} + document_widths.module_name + 8);
      j.put(" Line");
    };
    auto row = [](CardJob& j, const FunctionRecord* f) {
      j.put_all("\n  #*", qualified_name(f), "*# ");
      j.put_number(f->atline, 8);
    };
    table_card(jobs, std::move(rows), heading, [] { Mdisplay_progress("Uncalled functions"); }, row);
  }

  /// The defined functions' cards, then the undefined ones', in jobs of
  /// kBatchCards cards; once written, their texts are released.
  void function_cards(std::vector<std::unique_ptr<CardJob>>* jobs) {
    std::vector<FunctionRecord*> order = std::move(rows_.defined);
    const size_t defined = order.size();
    order.insert(order.end(), rows_.undefined.begin(), rows_.undefined.end());
    rows_.undefined = {};
    // The buttons of a card's calls and callers, where they are counted
    // already.
    auto links = [](const FunctionRecord* f) {
      return link_counts_taken ? int64_t{f->calls_counted} + f->callers_counted : 0;
    };
    for (size_t from = 0, to = 0; from < order.size() || from == 0; from = to) {
      int64_t batch_links = 0;
      for (to = from; to < order.size() && to - from < kBatchCards; ++to) {
        batch_links += links(order[to]);
        if (to > from && batch_links > kBatchLinks) break;
      }
      std::vector<FunctionRecord*> records(order.begin() + static_cast<ptrdiff_t>(from),
                                           order.begin() + static_cast<ptrdiff_t>(to));
      auto before = [this, records, from, defined] {
        if (from == 0) {
          Mtick('W');
          Mdisplay_progress("Defined functions");
        }
        for (size_t i = 0; i < records.size(); ++i) {
          if (from + i == defined) {
            Mdisplay_progress("Undefined functions");
            any_undefined_ = true;
          }
          if (++function_count_ % 20 == 0) Mtick(records[i]->name[0]);
        }
      };
      // The bytes the cards' own texts hold, measured as each card is
      // built, while they are at hand, and given back once it is written.
      auto text_bytes = std::make_shared<int64_t>(0);
      auto build = [records, text_bytes](CardJob& j) {
        for (FunctionRecord* f : records) {
          j.card(trimmed_name(f));
          j.put_function_card_body(f);
          *text_bytes += function_text_bytes(f);
        }
      };
      auto after = [this, records, text_bytes] { release_texts(records, *text_bytes); };
      jobs->push_back(job(build, before, after));
      if (order.empty()) break;
    }
  }

  void macro_cards() {
    Mdisplay_progress("Macros");
    Mtick('M');
    int32_t count = 0;
    for (FunctionRecord* m = macro_list; m != nullptr; m = m->next) {
      if (++count % 20 == 0) Mtick(m->name[0]);
      head(trimmed_name(m));
      put_arguments_line(m);
      put_all("\n Macro type: ", text_or(m->type, "(null)"));
      put_callers(m);
      put("\nBEGIN KEYS");
      put("\n F5  EditC C Cedit_function");
      put("\n F6  ClipLines C Cpick_from_card");
      release_function_memory(m);
    }
  }

  /// The hierarchy cards saved from the former document end a rerun's
  /// document; on a first run such a file is left over and goes.
  void former_hierarchy() {
    if (!Mfile_exists(kHierarchyFile)) return;
    if (settings.rerun)
      block_append(out_, kHierarchyFile, 0, -1);
    else
      Muser("File hierarch.qxp should not exist, deleting");
    Mdelete(kHierarchyFile, nullptr);
  }

  FILE* out_;
  const char* name_;
  std::optional<WriteBehind> behind_;
  /// The file offset at which the text not yet handed on will stand.
  int64_t handed_on_ = 0;
  int32_t undefined_ = 0;
  int32_t uncalled_ = 0;
  int32_t function_count_ = 0;
  bool any_undefined_ = false;
  const ModelRecords& records_;
  /// Taken apart by the cards that show them.
  TableRows rows_;
  /// Macros by the file of their #define, in macro order.
  std::unordered_map<std::string, std::vector<const FunctionRecord*>> macros_by_file_;
  /// Blocks of texts given back and not yet freed (see release_texts).
  std::mutex released_mutex_;
  std::vector<char*> released_;
};

}  // namespace

namespace {

/// Records per piece of a pass over the records done apart.
constexpr size_t kRecordsPerPiece = 4096;

/// compute_widths for the records gathered from the model.
void take_widths(const ModelRecords& records) {
  DocumentWidths w;
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) w.module_name = std::max(w.module_name, length_of(m->name));
  const std::vector<FunctionRecord*>& functions = records.functions;
  std::vector<int32_t> widest((functions.size() + kRecordsPerPiece - 1) / kRecordsPerPiece, 0);
  for_each_piece_apart(functions.size(), kRecordsPerPiece, [&functions, &widest](size_t begin, size_t end) {
    int32_t width = 0;
    for (size_t i = begin; i < end; ++i) width = std::max(width, length_of(functions[i]->name));
    widest[begin / kRecordsPerPiece] = width;
  });
  for (int32_t width : widest) w.function_name = std::max(w.function_name, width);
  macro_records.clear();
  for (FunctionRecord* m : records.macros) {
    macro_records.insert(m);
    w.macro_name = std::max(w.macro_name, length_of(m->name));
    if (m->macro_home != nullptr) w.macro_module = std::max(w.macro_module, length_of(filename_of_module(m)));
  }
  document_widths = w;
  ++widths_generation;
}

}  // namespace

void compute_widths() { take_widths(gather_model_records()); }

const std::string& qualified_name(const FunctionRecord* f) {
  if (f->qualified_widths == widths_generation) return f->qualified;
  const bool macro = is_macro(f);
  const int64_t name_width = macro ? document_widths.macro_name : document_widths.function_name;
  const int64_t file_width = macro ? document_widths.macro_module : document_widths.module_name;
  std::string& q = f->qualified;
  q.clear();
  q.reserve(static_cast<size_t>(name_width + file_width + 2));
  q += text_or(f->name, "");
  auto pad_to = [&q](int64_t width) {
    if (static_cast<int64_t>(q.size()) < width) q.append(static_cast<size_t>(width - static_cast<int64_t>(q.size())), ' ');
  };
  pad_to(name_width);
  if (has_home(f)) {
    q += '(';
    q += filename_of_module(f);
    pad_to(name_width + file_width + 1);
    q += ')';
  } else {
    pad_to(name_width + file_width + 2);
  }
  if (static_cast<int64_t>(q.size()) > kLongestDocumentText) Mfatal("qualified name %.60s... too long", q.c_str());
  f->qualified_widths = widths_generation;
  return q;
}

std::string card_name_of(const FunctionRecord* f) { return std::string(trimmed_name(f)); }

FunctionRecord* find_with_fullname(const char* text, int32_t line, bool macro_first, FullnameFault* fault) {
  *fault = FullnameFault::kNone;
  const char* p = text_or(text, "");
  while (*p != '\0' && Mis_white(static_cast<unsigned char>(*p))) ++p;
  std::string name;
  std::string module;
  bool module_read = false;
  auto trimmed = [](std::string s) {
    while (!s.empty() && Mis_white(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
  };
  if (*p == '*') {
    // A call through a pointer is never defined: the whole text is its name,
    // parentheses and blanks included.
    name = trimmed(p);
  } else {
    const char* end = p;
    while (*end != '\0' && *end != '(' && *end != ')' && !Mis_white(static_cast<unsigned char>(*end))) ++end;
    name.assign(p, end);
    while (*end != '\0' && Mis_white(static_cast<unsigned char>(*end))) ++end;
    // The file name is everything between the parentheses, so that a path
    // holding blanks or parentheses is still found.
    std::string rest = trimmed(end);
    if (!rest.empty() && rest[0] == '(') {
      rest.erase(0, 1);
      if (!rest.empty() && rest.back() == ')') rest.pop_back();
      rest = trimmed(rest);
    }
    size_t first = rest.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos) {
      module = rest.substr(first);
      module_read = true;
    }
  }
  if (name.empty()) {
    *fault = FullnameFault::kScanProblem;
    return nullptr;
  }
  auto a_function = [&]() -> FunctionRecord* {
    FunctionRecord* first = nullptr;
    if (const auto* functions = function_index.all(name))
      for (FunctionRecord* f : *functions) {
        if (!module_read && f->home == nullptr) return f;
        if (module_read && f->home != nullptr && module == f->home->name) {
          if (line < 0 || f->atline == line) return f;
          if (first == nullptr) first = f;
        }
      }
    return first;
  };
  auto a_macro = [&]() -> FunctionRecord* {
    if (const auto* macros = macro_index.all(name))
      for (FunctionRecord* m : *macros) {
        if (!module_read && m->macro_home == nullptr) return m;
        if (module_read && m->macro_home != nullptr && module == filename_of_module(m)) return m;
      }
    return nullptr;
  };
  FunctionRecord* found = macro_first ? a_macro() : a_function();
  if (found == nullptr) found = macro_first ? a_function() : a_macro();
  if (found == nullptr) *fault = FullnameFault::kNotFound;
  return found;
}

void report_fullname_fault(const char* text, FullnameFault fault) {
  if (fault == FullnameFault::kScanProblem) Mserious("QX:Scan problem; function_with_fullname %s", text_or(text, ""));
  if (fault == FullnameFault::kNotFound) Mserious("QX:Failed to find function for %s", text_or(text, ""));
}

FunctionRecord* function_with_fullname(const char* text) {
  FullnameFault fault;
  FunctionRecord* f = find_with_fullname(text, -1, false, &fault);
  report_fullname_fault(text, fault);
  return f;
}

bool has_comments(const FunctionRecord* f) { return f->comments != nullptr || f->had_comment; }

void release_function_memory(FunctionRecord* f) {
  take_function_texts(f, [](char* block) { Mfree_copy(block); });
}

namespace {

/// A reference of the model that fails the block rule.
struct ModelFault {
  const char* field;
  const void* pointer;
};

using ModelFaults = std::vector<ModelFault>;

/// True when the reference keeps the block rule; otherwise notes the fault.
bool plausible(const void* p, const char* field, ModelFaults* faults) {
  if (p == nullptr || Mpointer_plausible(p)) return true;
  faults->push_back({field, p});
  return false;
}

/// The cells of the list, counted up to the first that fails the block
/// rule, which is noted and ends the walk.
int32_t cell_faults(ListCell<FunctionRecord>* list, const char* field, ModelFaults* faults) {
  int32_t cells = 0;
  for (ListCell<FunctionRecord>* c = list; c != nullptr; c = c->next, ++cells) {
    if (!plausible(c, field, faults)) return cells;
    plausible(c->data, field, faults);
  }
  return cells;
}

/// The faults of the card positions and the modules, in the order they are
/// walked; a reference that fails is not followed.
ModelFaults position_and_module_faults() {
  ModelFaults faults;
  for (CardPosition* e = ffilepos; e != nullptr; e = e->next) {
    if (!plausible(e, "filepos", &faults)) break;
    plausible(e->name, "pos-cardname", &faults);
  }
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
    if (!plausible(m, "module", &faults)) break;
    plausible(m->name, "mod name", &faults);
    for (SkipRange* s = m->skips; s != nullptr; s = s->next)
      if (!plausible(s, "skip", &faults)) break;
    for (DefineRecord* d = m->defines; d != nullptr; d = d->next) {
      if (!plausible(d, "define", &faults)) break;
      plausible(d->name, "from", &faults);
      plausible(d->value, "to", &faults);
    }
    for (IncludeRecord* i = m->includes; i != nullptr; i = i->next) {
      if (!plausible(i, "include", &faults)) break;
      plausible(i->name, "include name", &faults);
    }
    cell_faults(m->functions, "contains", &faults);
  }
  return faults;
}

/// The faults of a list's records, in list order; the list ends at the
/// first record that fails. The records are checked in pieces apart, each
/// piece noting its own faults, and each record's calls and callers are
/// counted on the way.
ModelFaults record_faults(const std::vector<FunctionRecord*>& records) {
  const size_t pieces = (records.size() + kRecordsPerPiece - 1) / kRecordsPerPiece;
  std::vector<ModelFaults> found(pieces);
  std::vector<char> ended(pieces, 0);
  for_each_piece_apart(records.size(), kRecordsPerPiece, [&records, &found, &ended](size_t begin, size_t end) {
    const size_t piece = begin / kRecordsPerPiece;
    ModelFaults* faults = &found[piece];
    for (size_t i = begin; i < end; ++i) {
      FunctionRecord* f = records[i];
      if (!plausible(f, "function", faults)) {
        ended[piece] = 1;
        return;
      }
      plausible(f->name, "fn name", faults);
      plausible(f->type, "type", faults);
      plausible(f->parms, "parms", faults);
      if (f->comments != kCommentsIgnored) plausible(f->comments, "comments", faults);
      f->calls_counted = cell_faults(f->calls, "calls", faults);
      f->callers_counted = cell_faults(f->called_by, "called_by", faults);
    }
  });
  ModelFaults faults;
  for (size_t piece = 0; piece < pieces; ++piece) {
    faults.insert(faults.end(), found[piece].begin(), found[piece].end());
    if (ended[piece] != 0) break;
  }
  return faults;
}

/// The check of the model's references: the card positions and the modules
/// are walked on a helper thread from the start, the records in pieces once
/// they are gathered (on the main thread); every fault comes out in the
/// order of one walk of the whole model. Reads the model and nothing else,
/// so that it can run beside work that only reads the model too.
class ModelCheck {
 public:
  ModelCheck() : walk_(start_helper_thread([this] { lists_ = position_and_module_faults(); })) {}
  ~ModelCheck() {
    if (walk_.joinable()) walk_.join();
  }
  ModelCheck(const ModelCheck&) = delete;
  ModelCheck& operator=(const ModelCheck&) = delete;

  ModelFaults faults(const ModelRecords& records) {
    ModelFaults functions = record_faults(records.functions);
    ModelFaults macros = record_faults(records.macros);
    walk_.join();
    ModelFaults all = std::move(lists_);
    all.insert(all.end(), functions.begin(), functions.end());
    all.insert(all.end(), macros.begin(), macros.end());
    return all;
  }

 private:
  ModelFaults lists_;
  std::thread walk_;
};

/// The records of each list up to the first that fails the block rule,
/// which ends the list (and is the last record gathered).
ModelRecords gather_checked_records() {
  ModelRecords records;
  auto gather = [](FunctionRecord* list, std::vector<FunctionRecord*>* into) {
    for (FunctionRecord* f = list; f != nullptr; f = f->next) {
      into->push_back(f);
      if (!Mpointer_plausible(f)) break;
    }
  };
  gather(function_list, &records.functions);
  gather(macro_list, &records.macros);
  return records;
}

int report_model_faults(const ModelFaults& faults) {
  for (const ModelFault& fault : faults) Mserious("ERROR:docshow:Bad ptr %s,%p", fault.field, fault.pointer);
  return static_cast<int>(faults.size());
}

/// Builds every qualified name now when none can be too long (they all have
/// the length of their kind), so that the writer's builders only read them;
/// otherwise the writer meets the name that is too long in its order.
void build_qualified_names(const ModelRecords& model) {
  const int64_t function_length = int64_t{document_widths.function_name} + document_widths.module_name + 2;
  const int64_t macro_length = int64_t{document_widths.macro_name} + document_widths.macro_module + 2;
  if (function_length > kLongestDocumentText || macro_length > kLongestDocumentText) return;
  // Each record's name is its own: they are built apart.
  const size_t functions = model.functions.size();
  for_each_piece_apart(functions + model.macros.size(), kRecordsPerPiece, [&model, functions](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) qualified_name(i < functions ? model.functions[i] : model.macros[i - functions]);
  });
}

}  // namespace

int check_model_references() {
  ModelCheck check;
  return report_model_faults(check.faults(gather_checked_records()));
}

void prepare_and_show_HT(FILE* documentation, const char* name) {
  if (documentation == nullptr) Mfatal("QX:No open documentation file to write %s", text_or(name, ""));
  Mdisplay_title("Display of Documentation");
  free_exclusions();
  memory_ok(4000, "Beg docshow");
  documentation_file_name = text_or(name, "");
  free_card_positions();
  // The counts of calls and callers serve this writing only, however it
  // ends.
  struct ForgetCounts {
    ~ForgetCounts() { link_counts_taken = false; }
  } forget_counts;
  ModelRecords records;
  if (settings.sort_modules || settings.sort_functions) {
    link_counts_taken = check_model_references() == 0;
    sort_model(settings.sort_modules, settings.sort_functions);
    records = gather_model_records();
    take_widths(records);
  } else {
    // The model's check reads the model while the widths and the names are
    // taken from it; what the check found is reported before anything else.
    ModelCheck check;
    records = gather_model_records();
    take_widths(records);
    build_qualified_names(records);
    link_counts_taken = report_model_faults(check.faults(records)) == 0;
  }
  CardWriter(documentation, documentation_file_name.c_str(), records).write_all();
  link_counts_taken = false;
  Mprintf(documentation, nullptr);
  // The file is committed to disk while the model is checked once more.
  // The writer leaves the records in their lists: the check goes over the
  // same records again.
  finish_output_file_while(documentation, [&records] {
    Mreverse(&ffilepos);
    card_positions_changed();
    memory_ok(4000, "after output file prepared");
    // In window mode the first card is looked up as soon as the file is in
    // place: the cards' index is built meanwhile, beside the check, which
    // only reads the positions too.
    std::thread positions;
    if (TAVscreen_state == 'W') positions = start_helper_thread(index_card_positions);
    ModelCheck check;
    report_model_faults(check.faults(records));
    if (positions.joinable()) positions.join();
  });
}

void write_documentation_file(FILE* documentation, const char* name) { prepare_and_show_HT(documentation, name); }

void set_card_display(CardDisplay display) { card_display = display; }

void Cshow_module(const char* card_name) {
  std::string name = text_or(card_name, "");
  while (!name.empty() && Mis_white(static_cast<unsigned char>(name.back()))) name.pop_back();
  if (!Mfile_exists(name.c_str())) {
    Muser("Cannot find module %s", name.c_str());
    return;
  }
  if (card_display == nullptr) {
    Mserious("QX:No card display to show module %s", name.c_str());
    return;
  }
  card_display(name.c_str(), "WHOLEFILE");
}

bool is_item_card(std::string_view card_name) {
  static constexpr std::string_view kDocumentCards[] = {
      "DOCUMENTATION", "Modules", "Functions", "Macros", "Undefined functions", "Uncalled functions", "Xrefs"};
  for (std::string_view own : kDocumentCards)
    if (card_name == own) return false;
  return !card_name.starts_with("Hierarchy from ");
}

}  // namespace qx
