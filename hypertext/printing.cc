// Printing cards and data texts: the print file with its dated, numbered
// pages and repeated headings, and the printer command.
#include "hypertext/printing.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "hypertext/prompts.h"

namespace qx {

namespace {

/// Lines counted on a page before the next one starts.
constexpr int kLinesPerPage = 54;
/// What the printer copy needs beside the print file.
constexpr int32_t kPrinterMemory = 6000;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// The print file with its page heads, counting what is written on a page.
class PrintFile {
 public:
  explicit PrintFile(FILE* out) : out_(out) { page_head(); }

  void new_page() {
    write("\f");
    ++page_;
    page_head();
    lines_ = 0;
  }
  /// A line: its own line break first, as every line of the print file.
  void line(const std::string& text) {
    write("\n");
    write(text);
  }
  void count() { ++lines_; }
  int lines() const { return lines_; }
  int page() const { return page_; }
  void write(const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
  }

 private:
  void page_head() {
    char date[40];
    Mdate_string(date, sizeof date);
    std::fprintf(out_, "\nPrinted at %s", date);
    std::fprintf(out_, "%20s Page %d", "", page_);
  }

  FILE* out_;
  int page_ = 1;
  int lines_ = 0;
};

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

void print_the_card(const CardRecord* card) {
  if (!Mget_yes_or_no("Is the printer on?")) return;
  if (!Mfile_exists(card->document)) {
    Mserious("HT error - Unable to open %s", card->document);
    return;
  }
  FILE* document = open_read_file(card->document);
  // From the beginning: what is remembered of positions is not used here.
  std::string remainder;
  if (TAVfind_card(card->document, document, card_search_text(card->card).c_str(), &remainder) == 0) {
    finish_input_file(document);
    return;
  }
  if (!starts_with(trim_front_white(remainder), "HT")) {
    Mserious("error in print_the_card");
    finish_input_file(document);
    return;
  }
  // A whole module is printed whole: its "#include" and "#define" lines are
  // its text, not the end of a card.
  do_the_printing(document, is_whole_file_card(card->card) ? 'f' : 'h');
}

void do_the_printing(FILE* document, char mode) {
  FILE* out = open_write_file(kPrintFile);
  PrintFile print(out);
  std::vector<std::string> headings;
  bool in_heading = false;
  std::string line;
  while (Mgets_whole(&line, document, nullptr)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (mode == 'f') {
      if (print.lines() > kLinesPerPage) print.new_page();
      print.count();
      print.line(expand_tabs(line));
      continue;
    }
    if (!line.empty() && (line[0] == '!' || line[0] == '#')) break;
    if (starts_with(line, "BEGIN")) break;
    if (!line.empty() && line[0] == ':') {
      std::string text = mode == 'd' ? line.substr(1) : " " + line.substr(1);
      if (!in_heading) {
        if (print.page() != 1) print.new_page();
        headings.clear();
      }
      print.count();
      print.line(text);
      headings.push_back(text);
      in_heading = true;
      continue;
    }
    if (print.lines() > kLinesPerPage) {
      print.new_page();
      for (const std::string& heading : headings) {
        print.line(heading);
        print.count();
      }
    }
    in_heading = false;
    print.count();
    print.line(mode == 'd' ? line : expand_tabs(text_without_button_marks(line)));
  }
  headings.clear();
  print.write("\n\f");
  bool written = std::ferror(out) == 0;
  if (finish_output_file(out) != 0) written = false;
  Mgets(nullptr, 0, document, nullptr, nullptr);
  finish_input_file(document);
  if (!written) {
    Mserious("QX:print file %s not written completely", kPrintFile);
    return;
  }
  if (Mlargest_memory_block(kPrinterMemory, 0, 0) < kPrinterMemory) {
    Muser("Insufficient memory to access printer, see print.tmp");
    return;
  }
  send_to_printer(kPrintFile);
}

void send_to_printer(const char* file_name) {
  const char* command = std::getenv("QXPRINTER");
  std::vector<std::string> argv;
  std::string shown;
  if (command != nullptr && *command != '\0') {
    // The user's command as written, its own redirections included, with the
    // file name quoted as its last word; its output goes nowhere by our
    // descriptors, never by text appended to it.
    argv = {"/bin/sh", "-c", std::string(command) + " " + shell_quote(file_name)};
    shown = command;
  } else if (on_path("lp")) {
    argv = {"lp", file_name};
    shown = "lp";
  } else {
    Muser("No printer command (set QXPRINTER or install lp), see %s", file_name);
    return;
  }
  std::string error_line;
  int status = run_print_command(argv, &error_line);
  if (status == 0) return;
  if (error_line.empty())
    Muser("The printer command %s failed (status %d), see %s", shown.c_str(), status, file_name);
  else
    Muser("The printer command %s failed (status %d), see %s\n%s", shown.c_str(), status, file_name,
          error_line.c_str());
}

int run_print_command(const std::vector<std::string>& argv, std::string* first_error_line) {
  first_error_line->clear();
  MDUMP("print command %s", argv.back().c_str());
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return -1;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    ::close(errors[0]);
    ::close(errors[1]);
    return -1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    dup2(errors[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    const char text[] = "cannot be run\n";
    ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    _exit(127);
  }
  ::close(errors[1]);
  // Everything it says is read, so that it never waits on a full pipe; the
  // first line that is not blank is kept.
  std::string said;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(errors[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (said.size() < 4096) said.append(buffer, static_cast<size_t>(n));
  }
  ::close(errors[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  size_t start = 0;
  while (start < said.size()) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string_view line = trim_white(std::string_view(said).substr(start, end - start));
    if (!line.empty()) {
      first_error_line->assign(line.substr(0, 200));
      break;
    }
    start = end + 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qx
