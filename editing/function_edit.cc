// One edit of a function or macro, from F5 on its card to the source file
// replaced and the documentation file revised. Positions and lengths are
// true stored bytes: a module with CR LF line ends is edited as one with LF,
// and every line the user left as it was is saved byte for byte.
#include "editing/function_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "analyser/run_settings.h"
#include "documentation/comments.h"
#include "documentation/rewriter.h"
#include "documentation/writer.h"
#include "editing/module_replace.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {

/// What an edit keeps back of the free heap, and the message when that is
/// all there is.
constexpr int64_t kEditReserve = 2000;
constexpr const char kNoMemoryToLoad[] = "Sorry, there is no memory to load edit data";

/// The longest source line an edit takes, line end not counted.
constexpr int32_t kLongestSourceLine = 298;
constexpr int32_t kEditWidth = 80;
constexpr int kEditRow = 6;

/// The state of the edit under way (one at a time).
struct EditState {
  EditorBuffer* under_way = nullptr;
  int window = 0;
  std::string card_name;
  std::string file_name;
  std::string text_file;
  /// Just after the last line loaded.
  int64_t end_position = 0;
  int32_t nline_at_start = 0;
  EditIncrease increase;
  /// The line end the module uses, for lines the edit made.
  std::string line_end = "\n";
  /// The last line loaded ends the file without a line end.
  bool ends_unterminated = false;
  /// The module as it was when loaded, to see that nothing else changed it.
  struct stat loaded {};
};
EditState edit;

/// The files backed up in this run, and which file each backup name holds.
std::unordered_set<std::string> backed_up;
std::unordered_map<std::string, std::string> backup_of;

bool has_home(const FunctionRecord* f) { return f->home != nullptr || f->macro_home != nullptr; }
bool is_macro(const FunctionRecord* f) { return f->macro_home != nullptr; }

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ino == b.st_ino;
}

/// Reads a line's bytes as stored, its line end included; false at the end.
bool read_stored_line(FILE* in, std::string* bytes) {
  bytes->clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    bytes->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !bytes->empty();
}

/// The bytes of a line without its line end, and the line end.
std::string_view body_of(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return bytes;
}
std::string_view line_end_of(std::string_view bytes) { return bytes.substr(body_of(bytes).size()); }

bool is_library_file(const std::string& name) {
  const char* include = std::getenv("QXCINCLUDE");
  if (include == nullptr || *include == '\0') return false;
  std::string prefix = include;
  if (prefix.back() != '/') prefix += '/';
  return name.compare(0, prefix.size(), prefix) == 0;
}

/// Whether the name stands in the text as a word of its own.
bool holds_word(const std::string& text, const char* name) {
  size_t n = std::strlen(name);
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    bool starts = at == 0 || !word_char(text[at - 1]);
    bool ends = at + n >= text.size() || !word_char(text[at + n]);
    if (starts && ends) return true;
  }
  return false;
}

/// The text saved for one line of the buffer: a line the user left as it
/// was keeps its stored bytes; a changed line keeps the indentation it had
/// in the file (tabs included) when its leading blanks are as they showed,
/// and is otherwise written as shown.
std::string saved_line(const EditorBuffer* b, const EditorLine* line, bool last) {
  std::string_view text(line->text, static_cast<size_t>(line->length));
  std::string out;
  std::string_view end = edit.line_end;
  if (line->original != nullptr) {
    std::string_view stored(line->original, static_cast<size_t>(line->original_length));
    std::string_view body = body_of(stored);
    if (!line_end_of(stored).empty()) end = line_end_of(stored);
    std::string shown(static_cast<size_t>(shown_length_of(stored.data(), static_cast<int32_t>(stored.size()))), ' ');
    int32_t n = 0;
    shown_text_of(stored.data(), static_cast<int32_t>(stored.size()), shown.data(), static_cast<int32_t>(shown.size()),
                  &n);
    shown.resize(static_cast<size_t>(n));
    if (text == shown) {
      out.assign(body);
    } else {
      size_t indent = body.find_first_not_of(" \t");
      if (indent == std::string_view::npos) indent = body.size();
      int32_t shown_indent = 0;
      for (size_t i = 0; i < indent; ++i) shown_indent = body[i] == '\t' ? (shown_indent / 8 + 1) * 8 : shown_indent + 1;
      // The blanks of a line that holds nothing else are not seen.
      if (indent == body.size()) shown_indent = 0;
      size_t blanks = text.find_first_not_of(' ');
      if (blanks == std::string_view::npos) blanks = text.size();
      if (shown_indent > 0 && static_cast<int32_t>(blanks) == shown_indent) {
        out.assign(body.substr(0, indent));
        out.append(text.substr(blanks));
      } else {
        out.assign(text);
      }
    }
  } else {
    out.assign(text);
  }
  (void)b;
  if (!(last && edit.ends_unterminated)) out.append(end);
  return out;
}

