// The in-place rewriter of the documentation file: an edited function's
// comment into its card's comment room, and the numbers after the buttons of
// the tables and module cards, each field rewritten within its own width.
#include "documentation/rewriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "documentation/card_lines.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/card_lookup.h"

namespace qx {

namespace {

constexpr size_t kLabelLength = 35;
constexpr const char kCommentsLine[] = " Comments:";
constexpr const char kNoDocumentation[] = " Has no documentation yet";

int32_t buffer_limit = 0;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_blank_text(std::string_view text) {
  return text.find_first_not_of(" \n") == std::string_view::npos;
}

/// The labels less their trailing blanks.
constexpr const char* kLabelWords[] = {"Comments inserted:", "Comments inserted(beg):", "Comments deleted",
                                       "Comments (beg. only)"};

/// A marker line an earlier revision wrote: a label, or a label cut to the
/// length of the analysis' marker line.
bool is_label_line(std::string_view line) {
  for (const char* label : kLabelWords)
    if (starts_with(line, label) || (line.size() >= 9 && starts_with(label, line))) return true;
  return false;
}

/// A line that begins the comment room: the analysis' marker lines, or a
/// label an earlier revision wrote.
bool is_comment_marker(std::string_view line) {
  return starts_with(line, kCommentsLine) || starts_with(line, kNoDocumentation) || is_label_line(line);
}

/// Reads one line without its line break; false at the end of the file.
bool read_line(FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

/// Opens the documentation file of the run for rewriting in place.
FILE* open_for_update(const std::string& name) {
  if (!Mfile_exists(name.c_str())) Mfatal("QX:%s has disappeared", name.c_str());
  if (access(name.c_str(), R_OK | W_OK) != 0) Mfatal("%s could not be opened for update", name.c_str());
  return open_update_file(name.c_str());
}

bool write_at(FILE* out, int64_t offset, std::string_view text) {
  return std::fseek(out, offset, SEEK_SET) == 0 && std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

void finish_update(FILE* out, const std::string& name, bool ok) {
  if (std::fflush(out) != 0) ok = false;
  if (finish_output_file(out) != 0) ok = false;
  if (!ok) Mserious("The documentation file %s could not be brought up to date: %s", name.c_str(), std::strerror(errno));
}

/// Where a card's comment room lies.
struct CommentRoom {
  int64_t marker = -1;  // the marker line's start
  int32_t marker_length = 0;
  bool earlier_label = false;
  int64_t entry = -1;   // the start of the line after it
  int64_t calls = -1;   // the calls line's start
  std::string last_line;
};

CommentRoom find_comment_room(FILE* doc) {
  CommentRoom room;
  std::string line;
  bool in_card = false;
  for (;;) {
    int64_t start = std::ftell(doc);
    if (!read_line(doc, &line)) break;
    room.last_line = line;
    if (!in_card) {
      in_card = !line.empty() && line[0] == '#';
      continue;
    }
    if (starts_with(line, "BEGIN KEYS") || (!line.empty() && line[0] == '#')) break;
    if (room.marker < 0) {
      if (is_comment_marker(line)) {
        room.marker = start;
        room.marker_length = static_cast<int32_t>(line.size());
        room.earlier_label = is_label_line(line);
        room.entry = start + static_cast<int64_t>(line.size()) + 1;
      }
    } else if (is_calls_line(line)) {
      room.calls = start;
      break;
    }
  }
  return room;
}

/// The marker line: the label, padded with blanks to the line's length.
std::string marker_text(const char* label, int32_t length) {
  std::string text = label;
  if (static_cast<int32_t>(text.size()) < length) text.resize(static_cast<size_t>(length), ' ');
  return text;
}

}  // namespace

void set_rewrite_buffer_limit(int32_t bytes) { buffer_limit = bytes; }

ReducedComment reduced_comment(std::string_view text, int32_t room) {
  ReducedComment r;
  r.text.assign(text);
  if (room < 0) room = 0;
  if (static_cast<int64_t>(r.text.size()) <= room) {
    r.text.append(34, ' ');
    while (static_cast<int64_t>(r.text.size()) < room) {
      r.text += '\n';
      r.text.append(48, ' ');
    }
  } else {
    r.reduced = true;
  }
  r.text.resize(static_cast<size_t>(room));
  return r;
}

void revise_HTfunction_card(FunctionRecord* f, const char* card_name, const char* new_comment) {
  std::string text = comment_on_card(new_comment != nullptr ? new_comment : "");
  const bool had = has_comments(f);
  if (!had && text.empty()) return;
  const std::string& name = documentation_file_name;
  FILE* doc = open_for_update(name);
  if (!position_file(doc, card_name)) {
    finish_output_file(doc);
    Mserious("Failed to find %s in HTfile", card_name);
    return;
  }
  CommentRoom room = find_comment_room(doc);
  if (room.marker < 0 || room.calls < 0) {
    MDUMP("%s", room.last_line.c_str());
    finish_output_file(doc);
    Mserious(room.marker < 0 ? "QX:Missing comment marker in HT" : "QX:Missing calls marker in HT");
    return;
  }
  // A marker line shorter than a label (the analysis' " Comments:") gets
  // the label on a line of its own, the room giving up the bytes; where the
  // room cannot, the label is cut to the line.
  auto room_for = [&room](bool label_line) {
    int64_t entry = label_line ? room.marker + static_cast<int64_t>(kLabelLength) + 1 : room.entry;
    return static_cast<int32_t>(room.calls - entry - 1);
  };
  const bool short_marker = room.marker_length < static_cast<int32_t>(kLabelLength);
  auto choose = [&](bool label_line, ReducedComment* r) -> const char* {
    *r = reduced_comment(text, room_for(label_line));
    if (!had) return r->reduced ? kLabelInsertedCut : kLabelInserted;
    if (is_blank_text(r->text)) return kLabelDeleted;
    return r->reduced ? kLabelCut : nullptr;
  };
  ReducedComment r;
  const char* label = choose(false, &r);
  bool label_line = false;
  if (label != nullptr && short_marker && room_for(true) >= 0) {
    label_line = true;
    label = choose(true, &r);
  }
  std::string marker;
  if (label != nullptr) {
    marker = label_line ? std::string(label) + "\n" : marker_text(label, room.marker_length).substr(0, static_cast<size_t>(room.marker_length));
  } else if (room.earlier_label) {
    // A label of an earlier revision no longer holds.
    marker = marker_text(kCommentsLine, room.marker_length).substr(0, static_cast<size_t>(room.marker_length));
  }
  int64_t entry = label_line ? room.marker + static_cast<int64_t>(kLabelLength) + 1 : room.entry;
  bool ok = (marker.empty() || write_at(doc, room.marker, marker)) && write_at(doc, entry, r.text);
  finish_update(doc, name, ok);
  if (f->comments != nullptr && f->comments != kCommentsIgnored) Mfree_copy(f->comments);
  f->comments = nullptr;
  f->had_comment = !is_blank_text(r.text);
}

namespace {

/// One number or letter after a button, and the characters it may take:
/// from the end of the one before it to its own end.
struct Field {
  size_t span_begin;
  size_t begin;
  size_t end;
};

enum class Occurrence { kTable, kModuleCard };

struct Layout {
  size_t fields;
  const char* problem;  // the message when the fields cannot be read
};

Layout layout_of(bool macro, Occurrence where) {
  if (macro) return where == Occurrence::kTable ? Layout{4, "Problem scanning(macroA)-10 %.60s"} : Layout{2, "Problem scanning(macroB)-10 %.60s"};
  return where == Occurrence::kTable ? Layout{6, "Problem scanning(funA)-10 %.60s"} : Layout{4, "Problem scanning(funB)-10 %.60s"};
}

bool read_number(std::string_view text, long* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

/// Where a table card lies in the file: from its head to the next card.
struct TableSpan {
  int64_t begin;
  int64_t end;
};

/// The table rewrite over the region, a buffer at a time.
class TableRewrite {
 public:
  TableRewrite(FILE* doc, int64_t start, int64_t end, std::vector<TableSpan> tables, char* buffer,
               int32_t buffer_size)
      : doc_(doc), start_(start), end_(end), size_(buffer_size), buffer_(buffer), tables_(std::move(tables)) {
    auto index = [this](FunctionRecord* list, bool macro) {
      for (FunctionRecord* f = list; f != nullptr; f = f->next) {
        if (f->mark > 0) continue;
        const std::string& q = qualified_name(f);
        marked_[q].push_back(Marked{f, macro});
        lengths_.push_back(q.size());
      }
    };
    index(function_list, false);
    index(macro_list, true);
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
  }

  /// False when the walk ended early (the message is given).
  bool run() {
    if (marked_.empty()) return true;
    int64_t at = start_;
    for (;;) {
      int64_t want = std::min<int64_t>(size_, end_ + 1 - at);
      if (std::fseek(doc_, at, SEEK_SET) != 0) return failed_read();
      size_t got = std::fread(buffer_, 1, static_cast<size_t>(want), doc_);
      if (std::ferror(doc_)) return failed_read();
      const bool last = at + static_cast<int64_t>(got) >= end_ + 1 || static_cast<int64_t>(got) < want;
      chunk_ = std::string_view(buffer_, got);
      chunk_at_ = at;
      changed_ = false;
      size_t resume = 0;
      if (!scan(last, &resume)) return false;
      if (changed_ && !write_at(doc_, at, chunk_)) return failed_read();
      if (last) return true;
      if (resume == 0) {
        Mserious("QX:A line of the documentation file is longer than %d bytes;HT file not updated",
                 static_cast<int>(size_));
        return false;
      }
      at += static_cast<int64_t>(resume);
    }
  }

 private:
  struct Marked {
    FunctionRecord* f;
    bool macro;
  };

  bool failed_read() {
    Mserious("The documentation file could not be read for update: %s", std::strerror(errno));
    return false;
  }

  /// Handles every whole button line of the chunk; *resume is where the
  /// next chunk starts (the first line not whole in this one).
  bool scan(bool last, size_t* resume) {
    size_t from = 0;
    for (;;) {
      size_t p = chunk_.find("#*", from);
      if (p == std::string_view::npos) {
        *resume = chunk_.empty() ? 0 : chunk_.size() - 1;  // a "#" at the end may begin a button
        return true;
      }
      size_t line_end = chunk_.find('\n', p);
      if (line_end == std::string_view::npos) {
        if (!last) {
          *resume = p;
          return true;
        }
        line_end = chunk_.size();
      }
      size_t q = chunk_.substr(0, line_end).find("*#", p + 2);
      if (q == std::string_view::npos) {
        if (Marked* m = damaged_button(p + 2, line_end)) {
          Mserious("QX:Missing *# after #*%s;HT file not updated", qualified_name(m->f).c_str());
          return false;
        }
        from = p + 2;
        continue;
      }
      if (!handle(p, q, line_end)) return false;
      from = q + 2;
    }
  }

  /// The marked record whose name a button without its closing "*#" begins with.
  Marked* damaged_button(size_t name_at, size_t line_end) {
    for (size_t n : lengths_) {
      if (name_at + n > line_end) break;
      auto it = marked_.find(std::string(chunk_.substr(name_at, n)));
      if (it != marked_.end()) return &it->second.front();
    }
    return nullptr;
  }

  bool in_table(int64_t offset) const {
    for (const TableSpan& t : tables_)
      if (offset >= t.begin && offset < t.end) return true;
    return false;
  }

  bool handle(size_t p, size_t q, size_t line_end) {
    auto it = marked_.find(std::string(chunk_.substr(p + 2, q - p - 2)));
    if (it == marked_.end()) return true;
    // Records of one name (functions of one name in one module, each in a
    // branch of a conditional) stand in the same order in the tables and on
    // the module card: a table line takes the first not yet met in a table,
    // a module card line the first met in a table only.
    const Occurrence where = in_table(chunk_at_ + static_cast<int64_t>(p)) ? Occurrence::kTable : Occurrence::kModuleCard;
    const int wanted_mark = where == Occurrence::kTable ? 0 : -1;
    Marked* m = nullptr;
    for (Marked& candidate : it->second)
      if (candidate.f->mark == wanted_mark) {
        m = &candidate;
        break;
      }
    if (m == nullptr) return true;
    FunctionRecord* f = m->f;
    f->mark = where == Occurrence::kTable ? -1 : 1;
    Layout layout = layout_of(m->macro, where);
    std::vector<Field> fields;
    for (size_t i = q + 2; i < line_end && fields.size() < layout.fields;) {
      size_t span = i;
      while (i < line_end && chunk_[i] == ' ') ++i;
      if (i >= line_end) break;
      size_t begin = i;
      while (i < line_end && chunk_[i] != ' ') ++i;
      fields.push_back(Field{span, begin, i});
    }
    std::vector<std::string> read;
    for (const Field& fl : fields) read.emplace_back(chunk_.substr(fl.begin, fl.end - fl.begin));
    long number = 0;
    bool readable = fields.size() == layout.fields;
    for (size_t k = 0; readable && k < read.size(); ++k)
      if (!(!m->macro && k == 1) && !read_number(read[k], &number)) readable = false;
    if (!readable) {
      size_t from = q >= 10 ? q - 10 : 0;
      Mserious(layout.problem, std::string(chunk_.substr(from, std::min<size_t>(60, chunk_.size() - from))).c_str());
      return false;
    }
    std::vector<std::string> values;
    const std::string yes_no = has_comments(f) ? "Y" : "N";
    if (m->macro) {
      values = {std::to_string(f->atline), read[1]};
      if (where == Occurrence::kTable) {
        values.push_back(std::to_string(f->nline));
        values.push_back(std::to_string(f->filepos));
      }
    } else {
      values = {std::to_string(f->atline), yes_no, read[2], read[3]};
      if (where == Occurrence::kTable) {
        values.push_back(std::to_string(f->nline));
        values.push_back(std::to_string(f->filepos));
      }
    }
    std::string line(chunk_.substr(q + 2, fields.back().end - q - 2));
    for (size_t k = 0; k < fields.size(); ++k) {
      size_t width = fields[k].end - fields[k].span_begin;
      if (values[k].size() > width) {
        Mserious("The new numbers of %s no longer fit its line in the documentation file; that line is left as it was",
                 f->name);
        return true;
      }
      std::string shown = std::string(width - values[k].size(), ' ') + values[k];
      line.replace(fields[k].span_begin - q - 2, width, shown);
    }
    std::memcpy(buffer_ + q + 2, line.data(), line.size());
    changed_ = true;
    return true;
  }

  FILE* doc_;
  int64_t start_;
  int64_t end_;
  int32_t size_;
  char* buffer_;
  std::vector<TableSpan> tables_;
  std::string_view chunk_;
  int64_t chunk_at_ = 0;
  bool changed_ = false;
  std::unordered_map<std::string, std::vector<Marked>> marked_;
  std::vector<size_t> lengths_;
};

}  // namespace

void rewriteht() {
  Mdisplay_progress("Rewriting documentation file");
  const CardPosition* functions = nullptr;
  const CardPosition* macros = nullptr;
  for (const CardPosition* e = ffilepos; e != nullptr; e = e->next) {
    if (functions == nullptr && std::strcmp(e->name, "Functions") == 0) functions = e;
    if (macros == nullptr && std::strcmp(e->name, "Macros") == 0) macros = e;
  }
  if (function_list != nullptr && functions == nullptr) {
    Muser("Missing pos. for Functions,HT not updated");
    return;
  }
  if (macro_list != nullptr && macros == nullptr) {
    Muser("Missing pos. for Macros,HT not updated");
    return;
  }
  if (functions == nullptr && macros == nullptr) {
    Muser("HT not updated(a)");
    return;
  }
  auto is_last = [](const CardPosition* card) {
    for (const CardPosition* e = ffilepos; e != nullptr; e = e->next)
      if (e->offset > card->offset) return false;
    return true;
  };
  if (functions != nullptr && is_last(functions)) {
    Muser("HT not updated(b)");
    return;
  }
  if (macros != nullptr && is_last(macros)) {
    Muser("HT not updated(c)");
    return;
  }
  // From the Functions table over the Macros table and the module cards, up
  // to the first card of another kind.
  const int64_t start = functions != nullptr ? functions->offset : macros->offset;
  int64_t end = -1;
  for (const CardPosition* e = ffilepos; e != nullptr; e = e->next) {
    if (e->offset <= start) continue;
    bool table_or_module = std::strcmp(e->name, "Functions") == 0 || std::strcmp(e->name, "Macros") == 0 ||
                           module_index.first(e->name) != nullptr;
    if (!table_or_module && (end < 0 || e->offset < end)) end = e->offset;
  }
  const std::string& name = documentation_file_name;
  FILE* doc = open_for_update(name);
  if (end < 0) {
    std::fseek(doc, 0, SEEK_END);
    end = std::ftell(doc);
  }
  std::vector<TableSpan> tables;
  for (const CardPosition* table : {functions, macros}) {
    if (table == nullptr) continue;
    int64_t next = end + 1;
    for (const CardPosition* e = ffilepos; e != nullptr; e = e->next)
      if (e->offset > table->offset && e->offset < next) next = e->offset;
    tables.push_back(TableSpan{table->offset, next});
  }
  int64_t want = end - start + 1;
  int32_t most = static_cast<int32_t>(std::min<int64_t>(want, 30000));
  if (buffer_limit > 0) most = std::min(most, buffer_limit);
  int32_t size = Mlargest_memory_block(most, 5000, 1000);
  if (size <= 0) {
    Muser("Doc. file not updated.Some functions may not be found on \"kelpix -r\"");
    finish_output_file(doc);
    return;
  }
  char* buffer = static_cast<char*>(TAValloc(size + 1));
  TableRewrite(doc, start, end, std::move(tables), buffer, size).run();
  Mfree(buffer, size + 1);
  finish_update(doc, name, true);
}

}  // namespace qx
