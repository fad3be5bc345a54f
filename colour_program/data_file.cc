// The data file: finding it, reading a table's section, saving the section
// with the rest of the file kept, and printing the table.
#include "colour_program/data_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "colour_program/data_screen.h"
#include "colour_program/unique_file.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/replacement.h"
#include "foundation/strings.h"
#include "hypertext/printing.h"
#include "hypertext/prompts.h"

namespace qx {

namespace {
/// How the closing lines name a data file whose save a stop cut short.
constexpr const char kDataFileLabel[] = "The data file";
}  // namespace

namespace {

/// One line of a file as it stands: its text and its line end ("\n",
/// "\r\n", or none for a last line without one).
struct RawLine {
  std::string_view text;
  std::string_view end;
};

std::vector<RawLine> split_lines(std::string_view bytes) {
  std::vector<RawLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t newline = bytes.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back({bytes.substr(start), {}});
      break;
    }
    size_t text_end = newline > start && bytes[newline - 1] == '\r' ? newline - 1 : newline;
    lines.push_back({bytes.substr(start, text_end - start), bytes.substr(text_end, newline + 1 - text_end)});
    start = newline + 1;
  }
  return lines;
}

/// The whole file, read through the registry.
std::string read_whole_file(const std::string& path) {
  FILE* in = open_read_file(path.c_str());
  std::string bytes;
  char block[8192];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, n);
  finish_input_file(in);
  return bytes;
}

std::string header_key(const std::string& tablename) { return "*" + tablename + "*"; }

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!Mis_white(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string trim_trailing_blanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && Mis_white(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(0, end));
}

/// The line end the file uses: that of the table's head line, else that of
/// its first line; LF for a new file.
std::string line_end_of(const std::string& bytes, const std::string& tablename) {
  std::vector<RawLine> lines = split_lines(bytes);
  const std::string key = header_key(tablename);
  for (const RawLine& line : lines)
    if (line.text.substr(0, key.size()) == key && !line.end.empty()) return std::string(line.end);
  if (!lines.empty() && !lines.front().end.empty()) return std::string(lines.front().end);
  return "\n";
}

}  // namespace

std::string find_data_file(const char* base) {
  std::string name = std::string(base) + ".dat";
  std::string found;
  Mlook_for_path_to(name.c_str(), &found, program_directory().c_str());
  if (found.empty()) Mfatal("Cannot find file %s", (home_directory() + name).c_str());
  return found;
}

void rd_table_from_file(int table, const char* base) {
  MDUMP("rd_table_from_file table %d file %s", table, base);
  TableDescriptor& descriptor = table_descriptor(table);
  if (table != 0 && !descriptor.tablename.empty()) MDUMP("tablename is %s", descriptor.tablename.c_str());
  if (descriptor.read_row == nullptr)
    Mmemory_error(Mformat("No function to read %s", descriptor.tablename.c_str()).c_str(), 0);
  std::string path = find_data_file(base);
  descriptor.data_file = path;
  descriptor.kept_lines.clear();
  const std::string bytes = read_whole_file(path);
  const std::string key = header_key(descriptor.tablename);
  bool found = false;
  bool in_section = false;
  size_t headings_left = 0;
  int rows = 0;
  for (const RawLine& raw : split_lines(bytes)) {
    std::string_view text = raw.text;
    if (!in_section) {
      if (found || text.substr(0, key.size()) != key) continue;
      found = true;
      in_section = true;
      std::string date = trim_trailing_blanks(text.substr(key.size()));
      descriptor.last_updated = date.empty() || date[0] != ' ' ? date : date.substr(1);
      headings_left = descriptor.heading_lines.size();
      continue;
    }
    if (!text.empty() && text[0] == '*') {
      in_section = false;
      continue;
    }
    // The table's own headings come first and are written anew by a save;
    // any other note or blank line keeps its place among the rows.
    if (!text.empty() && text[0] == '&' && headings_left > 0 && rows == 0 && descriptor.kept_lines.empty()) {
      --headings_left;
      continue;
    }
    if (text.empty() || text[0] == '&' || is_blank(text)) {
      descriptor.kept_lines.emplace_back(rows, std::string(text));
      continue;
    }
    descriptor.read_row(std::string(text));
    ++rows;
  }
  if (!found) Mserious("Table %s not found in file %s", descriptor.tablename.c_str(), path.c_str());
}