void release_buffer(EditorBuffer* b) {
  free_editor_buffer(b);
  free_record(b);
}

/// Gives the record back its count of lines when its edit is not put in place.
void edit_not_put_in_place(FunctionRecord* f) { f->nline = edit.nline_at_start; }

}  // namespace


void reset_function_edit() {
  edit = EditState{};
  backed_up.clear();
  backup_of.clear();
}

EditIncrease last_edit_increase() { return edit.increase; }

std::string function_file_name(const FunctionRecord* f) {
  return std::string(f->name, std::min<size_t>(std::strlen(f->name), 8)) + ".QXT";
}

std::string backup_name_of(const std::string& file_name) {
  size_t slash = file_name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = file_name.find('.', base);
  return (dot == std::string::npos ? file_name : file_name.substr(0, dot)) + ".QXB";
}

bool needs_adjusting_for(const FunctionRecord* f, const FunctionRecord* edited) {
  if (!has_home(f)) return false;
  return std::strcmp(filename_of_module(f), filename_of_module(edited)) == 0 && edited->atline < f->atline;
}

EditorBuffer* buffer_for_function(FunctionRecord* f) {
  if (free_heap() < sizeof(EditorBuffer) + 2000) {
    Muser("Insuff. core for edit");
    return nullptr;
  }
  EditorBuffer* b = make_record<EditorBuffer>();
  b->width = kEditWidth;
  b->function = f;
  b->save = save_function;
  b->loaded_bytes = 0;
  b->lines_as_loaded = f->nline;
  return b;
}

int32_t load_function(EditorBuffer* b, FunctionRecord* f) {
  const std::string& file = edit.file_name;
  int32_t width = kEditWidth;
  int64_t longest_stored = 0;
  // The module's file takes a record of the registry; what the edit keeps
  // back must remain after it.
  if (free_heap() < static_cast<uint32_t>(registered_file_record_size()) + kEditReserve) {
    Muser(kNoMemoryToLoad);
    return 0;
  }
  FILE* in = open_read_file(file.c_str());
  std::string bytes;
  if (f->filepos != 0) {
    std::fseek(in, f->filepos, SEEK_SET);
  } else {
    for (int32_t i = 1; i < f->atline && read_stored_line(in, &bytes); ++i) {
    }
    long at = std::ftell(in);
    if (at > INT32_MAX) {
      finish_input_file(in);
      Muser("%s is too large to be edited here", file.c_str());
      return 0;
    }
    f->filepos = static_cast<int32_t>(at);
  }
  // The width pass, which also sees that the lines still hold the record.
  std::string text;
  int32_t available = 0;
  for (int32_t i = 0; i < f->nline && read_stored_line(in, &bytes); ++i) {
    ++available;
    std::string_view body = body_of(bytes);
    if (static_cast<int32_t>(body.size()) > kLongestSourceLine) {
      finish_input_file(in);
      Muser("Line %d of %s is longer than %d characters: it cannot be edited here, and the file is left as it is",
            static_cast<int>(f->atline + i), file.c_str(), static_cast<int>(kLongestSourceLine));
      return 0;
    }
    width = std::max(width, shown_length_of(bytes.data(), static_cast<int32_t>(bytes.size())));
    longest_stored = std::max<int64_t>(longest_stored, static_cast<int64_t>(bytes.size()));
    text.append(body);
    text += '\n';
  }
  if (available == 0 || !holds_word(text, f->name)) {
    finish_input_file(in);
    Muser("%s has changed since the analysis: %s is no longer at line %d. Document it again to edit it", file.c_str(),
          f->name, static_cast<int>(f->atline));
    return 0;
  }
  int64_t free = static_cast<int64_t>(free_heap()) - kEditReserve;
  if (free <= 0) {
    finish_input_file(in);
    Muser(kNoMemoryToLoad);
    return 0;
  }
  // A line costs its record, its text of the edit's width and the copy of
  // its stored bytes that an unchanged line is saved from, each rounded up.
  auto rounded = [](int64_t n) { return (n + 15) / 16 * 16 + 16; };
  int64_t cost = rounded(static_cast<int64_t>(sizeof(EditorLine))) + rounded(width + 2) + rounded(longest_stored + 1);
  int64_t room = free / cost - 10;
  if (room < 2) {
    finish_input_file(in);
    Muser("Sorry, there is insufficient memory to edit now");
    return 0;
  }
  int32_t count = available;
  if (count > room) {
    Muser("Looks like Only %d lines from %d can be edited", static_cast<int>(room), static_cast<int>(f->nline));
    count = static_cast<int32_t>(room);
  }
  b->width = width;
  std::fseek(in, f->filepos, SEEK_SET);
  b->loaded_bytes = 0;
  int32_t loaded = 0;
  for (; loaded < count && read_stored_line(in, &bytes); ++loaded) {
    b->loaded_bytes += static_cast<int32_t>(bytes.size());
    EditorLine* line = EDadd_line(b);
    fill_line_from_file(b, line, bytes.data(), static_cast<int32_t>(bytes.size()));
    b->current = line;
    if (loaded == 0) edit.line_end = line_end_of(bytes).empty() ? "\n" : std::string(line_end_of(bytes));
    edit.ends_unterminated = line_end_of(bytes).empty();
  }
  edit.end_position = std::ftell(in);
  b->lines_as_loaded = loaded;
  finish_input_file(in);
  b->current = b->first;
  if (::stat(file.c_str(), &edit.loaded) != 0) edit.loaded = {};
  Mtrace(trace_flags.function_edit, "loaded %d lines, %d bytes of %s from %d", static_cast<int>(loaded),
         static_cast<int>(b->loaded_bytes), file.c_str(), static_cast<int>(f->filepos));
  return loaded;
}

