// The rerun loader. The document is read line by line, forward only: every
// search for a card starts at the current line. Cards and table lines are
// recognised by their fixed texts.
#include "documentation/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "documentation/card_lines.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/hand_on.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr size_t kWordLimit = 99;
constexpr size_t kCommentLimit = 2009;
/// Buttons of function cards walked before they go on to be turned into
/// records (see Loader::read_function_cards), and how many such batches
/// may wait at each step.
constexpr size_t kLinkBatch = 1 << 13;
constexpr size_t kLinkPiece = 512;
constexpr size_t kMostBatchesWaiting = 2;
/// Batches kept for the walk to fill again: as many as can be on their way
/// at once, so that the walk seldom fills memory new to the process.
constexpr size_t kMostSpareBatches = 2 * kMostBatchesWaiting + 2;
/// Lines of a table of functions taken in at a time (their room is kept
/// for the next ones), read by pieces on as many helpers, and how many rows
/// ahead the index is readied for a row's name.
constexpr size_t kRowChunk = 4096;
constexpr size_t kRowPiece = 512;
constexpr unsigned kRowHelpers = 3;
constexpr size_t kRowsWarmed = 8;
/// Modules put in the order of their cards at a time by one helper; they
/// are ordered once their cards have as many lines of functions as a chunk
/// of rows.
constexpr size_t kModulesOrderedApart = 8;
/// The resolving thread's helpers, kept for the whole walk.
constexpr unsigned kResolveHelpers = 6;
/// The indent of a continued line of arguments.
constexpr const char kArgumentsIndent[] = "                ";

