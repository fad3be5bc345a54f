// The module list from the command line's arguments, the excluded names, the
// summary of inputs, the head of the first documentation card and the header
// of an earlier documentation file with its saved hierarchy.
#include "analyser/module_list.h"

#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"
#include "screen/colour_table.h"

namespace qx {

bool file_had_macros = false;

namespace {

constexpr const char* kHierarchyFile = "hierarch.qxp";
constexpr const char* kDefaultOutput = "kelpixg.ht";
constexpr const char* kAlwaysExcluded = "switch for while return sizeof if";
constexpr const char* kDisplayingFormer = "Displaying former documentation";
constexpr size_t kHeaderLimit = 1998;
/// Continuation lines of the argument lists start with 11 blanks.
constexpr int kIndent = 11;

// The last module appended, so that appending never walks the list. It is
// trusted only while the index still knows it under its name and nothing
// follows it.
ModuleRecord* module_tail = nullptr;
std::string module_tail_name;

ModuleRecord* last_module() {
  if (module_list == nullptr) return nullptr;
  if (module_tail != nullptr && module_index.first(module_tail_name) == module_tail && module_tail->next == nullptr)
    return module_tail;
  return Mlast(module_list);
}

/// The module of every file by its identity, so that one file under two
/// names ("a.c", "./a.c", a link) is still one module. An entry counts only
/// while its module exists and its name still leads to that same file.
struct FileIdentityHash {
  size_t operator()(const FileIdentity& id) const {
    return std::hash<dev_t>()(id.device) * 31 + std::hash<ino_t>()(id.inode);
  }
};
std::unordered_map<FileIdentity, std::string, FileIdentityHash> module_by_file;

bool is_file_list(const char* argument) { return argument[0] == '-' && (argument[1] == 'F' || argument[1] == 'f'); }

bool contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

/// Calls take(name) for every name of the text, names being separated by
/// white space.
template <class Take>
void split_names(std::string_view text, Take take) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Mis_white(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !Mis_white(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) take(std::string(text.substr(start, i - start)));
  }
}

/// Calls take(line, number) for every line of the file, each without its
/// line end. A file holding a zero byte is no text file: it is reported as
/// what it is (kind) and not read.
template <class Take>
void for_each_line(const char* name, const char* kind, Take take) {
  int64_t position = 0;
  int32_t line_of_nul = 0;
  if (find_nul_byte(name, &position, &line_of_nul)) {
    Muser("KELPIX:%s %s is not a text file (NUL byte in line %d), not read", kind, name, static_cast<int>(line_of_nul));
    return;
  }
  FILE* in = open_read_file(name);
  std::string line;
  int32_t number = 0;
  while (Mgets_whole(&line, in, nullptr)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    take(line, ++number);
  }
  Mgets(nullptr, 0, in, nullptr, nullptr);
  finish_input_file(in);
}

/// A name of a file list or an exclusion file no longer than the limit;
/// a longer one is said, with the file and the line, and left out.
bool name_fits(const std::string& name, size_t limit, const char* file, int32_t line) {
  if (name.size() <= limit) return true;
  Muser("KELPIX:Name too long (%zu characters) in %s, line %d, left out: %.60s...", name.size(), file,
        static_cast<int>(line), name.c_str());
  return false;
}

ListCell<char>* new_argument(const std::string& text) {
  ListCell<char>* cell = make_record<ListCell<char>>();
  cell->data = Mcopyof(text.c_str());
  return cell;
}

void free_argument(ListCell<char>* cell) {
  Mfree_copy(cell->data);
  free_record(cell);
}

std::string canonical_name(const char* name) {
  char* real = realpath(name, nullptr);
  if (real == nullptr) return name;
  std::string result = real;
  std::free(real);
  return result;
}

/// A regular file found for an argument, with its identity: the one look
/// at the file that finds it also tells which file it is.
struct FoundFile {
  std::string name;
  FileIdentity id;
  bool operator<(const FoundFile& other) const { return name < other.name; }
};

/// The regular files a name or wildcard pattern matches, sorted. Names
/// beginning with "." match only a pattern that spells the dot out.
std::vector<FoundFile> matching_files(const char* pattern) {
  std::vector<FoundFile> found;
  if (*pattern == '\0') return found;
  auto take = [&found](const char* name) {
    FileIdentity id{};
    if (regular_file_identity(name, &id)) found.push_back(FoundFile{name, id});
  };
  // A plain name (what a file list holds) needs no search of its folder.
  if (std::strpbrk(pattern, "*?[") == nullptr) {
    take(pattern);
    return found;
  }
  glob_t matches{};
  if (glob(pattern, GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &matches) == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) take(matches.gl_pathv[i]);
  }
  globfree(&matches);
  // A file whose own name holds "[" or "?" is still found by that name.
  if (found.empty()) take(pattern);
  std::sort(found.begin(), found.end());
  return found;
}