std::string table_section_text(const TableDescriptor& table, const char* date, const char* line_end) {
  std::string rows;
  if (table.write != nullptr) table.write(kWriteForSaving, &rows);
  std::string text = header_key(table.tablename) + " " + date;
  for (const std::string& line : table.heading_lines) text += "\n&" + line;
  // The writer begins every row with a line break.
  size_t kept = 0;
  int row = 0;
  size_t start = rows.empty() ? std::string::npos : 0;
  while (start != std::string::npos) {
    size_t next = rows.find('\n', start + 1);
    while (kept < table.kept_lines.size() && table.kept_lines[kept].first <= row) text += "\n" + table.kept_lines[kept++].second;
    text += rows.substr(start, next == std::string::npos ? std::string::npos : next - start);
    ++row;
    start = next;
  }
  for (; kept < table.kept_lines.size(); ++kept) text += "\n" + table.kept_lines[kept].second;
  text += "\n";
  if (std::strcmp(line_end, "\n") == 0) return text;
  std::string converted;
  converted.reserve(text.size() + text.size() / 40);
  for (char c : text) {
    if (c == '\n')
      converted += line_end;
    else
      converted += c;
  }
  return converted;
}

std::string replace_table_section(const std::string& old_file, const std::string& tablename,
                                  const std::string& new_section) {
  const std::string key = header_key(tablename);
  std::string before;
  std::string after;
  bool seen_section = false;
  bool copying = true;
  for (const RawLine& line : split_lines(old_file)) {
    if (!line.text.empty() && line.text[0] == '*') {
      seen_section = true;
      copying = line.text.substr(0, key.size()) != key;
    }
    if (!copying) continue;
    std::string& into = seen_section ? after : before;
    into.append(line.text);
    into.append(line.end);
  }
  // What stood before the first section stays there, ended by a line end.
  if (!before.empty() && before.back() != '\n') before += line_end_of(old_file, tablename);
  return before + new_section + after;
}

bool save_data(DataScreen* screen) {
  TableDescriptor& table = table_descriptor(screen->table);
  std::string path = table.data_file.empty() ? find_data_file(screen->file_name.c_str()) : table.data_file;
  if (table.write == nullptr) {
    Mserious("Error - No save routine");
    return false;
  }
  char date[40];
  Mdate_string(date, sizeof date);
  std::string old_file = Mfile_exists(path.c_str()) ? read_whole_file(path) : std::string();
  std::string line_end = line_end_of(old_file, table.tablename);
  std::string section = table_section_text(table, date, line_end.c_str());
  std::string error;
  if (!replace_file_with(path.c_str(), replace_table_section(old_file, table.tablename, section), kDataFileLabel, &error)) {
    Mserious("Could not save %s: %s. The file is as it was.", path.c_str(), error.c_str());
    return false;
  }
  table.data_file = path;
  table.last_updated = date;
  TAVwrite_in_window(screen, kHeadingWindowCode, std::string(40, ' ').c_str(), 0, 39);
  TAVwrite_in_window(screen, kHeadingWindowCode, date, 0, 39);
  MDUMP("saved %s in %s", table.tablename.c_str(), path.c_str());
  return true;
}

void print_data(DataScreen* screen) {
  if (!Mget_yes_or_no("Is the printer on?")) return;
  const TableDescriptor& table = table_descriptor(screen->table);
  std::string text = "\n:" + header_key(table.tablename);
  if (!table.last_updated.empty()) text += "  Last updated " + table.last_updated;
  for (const std::string& line : table.heading_lines) text += "\n:" + line;
  if (table.write == nullptr) return;
  table.write(kWriteForPrinting, &text);
  text += "\n";
  // The text to print goes through a file of its own, which nothing else
  // can have the name of; the print file itself is the engine's.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string name = make_unique_file(std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/qxdataprin.");
  if (name.empty()) {
    Mserious("Cannot print %s: no temporary file can be made", table.tablename.c_str());
    return;
  }
  FILE* out = open_write_file(name.c_str());
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (finish_output_file(out) != 0) written = false;
  if (!written) {
    Mserious("Cannot print %s: the temporary file %s could not be written", table.tablename.c_str(), name.c_str());
  } else {
    do_the_printing(open_read_file(name.c_str()), 'd');
  }
  std::remove(name.c_str());
}

}  // namespace qx