class Loader {
 public:
  explicit Loader(const char* name) : name_(name) {}
  ~Loader() {
    if (walker_.joinable()) walker_.join();
    if (resolver_.joinable()) resolver_.join();
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  void run() {
    Mdisplay_progress("Loading documentation and analysis from %s", name_);
    Mtick('M');
    if (!Mfile_exists(name_)) Mfatal("No load file called %s", name_);
    in_ = open_read_file(name_);
    // The lines are read ahead on a helper thread: the walk over the
    // document only looks at them.
    ahead_.emplace(fileno(in_), 0);
    read_summary();
    read_modules();
    if (has_functions_) read_table("#Functions", 'F', "Missing #Functions card", &Loader::add_function);
    if (file_had_macros) read_table("#Macros", 'M', "Missing #Macros card", &Loader::add_macro);
    read_module_cards();
    if (has_functions_ && has_undefined_) read_table("#Undefined f", 'U', nullptr, &Loader::add_function);
    order_model_after_analysis();
    read_function_cards();
    ahead_.reset();
    finish_input_file(in_);
    MDUMP("End of load_stuff");
  }

 private:
  struct Link {
    /// The messages of the walk said before the button.
    size_t held = 0;
    FunctionRecord* owner = nullptr;
    bool callers = false;
    int32_t line = -1;
    bool macro = false;
    size_t text_at = 0;  // in the batch's texts
    FunctionRecord* found = nullptr;
    FullnameFault fault = FullnameFault::kNone;
  };
  /// A text of a card for its record, taken in after the buttons and the
  /// messages that came before it: 'T' the type, 'P' the arguments, 'C' the
  /// comments.
  struct GivenText {
    size_t before_link;
    size_t held;
    char kind;
    FunctionRecord* f;
    size_t text_at;  // in the batch's texts
    size_t length;
  };

  /// Buttons, texts and messages of function cards in the order of the
  /// document.
  struct Batch {
    std::vector<Link> links;
    std::vector<GivenText> given;
    HeldMessages messages;
    std::string texts;  // the rest of each button's line and each given text, ended by a zero byte
    bool last = false;
    /// The fault that ended the walk, said after everything before it.
    bool fatal = false;
    std::string fatal_text;
  };

  /// The next line without its line break; false at the end of the file.
  bool next() {
    if (held_) {
      held_ = false;
      return true;
    }
    if (at_end_ || !read_line()) {
      at_end_ = true;
      line_ = {};
      return false;
    }
    if (!line_.empty() && line_.back() == '\n') line_.remove_suffix(1);
    ++line_count_;
    // No line of a card KELPIX writes comes near one block; a text taken
    // from a longer one could not be held.
    if (line_.size() >= static_cast<size_t>(kMaxBlock)) {
      take_function_rows();
      Mfatal("The documentation file %s is damaged: line %d has %zu characters, more than any card line; not rerun",
             name_, line_count_, line_.size());
    }
    return true;
  }
  /// Takes the next line where it was read.
  bool read_line() {
    std::string_view line;
    if (!ahead_->next(&line)) {
      take_function_rows();
      if (ahead_->read_error() != 0)
        Mserious("HI:file error in Mgets %p, linecount %d", static_cast<void*>(in_), line_count_);
      if (ahead_->ended_at_zero_byte()) MDUMP("zero byte in %s after line %d", name_, line_count_);
      return false;
    }
    line_ = line;
    return true;
  }
  /// The line in the buffer is read again by the next next().
  void hold() { held_ = !at_end_; }
  bool holds(std::string_view text) const { return line_.find(text) != std::string_view::npos; }
  bool begins(std::string_view text) const { return line_.substr(0, text.size()) == text; }

  /// The line in the buffer, or the next one that begins with the text.
  bool find_card(const std::string& text) {
    held_ = false;
    if (!at_end_ && line_.compare(0, text.size(), text) == 0) return true;
    while (next())
      if (line_.compare(0, text.size(), text) == 0) return true;
    return false;
  }

  void read_summary() {
    next();  // the head line of DOCUMENTATION
    while (next() && !begins("#")) {
      if (holds("All functions are defined")) has_undefined_ = false;
      if (holds("No functions found")) has_functions_ = has_undefined_ = false;
      reserve_for("Total number of functions", &function_index);
      reserve_for("Total number of macros", &macro_index);
    }
  }
  /// The index takes the number the summary's line of that label gives
  /// without growing on the way: no more than the file could list, a line
  /// each, whatever a damaged summary says.
  void reserve_for(const char* label, NameIndex<FunctionRecord>* index) {
    const size_t at = line_.find(label);
    if (at == std::string::npos) return;
    long names = std::strtol(std::string(line_.substr(at + std::strlen(label))).c_str(), nullptr, 10);
    struct stat st;
    if (names <= 0 || fstat(fileno(in_), &st) != 0) return;
    index->reserve(std::min(static_cast<size_t>(names), static_cast<size_t>(st.st_size) / 16));
  }

  void read_modules() {
    if (!find_card("#Modules")) Mfatal("No modules found");
    while (next() && !begins("#")) {
      size_t button = line_.find("#*");
      if (button != std::string::npos) {
        add_module(std::string(line_.substr(button + 2)));
      } else if (holds("Not analysed")) {
        add_module_not_analysed();
      }
    }
    Mreverse(&module_list);
    module_index.reverse();
  }

  ModuleRecord* new_module(const std::string& name, int32_t lines) {
    ModuleRecord* m = make_record<ModuleRecord>();
    m->name = Mcopyof(name.c_str());
    m->lines = lines;
    module_list = Mcons(m, module_list);
    module_index.add_front(m);
    return m;
  }

  /// "name   *#     46 lines": the name is the button's text, so a path
  /// holding blanks is taken whole.
  void add_module(std::string text) {
    trim_right(&text);
    size_t close = text.find("*#");
    std::string name = close == std::string::npos ? std::string(first_word_of(text)) : text.substr(0, close);
    trim_right(&name);
    std::string rest = close == std::string::npos ? std::string() : text.substr(close + 2);
    char* end = nullptr;
    long lines = std::strtol(rest.c_str(), &end, 10);
    if (name.empty() || end == rest.c_str()) {
      Mserious("QX:Scan problem line %d", line_count_);
      lines = 0;
    }
    new_module(name, static_cast<int32_t>(lines));
  }

  void add_module_not_analysed() { new_module(std::string(first_word_of(line_)), -1); }

  void read_table(const char* card, char tick, const char* missing, void (Loader::*add)(std::string_view)) {
    Mtick(tick);
    if (!find_card(card)) {
      if (missing != nullptr) Muser("%s", missing);
      return;
    }
    while (next() && !begins("#")) {
      size_t button = line_.find("#*");
      if (button != std::string::npos) (this->*add)(line_.substr(button + 2));
    }
    take_function_rows();
    table_workers_.reset();
  }

  /// The items of a table line, counted as a scan of its format would:
  /// the button's name and module, then the numbers after the button.
  /// The texts lie in the line.
  struct TableLine {
    static constexpr size_t kMostWords = 8;
    std::string_view name;
    std::string_view module;
    std::string_view words[kMostWords];  // after the button
    size_t word_count = 0;
    bool has_module = false;
  };

  static std::string_view trimmed_right(std::string_view v) {
    while (!v.empty() && Mis_white(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
  }
  static std::string_view trimmed_front(std::string_view v) {
    while (!v.empty() && Mis_white(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    return v;
  }
  static std::string_view first_word_of(std::string_view v) {
    v = trimmed_front(v);
    size_t e = 0;
    while (e < v.size() && !Mis_white(static_cast<unsigned char>(v[e]))) ++e;
    return v.substr(0, e);
  }

  static TableLine split_table_line(std::string_view text) {
    TableLine t;
    text = trimmed_right(text);
    size_t close = text.find("*#");
    std::string_view button = close == std::string_view::npos ? text : text.substr(0, close);
    std::string_view rest = close == std::string_view::npos ? std::string_view() : text.substr(close + 2);
    size_t indirect = rest.find("(indirect");
    if (indirect != std::string_view::npos) rest = rest.substr(0, indirect);
    std::string_view p = trimmed_front(trimmed_right(button));
    if (!p.empty() && p.front() == '*' && p.back() != ')') {
      t.name = p;  // a call through a pointer: the text is its name
    } else {
      // A name of a definition may begin with "*" too (a pointer declared
      // with its parameters); its module stands in the last parentheses.
      size_t open = !p.empty() && p.front() == '*' ? p.rfind('(') : p.find('(');
      t.name = first_word_of(open == std::string_view::npos ? p : p.substr(0, open));
      if (open != std::string_view::npos) {
        std::string_view module = p.substr(open + 1);
        if (!module.empty() && module.back() == ')') module.remove_suffix(1);
        t.module = trimmed_front(trimmed_right(module));
        t.has_module = !t.module.empty();
      }
    }
    for (size_t i = 0; i < rest.size() && t.word_count < TableLine::kMostWords;) {
      while (i < rest.size() && Mis_white(static_cast<unsigned char>(rest[i]))) ++i;
      size_t start = i;
      while (i < rest.size() && !Mis_white(static_cast<unsigned char>(rest[i]))) ++i;
      if (i > start) t.words[t.word_count++] = rest.substr(start, i - start);
    }
    return t;
  }

  static bool is_number(std::string_view w) {
    if (w.empty()) return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i == w.size()) return false;
    for (; i < w.size(); ++i)
      if (w[i] < '0' || w[i] > '9') return false;
    return true;
  }
  /// The number a word of is_number's form gives, as atol would read it.
  static long number(std::string_view w) {
    if (!w.empty() && w[0] == '+') w.remove_prefix(1);
    long n = 0;
    std::from_chars(w.data(), w.data() + w.size(), n);
    return n;
  }

  /// How many items of "name module n c n n n n" (c any word) the line holds.
  static int count_items(const TableLine& t, const char* kinds) {
    if (t.name.empty()) return 0;
    int count = 1;
    size_t w = 0;
    if (t.has_module) {
      ++count;
    } else if (w < t.word_count) {
      ++count;  // the next word stands where the module would
      ++w;
    } else {
      return count;
    }
    for (const char* k = kinds; *k != '\0' && w < t.word_count; ++k, ++w) {
      if (*k == 'd' && !is_number(t.words[w])) break;
      ++count;
    }
    return count;
  }

  /// A line of a table of functions, kept until the table is read: its
  /// text after the button's "#*", and what reading it gave.
  struct FunctionRow {
    size_t text_at = 0;
    size_t length = 0;
    int items = 0;
    bool has_module = false;
    std::string_view name;
    std::string_view module;
    ModuleRecord* home = nullptr;
    int32_t line = 0;
    int32_t nline = 0;
    int32_t filepos = 0;
    /// Of the name the record takes (see new_function).
    uint64_t hash = 0;
  };

  /// The lines of a table of functions are read apart, some thousands at a
  /// time, on helper threads, and then taken into records in their order on
  /// this one: the records, their counted memory and the messages come as
  /// they would line by line.
  void add_function(std::string_view text) {
    FunctionRow& row = function_rows_.emplace_back();
    row.text_at = function_row_texts_.size();
    row.length = text.size();
    function_row_texts_.append(text);
    if (function_rows_.size() == kRowChunk) take_function_rows();
  }

  /// Takes the rows read so far into records; done before the reading says
  /// anything, so that what the rows say comes first.
  void take_function_rows() {
    if (function_rows_.empty()) return;
    if (!table_workers_) table_workers_.emplace(kRowHelpers);
    table_workers_->for_each_piece(function_rows_.size(), kRowPiece, [this](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) read_function_row(&function_rows_[i]);
    });
    for (size_t i = 0; i < function_rows_.size(); ++i) {
      // The index's slot for a row some rows on is fetched meanwhile: most
      // names are new, and each is a miss in a large table.
      if (i + kRowsWarmed < function_rows_.size()) function_index.warm(function_rows_[i + kRowsWarmed].hash, 0);
      take_function_row(function_rows_[i]);
    }
    function_rows_.clear();
    function_row_texts_.clear();
  }

  /// Reads a row as add_function's line; only looks at the modules.
  void read_function_row(FunctionRow* row) const {
    const TableLine t = split_table_line(std::string_view(function_row_texts_).substr(row->text_at, row->length));
    row->items = count_items(t, "dsdddd");
    row->has_module = t.has_module;
    row->name = t.name;
    row->module = t.module;
    if (row->items == 8) {
      row->home = module_index.first(t.module);
      row->line = static_cast<int32_t>(number(t.words[0]));
      row->nline = static_cast<int32_t>(number(t.words[4]));
      row->filepos = static_cast<int32_t>(number(t.words[5]));
    }
    row->hash = name_hash(split_function_text(t.name).name);
  }

  void take_function_row(const FunctionRow& row) {
    if (row.items == 8) {
      if (row.home == nullptr) {
        const std::string module(row.module);
        Muser("missing module %s", module.c_str());
        Muser("Module %s not found for %s", module.c_str(), std::string(row.name).c_str());
      }
      // The type is read from the function's card later.
      FunctionRecord* f = new_function(row.home, row.name, row.line, false);
      f->nline = row.nline;
      f->filepos = row.filepos;
      if (row.home != nullptr) Mcons_to_sublist(f, &row.home->functions);
    } else if (row.items == 2 && !row.has_module) {
      FunctionRecord* f = new_function(nullptr, row.name, 0, false);
      f->filepos = 1;
    } else {
      Mserious("QX:Add_function %d scanned in %.700s",
               row.items, function_row_texts_.substr(row.text_at, row.length).c_str());
    }
  }

  void add_macro(std::string_view text) {
    TableLine t = split_table_line(text);
    int items = t.has_module ? count_items(t, "dddd") : 0;
    if (items != 6) {
      Mserious("QX:Add_function %d scanned", items);
      return;
    }
    FunctionRecord* m = make_record<FunctionRecord>();
    m->name = Mcopyof(std::string(t.name).c_str());
    std::string home = "=" + std::string(t.module);
    m->macro_home = Mcopyof(home.c_str());
    m->atline = static_cast<int32_t>(number(t.words[0]));
    m->module_line = 0;
    m->nline = static_cast<int32_t>(number(t.words[2]));
    m->filepos = static_cast<int32_t>(number(t.words[3]));
    macro_list = Mcons(m, macro_list);
    macro_index.add_front(m);
  }

  void read_module_cards() {
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
      if (m->lines <= 0) continue;
      Mtick(m->name[0]);
      std::string card = std::string("#") + m->name;
      if (!find_card(card)) {
        Muser("Missing %.700s", card.c_str());
        continue;
      }
      bool includes = false;
      bool constants = false;
      const size_t first_function = card_functions_.size();
      while (next() && !begins("#")) {
        if (!includes && !constants) note_card_function();
        if (begins("BEGIN") || begins("No defined")) includes = constants = false;
        if (begins("Include Files")) {
          includes = true;
        } else if (begins("Defined constants")) {
          constants = true;
          includes = false;
        } else {
          const std::string_view text = trimmed_right(line_);
          if (text.empty()) continue;
          if (includes) add_include(m, text);
          // A value keeps the blanks it ends with.
          if (constants) add_define(m, std::string(line_));
        }
      }
      module_orders_.push_back(ModuleOrder{m, first_function, card_functions_.size()});
      if (card_functions_.size() >= kRowChunk) put_modules_in_card_order();
    }
    put_modules_in_card_order();
    table_workers_.reset();
  }

  /// A line of a module card that may name one of its functions: the text
  /// between its button's "#*" and "*#", and the number after the button.
  struct CardFunction {
    size_t text_at;
    size_t length;
    int32_t line;
  };
  /// A module read, with its card's lines of functions.
  struct ModuleOrder {
    ModuleRecord* m;
    size_t first;
    size_t end;
  };

  /// Notes the line's button to a function for put_modules_in_card_order.
  void note_card_function() {
    size_t open = line_.find("#*");
    if (open == std::string::npos) return;
    size_t close = line_.find("*#", open + 2);
    if (close == std::string::npos) return;
    card_functions_.push_back(
        CardFunction{card_function_texts_.size(), close - open - 2, leading_number(line_.substr(close + 2))});
    card_function_texts_.append(line_, open + 2, close - open - 2);
  }

  /// The functions of the modules read are put in the order of their cards
  /// some thousands at a time, modules apart on helper threads: that only
  /// reads the index of functions and the records, and changes each
  /// module's own list, which nothing else reads meanwhile.
  void put_modules_in_card_order() {
    if (module_orders_.empty()) return;
    if (!table_workers_) table_workers_.emplace(kRowHelpers);
    table_workers_->for_each_piece(module_orders_.size(), kModulesOrderedApart, [this](size_t begin, size_t end) {
      std::vector<FunctionRecord*> in_card_order;
      std::unordered_set<const FunctionRecord*> taken;
      for (size_t i = begin; i < end; ++i) {
        in_card_order.clear();
        taken.clear();
        const ModuleOrder& o = module_orders_[i];
        for (size_t c = o.first; c < o.end; ++c) note_module_function(o.m, card_functions_[c], &in_card_order, &taken);
        put_in_card_order(o.m, in_card_order);
      }
    });
    module_orders_.clear();
    card_functions_.clear();
    card_function_texts_.clear();
  }

  /// The module card lists the module's functions in the order of their
  /// definitions, which the Functions card does not keep (a function called
  /// before it is defined stands earlier there).
  void note_module_function(const ModuleRecord* m, const CardFunction& c, std::vector<FunctionRecord*>* order,
                            std::unordered_set<const FunctionRecord*>* taken) const {
    TableLine t = split_table_line(std::string_view(card_function_texts_).substr(c.text_at, c.length));
    if (!t.has_module || t.module != m->name) return;
    // Functions of one name in one module (definitions under different
    // conditions) are told apart by their lines, and where even these are
    // the same, taken in the order of the Functions card: the index holds
    // them in reverse until the model is put in order.
    FunctionRecord* at_line = nullptr;
    FunctionRecord* other = nullptr;
    if (const auto* candidates = function_index.all(t.name))
      for (FunctionRecord* f : *candidates)
        if (f->home == m && taken->count(f) == 0) (f->atline == c.line ? at_line : other) = f;
    FunctionRecord* f = at_line != nullptr ? at_line : other;
    if (f == nullptr) return;
    order->push_back(f);
    taken->insert(f);
  }

  /// Puts the module's list in card order (reversed, as every list is
  /// before the model is put in order), in the cells it has.
  static void put_in_card_order(ModuleRecord* m, const std::vector<FunctionRecord*>& order) {
    if (static_cast<int32_t>(order.size()) != list_count(m->functions)) return;
    auto f = order.rbegin();
    for (ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next) c->data = *f++;
  }

  void add_include(ModuleRecord* m, std::string_view text) {
    IncludeRecord* r = make_record<IncludeRecord>();
    const std::string name(first_word_of(text));
    check_length(m, name);
    r->name = copy_of_lasting_text(name);
    r->status = text.find("Scanned") != std::string::npos     ? INCLUDED
                : text.find("Not found") != std::string::npos ? NOT_FOUND
                                                              : FOUND;
    m->includes = Mcons(r, m->includes);
  }

  void add_define(ModuleRecord* m, const std::string& text) {
    const char* p = Mtrim_front(text.c_str());
    std::string name(first_word_of(p));
    // The value is the rest of the line: a value may hold blanks.
    std::string value = Mtrim_front(p + name.size());
    check_length(m, name);
    check_length(m, std::string(first_word_of(value)));
    m->defines = Mcons(new_define_record(name, value, !value.empty() && value != "(null)"), m->defines);
  }

  void check_length(const ModuleRecord* m, const std::string& word) {
    if (word.size() > kWordLimit) Mserious("QX:String too long in %.300s,line %d", m->name, line_count_);
  }

  /// The function cards are walked on a helper thread, as they stand in the
  /// document: it reads the lines and notes what they give (texts, buttons
  /// turned into records) in order, a batch at a time, holding its messages.
  /// The main thread takes each batch's texts into the records, links them,
  /// and gives out its messages, in the order of the document.
  void read_function_cards() {
    walker_ = start_helper_thread([this] {
      MessageHold hold(&walk_messages_);
      try {
        walk_function_cards();
      } catch (const HeldFatal& fatal) {
        filling_->fatal = true;
        filling_->fatal_text = fatal.text;
      }
      hand_on_batch(true);
    });
    resolver_ = start_helper_thread([this] {
      PieceWorkers workers(kResolveHelpers);
      for (;;) {
        std::unique_ptr<Batch> batch = walked_.take();
        resolve_links(batch.get(), &workers);
        const bool last = batch->last;
        resolved_.give(std::move(batch));
        if (last) return;
      }
    });
    for (;;) {
      std::unique_ptr<Batch> batch = resolved_.take();
      take_batch_into_model(*batch);
      if (batch->last) break;
      give_back_batch(std::move(batch));
    }
    walker_.join();
    resolver_.join();
  }

  void walk_function_cards() {
    for (FunctionRecord* f = function_list; f != nullptr; f = f->next) {
      if (filling_->links.size() >= kLinkBatch) hand_on_batch(false);
      Mtick(f->name[0]);
      card_.assign("#");
      card_ += f->name;
      if (!find_card(card_)) {
        Muser("Cannot find %.700s,line %d", card_.c_str(), line_count_);
        continue;
      }
      if (f->home != nullptr && !read_type(f)) continue;
      if (f->home != nullptr && !read_arguments(f)) continue;
      if (f->home != nullptr && !read_comments(f)) continue;
      read_calls_and_callers(f);
    }
  }

  /// The batch filled so far, with the messages held meanwhile, goes on to
  /// have its buttons turned into records, and then to the main thread.
  void hand_on_batch(bool last) {
    filling_->messages.swap(walk_messages_);
    walk_messages_.clear();
    filling_->last = last;
    walked_.give(std::move(filling_));
    filling_ = spare_batch();
  }

  /// A batch the main thread is done with, emptied, or a new one: a batch
  /// keeps the room it grew to, which a new one would grow to again, into
  /// memory the system has to give it page by page.
  std::unique_ptr<Batch> spare_batch() {
    {
      std::lock_guard<std::mutex> lock(spare_mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<Batch> b = std::move(spare_.back());
        spare_.pop_back();
        return b;
      }
    }
    return std::make_unique<Batch>();
  }
  void give_back_batch(std::unique_ptr<Batch> b) {
    b->links.clear();
    b->given.clear();
    b->messages.clear();
    b->texts.clear();
    b->fatal = false;
    b->fatal_text.clear();
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (spare_.size() < kMostSpareBatches) spare_.push_back(std::move(b));
  }

  /// Turns the batch's buttons into records, on a thread between the walk
  /// and the main thread, with helpers of its own: the lookups only read
  /// names, homes and lines, which neither of them changes.
  static void resolve_links(Batch* b, PieceWorkers* workers) {
    workers->for_each_piece(b->links.size(), kLinkPiece, [b](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        Link& link = b->links[i];
        read_button(&link, b->texts.data() + link.text_at);
        link.found = find_with_fullname(b->texts.c_str() + link.text_at, link.line, link.macro, &link.fault);
      }
    });
  }

  /// The text after the line's first ":", trimmed at both ends.
  std::string after_colon() const {
    size_t colon = line_.find(':');
    std::string text = colon == std::string::npos ? std::string() : std::string(line_.substr(colon + 1));
    trim_right(&text);
    return Mtrim_front(text.c_str());
  }

  // Each reader returns false when it met the next card (that line stays in
  // the buffer for the next search).
  bool read_type(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Function type for %s", f->name);
        give_text('T', f, "");
        return false;
      }
      if (holds("Function type")) {
        give_text('T', f, after_colon());
        return true;
      }
    }
    return false;
  }

  bool read_arguments(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Arguments for %s", f->name);
        give_text('P', f, "");
        return false;
      }
      if (holds("No arguments")) {
        give_text('P', f, "");
        return true;
      }
      if (holds("Arguments")) {
        // The list as it stands, blanks at its end included (a list cut at
        // its length limit may end in one); a long list goes on over lines
        // of its own, indented.
        size_t colon = line_.find(':');
        std::string parms(trimmed_front(line_.substr(colon + 1)));
        while (next()) {
          if (line_.compare(0, sizeof kArgumentsIndent - 1, kArgumentsIndent) != 0) {
            hold();
            break;
          }
          parms += '\n';
          parms += line_;
        }
        give_text('P', f, parms);
        return true;
      }
    }
    return false;
  }

  bool read_comments(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Comments for %s", f->name);
        return false;
      }
      if (holds("Has no documentation") || holds("Not applicable")) {
        next();  // the blank room line
        return true;
      }
      if (holds("Comments")) {
        std::string text;
        // The comment ends at the card's own calls line: a comment line
        // may hold the word "CALLS" as any other.
        while (next() && !begins("#") && !is_calls_line(line_)) {
          text += comment_line_from_card(line_);
          text += '\n';
        }
        const std::string collected = text;
        while (!text.empty() && Mis_white(static_cast<unsigned char>(text.back()))) text.pop_back();
        // A comment cut at its length limit ends with a line "..." and a
        // line break, which stands as an empty line before the calls line.
        if ((text == "..." || ends_with(text, "\n...")) && collected.size() > text.size() + 1 &&
            collected[text.size()] == '\n')
          text += '\n';
        if (text.size() > kCommentLimit) text.resize(kCommentLimit);
        if (!text.empty()) give_text('C', f, text);
        return !begins("#");
      }
    }
    return false;
  }

  void read_calls_and_callers(FunctionRecord* f) {
    bool calls_seen = false;
    for (;;) {
      if (holds("Makes no calls")) {
        calls_seen = true;
      } else if (holds("CALLS")) {
        calls_seen = true;
        read_links(f, false);
      } else if (holds("Not defined")) {
        calls_seen = true;
      }
      if (holds("Is not called")) {
        if (!calls_seen) Muser("Failed to find calls for %s", f->name);
        return;
      }
      if (holds("CALLED BY")) {
        if (!calls_seen) Muser("Could not find calls for %s", f->name);
        read_links(f, true);
        return;
      }
      if (!next()) {
        MDUMP("EOF in function %s", f->name);
        return;
      }
      if (begins("#") || begins("BEGIN")) {
        Muser("Trouble with calls and called by for %s", f->name);
        return;
      }
    }
  }

  /// Buttons on the lines that follow, noted for the function's calls or
  /// callers in card order; resolve_links turns them into records.
  void read_links(FunctionRecord* f, bool callers) {
    while (next() && !begins("#") && !begins("BEGIN")) {
      size_t open = line_.find("#*");
      if (open == std::string::npos) break;
      // The rest of the line after "#*" is read by the helper that turns
      // the buttons into records (see read_button).
      Link link;
      link.held = walk_messages_.size();
      link.owner = f;
      link.callers = callers;
      link.text_at = filling_->texts.size();
      filling_->texts.append(line_, open + 2, std::string::npos);
      filling_->texts.push_back('\0');
      filling_->links.push_back(link);
    }
  }

  /// A text of the card for the record: 'T' its type, 'P' its arguments,
  /// 'C' its comments; taken into the record in its place.
  void give_text(char kind, FunctionRecord* f, std::string_view text) {
    // The length of the text as a string, measured while the line is at
    // hand (a document with a zero byte is refused before it is read).
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    filling_->given.push_back(
        GivenText{filling_->links.size(), walk_messages_.size(), kind, f, filling_->texts.size(), text.size()});
    filling_->texts.append(text);
    filling_->texts.push_back('\0');
  }

  /// Links the batch's buttons that were turned into records, takes its
  /// texts into the records and gives out its messages, in the order of the
  /// document.
  void take_batch_into_model(const Batch& b) {
    size_t given_out = 0;
    size_t next_text = 0;
    // The messages up to `held`, and the texts for records given before the
    // button `link`, each in its place among them.
    auto up_to = [&](size_t link, size_t held) {
      for (; next_text < b.given.size() && b.given[next_text].before_link <= link; ++next_text) {
        const GivenText& t = b.given[next_text];
        give_out(b.messages, given_out, t.held);
        given_out = std::max(given_out, t.held);
        char* copy = Mcopyof(std::string_view(b.texts).substr(t.text_at, t.length));
        if (t.kind == 'T') {
          t.f->type = copy;
        } else if (t.kind == 'P') {
          t.f->parms = copy;
        } else {
          t.f->comments = copy;
          t.f->had_comment = true;
        }
      }
      give_out(b.messages, given_out, held);
      given_out = std::max(given_out, held);
    };
    ListCell<FunctionRecord>** tail = nullptr;
    for (size_t i = 0; i < b.links.size(); ++i) {
      const Link& link = b.links[i];
      up_to(i, link.held);
      if (i == 0 || link.owner != b.links[i - 1].owner || link.callers != b.links[i - 1].callers)
        tail = last_cell_address(link.callers ? &link.owner->called_by : &link.owner->calls);
      report_fullname_fault(b.texts.c_str() + link.text_at, link.fault);
      if (link.found == nullptr) continue;
      Mcons_to_sublist(link.found, tail);
      tail = &(*tail)->next;
    }
    up_to(b.links.size(), b.messages.size());
    if (b.fatal) Mfatal("%s", b.fatal_text.c_str());
  }

  static ListCell<FunctionRecord>** last_cell_address(ListCell<FunctionRecord>** list) {
    while (*list != nullptr) list = &(*list)->next;
    return list;
  }

  static bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
  }
  static void trim_right(std::string* s) {
    while (!s->empty() && Mis_white(static_cast<unsigned char>(s->back()))) s->pop_back();
  }
  /// The number the text begins with, as atoi reads it.
  static int32_t leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (value > (LONG_MAX - (text[i] - '0')) / 10) {
        value = negative ? LONG_MIN : LONG_MAX;
        return static_cast<int32_t>(value);
      }
      value = value * 10 + (text[i] - '0');
    }
    return static_cast<int32_t>(negative ? -value : value);
  }


  /// The button's text, up to its "*#" less the blanks before it, is left at
  /// `rest` (the line after the button's "#*"), with what follows the
  /// button: the line of a caller's definition, which tells apart functions
  /// of one name in one module, and whether a call is one of a macro (then a
  /// function of the same name in the same file is not the one called).
  static void read_button(Link* link, char* rest) {
    const std::string_view r(rest);
    const size_t close = r.find("*#");
    size_t end = close == std::string_view::npos ? r.size() : close;
    while (end > 0 && Mis_white(static_cast<unsigned char>(r[end - 1]))) --end;
    if (link->callers && close != std::string_view::npos) {
      size_t at = r.find("(line", close + 2);
      if (at != std::string_view::npos) link->line = std::atoi(rest + at + 5);
    }
    if (!link->callers && close != std::string_view::npos)
      link->macro = r.find("Macro", close + 2) != std::string_view::npos;
    rest[end] = '\0';
  }

  const char* name_;
  FILE* in_ = nullptr;
  std::optional<LinesAhead> ahead_;
  // The line where the lines ahead hold it, without its line break: valid
  // until the next line is taken, and then not held.
  std::string_view line_;
  std::string card_;  // the head of the function card looked for
  bool held_ = false;
  bool at_end_ = false;
  // The walk runs on walker_ and fills filling_, holding its messages in
  // walk_messages_; the batches it has filled wait for the resolver, then
  // for the main thread.
  std::unique_ptr<Batch> filling_ = std::make_unique<Batch>();
  std::mutex spare_mutex_;
  std::vector<std::unique_ptr<Batch>> spare_;
  HeldMessages walk_messages_;
  std::thread walker_;
  std::thread resolver_;
  HandOn<Batch> walked_{kMostBatchesWaiting};
  HandOn<Batch> resolved_{kMostBatchesWaiting};
  // The lines of a table of functions read but not yet taken into records.
  std::vector<FunctionRow> function_rows_;
  // The helpers that read the rows and put the modules in card order.
  std::optional<PieceWorkers> table_workers_;
  std::string function_row_texts_;
  // The modules' lines of functions, noted while their cards are read.
  std::vector<CardFunction> card_functions_;
  std::string card_function_texts_;
  std::vector<ModuleOrder> module_orders_;
  int line_count_ = 0;
  bool has_functions_ = true;
  bool has_undefined_ = true;
};

}  // namespace

void load_stuff(const char* documentation_file) { Loader(documentation_file).run(); }

}  // namespace qx