void remove_duplicate_arguments(std::unordered_set<std::string>* seen) {
  ListCell<char>** link = &settings.argument_list;
  while (*link != nullptr) {
    ListCell<char>* cell = *link;
    if (!seen->insert(cell->data).second) {
      Mtrace(trace_flags.module_list, "Argument %s given twice, removed", cell->data);
      *link = cell->next;
      free_argument(cell);
    } else {
      link = &cell->next;
    }
  }
}

/// A file list read while expanding: its real path and the list that named
/// it (-1 for the command line).
struct ReadList {
  std::string real_path;
  int parent;
};

/// Expands every "-F" argument, also those that file lists add. Each file
/// is read once; one that names itself, directly or through other lists,
/// is reported instead of being read for ever.
void expand_file_lists(std::unordered_set<std::string>* seen) {
  std::vector<ReadList> lists;
  std::unordered_map<std::string, int> list_by_path;
  std::unordered_map<const ListCell<char>*, int> named_by;
  ListCell<char>* tail = Mlast(settings.argument_list);
  for (ListCell<char>* cell = settings.argument_list; cell != nullptr; cell = cell->next) {
    if (!is_file_list(cell->data)) continue;
    const char* name = cell->data + 2;
    if (!Mfile_exists(name)) {
      Muser("KELPIX:Cannot find filelist file %s", name);
      continue;
    }
    std::string real_path = canonical_name(name);
    auto origin = named_by.find(cell);
    int parent = origin == named_by.end() ? -1 : origin->second;
    if (list_by_path.count(real_path) != 0) {
      bool loop = false;
      for (int p = parent; p >= 0 && !loop; p = lists[static_cast<size_t>(p)].parent)
        loop = lists[static_cast<size_t>(p)].real_path == real_path;
      if (loop)
        Muser("KELPIX:File list %s names itself, not read again", name);
      else
        Mtrace(trace_flags.module_list, "File list %s already read", name);
      continue;
    }
    int index = static_cast<int>(lists.size());
    lists.push_back(ReadList{real_path, parent});
    list_by_path.emplace(real_path, index);
    Mtrace(trace_flags.module_list, "Reading file list %s", name);
    for_each_line(name, "File list", [&](const std::string& line, int32_t number) {
      split_names(line, [&](std::string entry) {
        // No file name reaches PATH_MAX ("-F" and all).
        if (!name_fits(entry, PATH_MAX - 1, name, number)) return;
        if (!is_file_list(entry.c_str()) && !seen->insert(entry).second) {
          Mtrace(trace_flags.module_list, "%s listed again in %s, left out", entry.c_str(), name);
          return;
        }
        ListCell<char>* added = new_argument(entry);
        tail->next = added;
        tail = added;
        named_by.emplace(added, index);
      });
    });
  }
}

/// Whether an item of `length` goes on a new line (indented by 11) rather
/// than after what the line, now `width` wide, holds. A new line is begun
/// only where it helps: never twice in a row for an item too long for any.
bool begins_new_line(int width, int length, bool line_holds_item, int limit) {
  if (width + length <= limit) return false;
  return line_holds_item || kIndent + length <= limit;
}

/// Writes each text as "%s  ", wrapped before 80 columns.
void write_wrapped(FILE* out, const std::vector<const char*>& texts, int width) {
  bool holds_item = false;
  for (const char* text : texts) {
    int length = static_cast<int>(std::strlen(text));
    if (begins_new_line(width, length, holds_item, 79)) {
      Mprintf(out, "\n           ");
      width = kIndent;
      holds_item = false;
    }
    Mprintf(out, "%s  ", text);
    width += length + 2;
    holds_item = true;
  }
}

std::vector<const char*> module_arguments() {
  std::vector<const char*> texts;
  for (ListCell<char>* c = settings.argument_list; c != nullptr; c = c->next)
    if (!is_file_list(c->data)) texts.push_back(c->data);
  return texts;
}

void exclude_name(const std::string& name) {
  if (is_excluded(name)) return;
  ExcludedName* record = make_record<ExcludedName>();
  record->name = Mcopyof(name.c_str());
  excluded_list = Mcons(record, excluded_list);
  excluded_index.add_front(record);
}

}  // namespace