void save_function(EditorBuffer* b) {
  Mtick('S');
  Mdisplay_progress("saving function");
  FunctionRecord* f = b->function;
  if (!has_home(f)) {
    Muser("No module for function %s", f->name);
    return;
  }
  if (is_library_file(edit.file_name)) {
    speaker_tone(450);
    delay_ticks(9);
    speaker_tone(0);
    if (!Mget_yes_or_no("Sure you want to change library file?")) return;
  }
  b->saved = 1;
  std::string saved;
  int32_t lines = 0;
  for (EditorLine* line = b->first; line != nullptr; line = line->next) {
    saved += saved_line(b, line, line->next == nullptr);
    ++lines;
  }
  edit.text_file = function_file_name(f);
  std::string error;
  if (!write_synced_file(edit.text_file, saved, &error)) Mfatal("save_function:Disk may be full");
  edit.increase.lines = lines - b->lines_as_loaded;
  edit.increase.bytes = static_cast<int64_t>(saved.size()) - b->loaded_bytes;
  f->nline = edit.nline_at_start + edit.increase.lines;
  Mtrace(trace_flags.function_edit, "saved %d lines in %s: %d lines, %lld bytes more", static_cast<int>(lines),
         edit.text_file.c_str(), static_cast<int>(edit.increase.lines), static_cast<long long>(edit.increase.bytes));
}

void do_backup(const char* file_name) {
  std::string file = file_name;
  if (backed_up.count(file) != 0) return;
  std::string backup = backup_name_of(file);
  // Two files of one stem ("a.c", "a.h") would share a backup name: the
  // second keeps its whole name, so that no backup is written over.
  auto taken = backup_of.find(backup);
  if (taken != backup_of.end() && taken->second != file) backup = file + ".QXB";
  std::string error;
  if (!write_backup(file, backup, &error))
    Mfatal("The backup %s of %s could not be written (%s); %s is unchanged", backup.c_str(), file.c_str(),
           error.c_str(), file.c_str());
  backed_up.insert(file);
  backup_of[backup] = file;
  Mok("Backup on %s", backup.c_str());
}