void build_modules_from_arguments() {
  for (const std::string& argument : settings.arguments_too_long)
    Muser("KELPIX:Argument too long (%zu characters), left out: %.60s...", argument.size(), argument.c_str());
  std::unordered_set<std::string> seen;
  remove_duplicate_arguments(&seen);
  expand_file_lists(&seen);
  ListCell<char>** link = &settings.argument_list;
  while (*link != nullptr) {
    ListCell<char>* cell = *link;
    if (!is_file_list(cell->data) && add_modules(cell->data) == 0) {
      Muser("KELPIX:No files match %s", cell->data);
      *link = cell->next;
      free_argument(cell);
      continue;
    }
    link = &cell->next;
  }
}

namespace {
/// add_one_module, for a file whose identity `id` is, when `identified`.
ModuleRecord* add_module_of(const char* name, bool identified, const FileIdentity& id) {
  if (identified) {
    auto known = module_by_file.find(id);
    if (known != module_by_file.end()) {
      ModuleRecord* same = module_index.first(known->second);
      FileIdentity same_id{};
      if (same != nullptr && file_identity(same->name, &same_id) && same_id == id) {
        Mtrace(trace_flags.module_list, "Module %s is %s, already in list", name, same->name);
        return same;
      }
    }
  }
  ModuleRecord* module = make_record<ModuleRecord>();
  module->name = Mcopyof(name);
  ModuleRecord* tail = last_module();
  if (tail == nullptr)
    module_list = module;
  else
    tail->next = module;
  module_index.add_back(module);
  module_tail = module;
  module_tail_name = name;
  if (identified) module_by_file[id] = name;
  Mtrace(trace_flags.module_list, "Module %s added", name);
  return module;
}

/// The module already listed by that name, if any.
ModuleRecord* listed_module(const char* name) {
  ModuleRecord* existing = module_index.first(name);
  if (existing != nullptr) Mtrace(trace_flags.module_list, "Module %s already in list", name);
  return existing;
}
}  // namespace

int add_modules(const char* argument) {
  Mtrace(trace_flags.module_list, "add_modules %s", argument);
  std::vector<FoundFile> files = matching_files(argument);
  for (const FoundFile& file : files)
    if (listed_module(file.name.c_str()) == nullptr) add_module_of(file.name.c_str(), true, file.id);
  return static_cast<int>(files.size());
}

ModuleRecord* add_one_module(const char* name) {
  if (ModuleRecord* existing = listed_module(name)) return existing;
  FileIdentity id{};
  const bool identified = file_identity(name, &id);
  return add_module_of(name, identified, id);
}

void load_exclusion_files() {
  bool echo = settings.echo_inputs;
  if (echo && settings.exclusion_file_list != nullptr) {
    Madd_pending(" ");
    Madd_pending("Excluding functions specified in files:");
  }
  for (ListCell<char>* c = settings.exclusion_file_list; c != nullptr; c = c->next) {
    if (!Mfile_exists(c->data)) continue;
    if (echo) Madd_pending("    %s", c->data);
    for_each_line(c->data, "Exclusion file", [c](const std::string& line, int32_t number) {
      if (!line.empty() && line[0] == '&') return;
      // No name the analysis records is longer than a line piece.
      split_names(line, [c, number](const std::string& name) {
        if (name_fits(name, kLinePiece, c->data, number)) exclude_name(name);
      });
    });
  }
  if (echo) show_pending();
  split_names(kAlwaysExcluded, exclude_name);
}

void add_summary_of_inputs() {
  if (!settings.echo_inputs) return;
  Madd_pending("Commandline:%.70s", settings.command_echo.c_str());
  if (settings.rerun) {
    Madd_pending(" ");
    Madd_pending("Reshow documentation from %s", settings.rerun_file.c_str());
  } else {
    Madd_pending(" ");
    std::string line = "To analyse:";
    bool holds_item = false;
    for (const char* argument : module_arguments()) {
      std::string item = argument;
      if (item.size() < 12) item.resize(12, ' ');
      item += ' ';
      if (begins_new_line(static_cast<int>(line.size()), static_cast<int>(item.size()), holds_item, 80)) {
        Madd_pending("%s", line.c_str());
        line.assign(kIndent, ' ');
      }
      line += item;
      holds_item = true;
    }
    Madd_pending("%s", line.c_str());
  }
  Madd_pending(" ");
  Madd_pending(settings.analyse_all_code ? "Analyse all code (regardless of #IF statements)"
                                         : "Analyse only code included by preprocessor sts.");
  if (!settings.rerun && !settings.command_defines.empty()) {
    Madd_pending(" ");
    for (const CommandDefine& d : settings.command_defines) Madd_pending("Defining %s", d.typed.c_str());
  }
  if (settings.scan_quoted_includes || settings.scan_c_includes) {
    Madd_pending(" ");
    if (settings.scan_quoted_includes) Madd_pending("Scanning quoted include files");
    if (settings.scan_c_includes) Madd_pending("Scanning C include files");
  }
  Madd_pending(" ");
  Madd_pending("Output to file %s", settings.output_file.empty() ? kDefaultOutput : settings.output_file.c_str());
  if (settings.sort_modules) {
    Madd_pending(" ");
    Madd_pending("Sort modules");
  }
  if (settings.sort_functions) {
    Madd_pending(" ");
    Madd_pending("Sort functions");
  }
  if (settings.rerun) {
    show_pending();
  } else if (!settings.search_documentation) {
    Madd_pending(" ");
    Madd_pending("No search for documentation");
  }
}

void write_documentation_head(FILE* documentation) {
  const ColourRole& colours = colour_table[Generated_reports];
  Mprintf(documentation, "#DOCUMENTATION# HT 2 1 23 80 %d %d", colours.background, colours.foreground);
  Mprintf(documentation, "\nTo analyse: ");
  write_wrapped(documentation, module_arguments(), 16);
  if (settings.exclusion_file_list != nullptr) {
    std::vector<const char*> files;
    for (ListCell<char>* c = settings.exclusion_file_list; c != nullptr; c = c->next) files.push_back(c->data);
    Mprintf(documentation, "\nExcluding functions specified in files: ");
    write_wrapped(documentation, files, 40);
  }
  if (settings.scan_quoted_includes) Mprintf(documentation, "\nScanning quoted include files");
  if (settings.scan_c_includes) Mprintf(documentation, "\nScanning C include files");
  if (!settings.command_defines.empty()) {
    std::vector<const char*> typed;
    for (const CommandDefine& d : settings.command_defines) typed.push_back(d.typed.c_str());
    Mprintf(documentation, "\nDefined on the command line: ");
    write_wrapped(documentation, typed, 29);
  }
  Mprintf(documentation, nullptr);
}

namespace {

/// A former hierarchy card begins a line with this; the text elsewhere in a
/// line (a comment that names it) begins nothing.
constexpr std::string_view kHierarchyHead = "#Hierarchy from";

bool is_hierarchy_head(const std::string& line) { return line.compare(0, kHierarchyHead.size(), kHierarchyHead) == 0; }

/// The search of an earlier documentation file for its first hierarchy card
/// from the end of its head on: raw reads, no counted memory and no
/// messages, so that it runs on a helper thread. Its bytes are copied as
/// they stand only where the line reader would give them unchanged: line
/// ends that are LF alone and no zero byte; otherwise the reader saves
/// them as before.
struct HierarchySearch {
  std::string file;
  int64_t from = 0;
  std::thread thread;
  bool done = false;   // the file was read to its end
  bool plain = false;  // LF line ends only, no zero byte
  int64_t start = -1;  // the offset of the card's head line, or -1
  int64_t end = 0;     // the offset of the file's end

  void run() {
    static constexpr std::string_view kMark = "\n#Hierarchy from";
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    constexpr size_t kBlock = 1 << 20;
    // A mark that begins in one block and ends in the next is found from
    // the bytes of the one kept in front of the next. The search begins at
    // a line's start, as if after a line end.
    const size_t keep = kMark.size() - 1;
    std::vector<char> buffer(keep + kBlock);
    buffer[0] = '\n';
    size_t carried = 1;     // bytes kept in front of the block
    int64_t offset = from;  // the file offset of the block
    plain = true;
    for (;;) {
      ssize_t n = pread(fd, buffer.data() + carried, kBlock, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        done = true;
        end = offset;
        break;
      }
      const char* block = buffer.data() + carried;
      const size_t size = static_cast<size_t>(n);
      if (std::memchr(block, '\r', size) != nullptr || std::memchr(block, '\0', size) != nullptr) {
        plain = false;
        break;
      }
      if (start < 0) {
        const size_t at = std::string_view(buffer.data(), carried + size).find(kMark);
        if (at != std::string_view::npos) start = offset - static_cast<int64_t>(carried) + static_cast<int64_t>(at) + 1;
      }
      offset += n;
      const size_t kept = std::min(keep, carried + size);
      std::memmove(buffer.data(), buffer.data() + carried + size - kept, kept);
      carried = kept;
    }
    close(fd);
  }
};

HierarchySearch* hierarchy_search = nullptr;

}  // namespace