bool save_complete_module(FunctionRecord* f) {
  if (f == nullptr || !has_home(f)) Mfatal("error in save_complete_module");
  const std::string file = filename_of_module(f);
  std::string question = "OK to replace " + file;
  if (!Mget_yes_or_no(question.c_str())) {
    edit_not_put_in_place(f);
    return false;
  }
  Mdisplay_progress(is_macro(f) ? "Saving complete file %s" : "Saving complete module %s", file.c_str());
  struct stat now {};
  if (::stat(file.c_str(), &now) != 0 || !same_file_state(now, edit.loaded)) {
    Muser("%s has changed since the edit began: it is not replaced. The edited text is in %s", file.c_str(),
          edit.text_file.c_str());
    edit_not_put_in_place(f);
    return false;
  }
  std::string directory = directory_part(file);
  if (access(directory.empty() ? "." : directory.c_str(), W_OK) != 0) {
    Muser("%s cannot be replaced: its directory is not writable. The edited text is in %s", file.c_str(),
          edit.text_file.c_str());
    edit_not_put_in_place(f);
    return false;
  }
  const int64_t bytes = edit.increase.bytes;
  if (static_cast<int64_t>(now.st_size) + bytes > INT32_MAX) {
    Muser("%s would grow too large to be documented: it is not replaced. The edited text is in %s", file.c_str(),
          edit.text_file.c_str());
    edit_not_put_in_place(f);
    return false;
  }
  do_backup(file.c_str());
  std::string error;
  if (!splice_module(file, f->filepos, edit.end_position, edit.text_file, &error))
    Mfatal("%s could not be replaced (%s); it is unchanged, and the edited text is in %s", file.c_str(),
           error.c_str(), edit.text_file.c_str());
  // The later records of the file move; the rewriter revises the lines of
  // those marked 0.
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* r = list; r != nullptr; r = r->next) {
      r->mark = 1;
      if (r == f || !needs_adjusting_for(r, f)) continue;
      r->mark = 0;
      r->atline += edit.increase.lines;
      // A record found by its line number has no position to move.
      if (r->filepos != 0) r->filepos = static_cast<int32_t>(r->filepos + bytes);
    }
  f->mark = 0;
  if (!is_macro(f)) {
    std::string comment;
    bool found = get_function_comments(edit.text_file.c_str(), f, f->nline, &comment);
    revise_HTfunction_card(f, edit.card_name.c_str(), found ? comment.c_str() : nullptr);
  }
  return true;
}

void Cedit_function(const char* card_name) {
  const char* card = card_name != nullptr ? card_name : "";
  memory_ok(4000, "Cedit_function");
  FunctionRecord* f = function_with_fullname(card);
  if (f == nullptr) {
    Mserious("No function or macro %s", card);
    return;
  }
  if (!has_home(f)) {
    Muser("Unknown file contains %s", card);
    return;
  }
  std::string file = filename_of_module(f);
  if (!Mfile_exists(file.c_str())) {
    Muser("File %s containing function %s cannot be found", file.c_str(), card);
    return;
  }
  if (access(file.c_str(), R_OK) != 0) {
    Muser("File %s containing function %s cannot be read", file.c_str(), card);
    return;
  }
  if (edit.under_way != nullptr) {
    window_show(edit.window, 0, kEditRow, 1);
    return;
  }
  EditorBuffer* b = buffer_for_function(f);
  if (b == nullptr) return;
  edit.card_name = card;
  edit.file_name = file;
  edit.nline_at_start = f->nline;
  edit.under_way = b;
  screen_blink(0);
  int window = 0;
  if (window_create(&window, kEditWidth, kEditorRows) > 0) {
    ColourRole colours = colour_table[Edit_C_function];
    window_clear(window, nullptr, colours.foreground, colours.background, ' ');
    window_show(window, 0, kEditRow, 1);
  } else {
    window = 0;
  }
  edit.window = window;
  if (load_function(b, f) == 0) {
    release_buffer(b);
    if (window > 0) window_destroy(&window);
    edit.under_way = nullptr;
    return;
  }
  b->page_rows = kEditorRows;
  create_editor(window, b);
  b->title = Mcopyof(("EDITING " + std::string(f->name) + " from file " + file).c_str());
  b->card_name = Mcopyof(card);
  static const char* const kKeys[][2] = {{"Esc", "Quit"},  {"F1", "Help"},  {"F4", "Save"},
                                         {"F9", "GetDoc"}, {"F8", "FrClp"}, {"F10", "DelLine"}};
  for (const auto& key : kKeys) add_key_bar_entry(&b->keys, key[0], key[1]);
  int saved = edit_buffer_in_window(b, window);
  if (window > 0) window_destroy(&window);
  edit.under_way = nullptr;
  edit.window = 0;
  if (saved != 0 && save_complete_module(f)) rewriteht();
  Mdisplay_banner();
}

}  // namespace qx