std::string rerun_header_text(const char* documentation_file, bool hierarchy_later) {
  if (!Mfile_exists(documentation_file)) Mfatal("Cannot find documentation file %s", documentation_file);
  Mdisplay_progress("Scanning %s", documentation_file);
  file_had_macros = false;
  FILE* in = open_read_file(documentation_file);
  std::string header;
  std::string line;
  int32_t after_head = 0;
  bool adding = true;
  bool truncated = false;
  // Once a line has been left out, later ones are too, so that the header
  // stays the former card's beginning; the user hears of it once.
  auto note_truncated = [&truncated] {
    if (!truncated) Muser("Header info may be truncated");
    truncated = true;
  };
  bool head_ended = false;
  while (Mgets_whole(&line, in, &after_head)) {
    if (contains(line, "#*Modules")) {
      head_ended = true;
      break;
    }
    size_t macros = line.find("macros");
    if (macros != std::string::npos && std::strtol(line.c_str() + macros + 6, nullptr, 10) > 0) file_had_macros = true;
    if (!adding) continue;
    if (contains(line, "This file") || contains(line, "Displaying")) {
      adding = false;
      continue;
    }
    if (header.size() + line.size() > kHeaderLimit) {
      note_truncated();
      adding = false;
      continue;
    }
    header += line;
  }
  if (header.size() + std::strlen(kDisplayingFormer) > kHeaderLimit)
    note_truncated();
  else
    header += kDisplayingFormer;
  if (!hierarchy_later || !head_ended) {
    save_former_hierarchy(in);
    return header;
  }
  Mgets(nullptr, 0, in, nullptr, nullptr);
  finish_input_file(in);
  delete hierarchy_search;
  hierarchy_search = new HierarchySearch();
  hierarchy_search->file = documentation_file;
  hierarchy_search->from = after_head;
  HierarchySearch* search = hierarchy_search;
  hierarchy_search->thread = start_helper_thread([search] { search->run(); });
  return header;
}

void save_former_hierarchy_found() {
  if (hierarchy_search == nullptr) return;
  std::unique_ptr<HierarchySearch> search(hierarchy_search);
  hierarchy_search = nullptr;
  search->thread.join();
  if (!search->done || !search->plain) {
    // Read again as the line reader gives it, from the line after the head.
    FILE* in = open_read_file(search->file.c_str());
    std::string line;
    int32_t at = 0;
    while (at < search->from && Mgets_whole(&line, in, &at)) {
    }
    save_former_hierarchy(in);
    return;
  }
  if (search->start < 0) {
    Mdelete(kHierarchyFile, nullptr);
    return;
  }
  FILE* out = open_write_file(kHierarchyFile);
  bool ok = std::fputc('\n', out) != EOF;
  int fd = open(search->file.c_str(), O_RDONLY | O_CLOEXEC);
  ok = ok && fd >= 0;
  std::vector<char> block(1 << 20);
  for (int64_t at = search->start; ok && at < search->end;) {
    ssize_t n = pread(fd, block.data(), std::min<int64_t>(static_cast<int64_t>(block.size()), search->end - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    ok = std::fwrite(block.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    at += n;
  }
  if (fd >= 0) close(fd);
  if (finish_output_file(out) != 0) ok = false;
  if (!ok) Mfatal("Cannot write %s, disk may be full", kHierarchyFile);
}

void save_former_hierarchy(FILE* documentation) {
  std::string line;
  bool found = false;
  while (Mgets_whole(&line, documentation, nullptr)) {
    if (is_hierarchy_head(line)) {
      found = true;
      break;
    }
  }
  if (!found) {
    Mgets(nullptr, 0, documentation, nullptr, nullptr);
    finish_input_file(documentation);
    Mdelete(kHierarchyFile, nullptr);
    return;
  }
  FILE* out = open_write_file(kHierarchyFile);
  bool ok = std::fputc('\n', out) != EOF;
  // The reader ends every piece with a newline, the file's last one too,
  // which has none of its own; that one is copied without it.
  std::string next;
  for (;;) {
    bool more = Mgets_whole(&next, documentation, nullptr) != 0;
    if (!more && !line.empty() && line.back() == '\n') line.pop_back();
    if (ok) ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    if (!more) break;
    line.swap(next);
  }
  Mgets(nullptr, 0, documentation, nullptr, nullptr);
  finish_input_file(documentation);
  if (finish_output_file(out) != 0) ok = false;
  if (!ok) Mfatal("Cannot write %s, disk may be full", kHierarchyFile);
}

}  // namespace qx
