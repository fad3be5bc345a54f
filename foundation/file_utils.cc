// File utilities and keyboard helpers shared by the programs.
#include "foundation/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"

namespace qx {

namespace {
// Offers helpers over files, child processes and the keyboard that mostly stand on their own:
// deleting, copying and renaming, comparing files by identity, finding a zero byte, running
// commands and handing keys back to the program. Outcomes come back as return values, while some
// conditions go to the message routines, where Mfatal ends the run. The state shared here is the
// key stuffer: until set_key_stuffer has installed one, Mstuff_enter and put_function_key queue
// nothing.
KeyStuffer* stuffer = nullptr;

// Works on the text alone: "a/b" gives "a/" and "b" gives ".". Two spellings of one directory,
// such as "./b" and "b", therefore count as different.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}
}  // namespace

// Only the pointer is kept, so the stuffer must outlive its use here; null turns stuffing off.
void set_key_stuffer(KeyStuffer* s) { stuffer = s; }

// The extension comes without its dot: "x" and "bak" delete "x.bak", and null means that the name
// is already whole. A failure is only dumped and returned, so deleting a file that does not exist
// does not disturb the user.
int Mdelete(const char* name, const char* extension) {
  std::string full = name;
  if (extension != nullptr) {
    full += '.';
    full += extension;
  }
  MDUMP("Deleting %s", full.c_str());
  int result = std::remove(full.c_str());
  if (result != 0) MDUMP("Could not delete %s", full.c_str());
  return result;
}

void Mcopy_file(const char* source, const char* target) {
  MDUMP("Mcopy_file from %s to %s", source, target);
  FILE* out = open_write_file(target);
  block_append(out, source, 0, -1);
  finish_output_file(out);
}

void Mrename(const char* old_name, const char* new_name) {
  MDUMP("rename %s to %s", old_name, new_name);
  // A rename is tried only where both names have the same directory text. Otherwise, or when it
  // fails, the file is copied, and the old name is deleted only after the copy.
  if (directory_of(old_name) == directory_of(new_name) && std::rename(old_name, new_name) == 0) return;
  Mcopy_file(old_name, new_name);
  Mdelete(old_name, nullptr);
}

namespace {
/// The identity of what the name stands for, by one look at it; only a
/// regular file's where regular_only.
bool identity_of(const char* name, bool regular_only, FileIdentity* id) {
  // The type and the identity come from the same call, so both belong to one file even if the name
  // is replaced meanwhile. stat follows symbolic links, so a link has the identity of its target.
  struct stat st {};
  if (stat(name, &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) return false;
  *id = FileIdentity{st.st_dev, st.st_ino};
  return true;
}
}  // namespace

bool file_identity(const char* name, FileIdentity* id) { return identity_of(name, false, id); }

bool regular_file_identity(const char* name, FileIdentity* id) { return identity_of(name, true, id); }

// True for two spellings of one file and for links to it. False also when either name cannot be
// looked up, so it does not prove that there are two files.
bool same_file(const char* a, const char* b) {
  FileIdentity ia{}, ib{};
  return file_identity(a, &ia) && file_identity(b, &ib) && ia == ib;
}

namespace {
/// The offset of the first zero byte from `from` on, up to `to` (-1: the end
/// of the file), or -1.
int64_t first_nul_byte(int fd, int64_t from, int64_t to, char* block, size_t size) {
  int64_t offset = from;
  while (to < 0 || offset < to) {
    const size_t want = to < 0 ? size : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), to - offset));
    // pread takes its offset as an argument and leaves the descriptor's own position alone, which
    // lets several stretches be read through one descriptor at the same time.
    ssize_t n = pread(fd, block, want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* nul = static_cast<const char*>(std::memchr(block, 0, static_cast<size_t>(n)));
    if (nul != nullptr) return offset + (nul - block);
    offset += n;
  }
  return -1;
}
}  // namespace

// Sets *position and *line only when it returns true. The line counts from 1 at the start of the
// file, even when the search starts later at from.
bool find_nul_byte(int fd, int64_t from, int64_t* position, int32_t* line) {
  constexpr size_t kBlock = 1 << 15;
  char block[kBlock];
  // A large file (a documentation file read again) is searched in stretches
  // side by side: the first zero byte is the first of the first stretch
  // that holds one.
  constexpr int64_t kStretch = 8 << 20;
  struct stat st {};
  int64_t found = -1;
  // Only a regular file has a size that can be divided up, and only more than 16 MiB still to
  // search is worth it; the rest is read in one pass.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size - from > 2 * kStretch) {
    const int64_t end = st.st_size;
    // Rounded up: 20 MiB give three stretches, the last of them 4 MiB long.
    const auto stretches = static_cast<size_t>((end - from + kStretch - 1) / kStretch);
    std::vector<int64_t> first(stretches, -1);
    for_each_piece_apart(stretches, 1, [&](size_t begin, size_t stop) {
      // Each call has a buffer of its own, since block would be overwritten by stretches read at
      // the same time. The results need no lock because each stretch writes only its own element.
      std::vector<char> own(1 << 20);
      for (size_t i = begin; i < stop; ++i) {
        const int64_t at = from + static_cast<int64_t>(i) * kStretch;
        first[i] = first_nul_byte(fd, at, std::min(end, at + kStretch), own.data(), own.size());
      }
    });
    for (int64_t f : first)
      if (f >= 0) {
        found = f;
        break;
      }
    // What the file grew by meanwhile.
    if (found < 0) found = first_nul_byte(fd, end, -1, block, kBlock);
  } else {
    found = first_nul_byte(fd, from, -1, block, kBlock);
  }
  if (found < 0) return false;
  *position = found;
  // Rare: the lines before it are counted only now.
  int32_t lines = 1;
  // Counts the line ends in front of the zero byte: in "ab", a line end, "c" and a zero byte, the
  // position is 4 and the line is 2.
  for (int64_t at = 0; at < *position;) {
    ssize_t n = pread(fd, block, static_cast<size_t>(std::min<int64_t>(kBlock, *position - at)), at);
    if (n <= 0) break;
    lines += static_cast<int32_t>(std::count(block, block + n, '\n'));
    at += n;
  }
  *line = lines;
  return true;
}

bool find_nul_byte(const char* name, int64_t* position, int32_t* line) {
  // Close-on-exec keeps the descriptor out of programs started meanwhile. A file that cannot be
  // opened gives false, just like one without a zero byte.
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = find_nul_byte(fd, 0, position, line);
  close(fd);
  return found;
}

// Inside single quotes the shell takes each character literally except the quote itself. That one
// is written by closing the quotes, adding an escaped quote and opening them again, so it's
// becomes 'it'\''s'. An empty name becomes '' and stays an argument.
std::string shell_quote(const char* name) {
  std::string quoted = "'";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\'')
      quoted += "'\\''";
    else
      quoted += *p;
  }
  quoted += '\'';
  return quoted;
}

// The command goes through the shell, so file names in it need shell_quote. The full screen is
// left only when the command's output is to be seen.
int Msystem(const char* command, int show) {
  MDUMP("system command %s", command);
  std::string line = command;
  if (show == 0) line += " >/dev/null 2>&1";
  MessageScreen* screen = TAVscreen_state == 'W' ? message_screen() : nullptr;
  if (screen != nullptr && show != 0) screen->leave_full_screen();
  std::fflush(stdout);
  int status = std::system(line.c_str());
  if (screen != nullptr && show != 0) screen->restore_full_screen();
  int result = status;
  // A normal exit is reduced to its code, so a raw status of 256 becomes 1. A command ended by a
  // signal keeps the raw status, and -1 means that it could not be started.
  if (status != -1 && WIFEXITED(status)) result = WEXITSTATUS(status);
  if (result < 0) Mserious("Msystem:%s returned %d", command, result);
  return result;
}

// Starts the program without a shell, so the arguments need no quoting, and with input and output
// on the null device. Returns its exit code, or -1 when there is nothing to run, the fork or the
// exec fails, or the program does not exit normally.
int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  MDUMP("run %s", argv[0].c_str());
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and output buffers that the child has copied from its parent.
    // The parent reads 127 as a failed start, so a program that exits with 127 itself is reported
    // as -1 too.
    _exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait, which is then repeated so that the child is still collected.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return WEXITSTATUS(status);
}

void Mcopy_except(FILE* input, FILE* output, const char* table_name, char marker) {
  std::string key;
  key += marker;
  key += table_name;
  key += marker;
  MDUMP("copy_except look for %s", key.c_str());
  if (input == nullptr || output == nullptr) {
    Muser("Mcopy_except has NULL file: %p,%p,%s,%c", static_cast<void*>(input), static_cast<void*>(output),
          table_name, marker);
    return;
  }
  bool copying = true;
  std::string line;
  int32_t before = 0;
  int32_t after = 0;
  while (Mgets_whole(&line, input, &after)) {
    // The reader ends a file with a line end by one more, empty line that
    // the file does not hold; copying it would grow the file at every save.
    if (after == before && line == "\n") break;
    before = after;
    // A line that begins with the marker first switches copying on, and the next test switches it
    // off again if it is the unwanted head. Two tables of that name in a row are thus both
    // dropped, and copying resumes at the next other head.
    if (!copying && !line.empty() && line[0] == marker) copying = true;
    if (!line.empty() && line[0] == marker && line.compare(0, key.size(), key) == 0) copying = false;
    if (copying) Mprintf(output, "%s", line.c_str());
  }
  Mprintf(output, nullptr);
  finish_output_file(output);
  Mgets_whole(nullptr, input, nullptr);
  finish_input_file(input);
}

void Mformat_error(const char* text, const char* name, int expected, int found) {
  MDUMP("FORMAT %s", text);
  Mfatal("format in %s got %d not %d", name, found, expected);
}

// The character is cut to 0 to 255, and 0 stands for a key that is known by its scan code alone. A
// caller that does not need the scan code may pass null.
int Mgetkey(int* scan) {
  int s = 0;
  int c = message_console().read_key(&s);
  if (c == 3 && s == 46) Mfatal("Control C pressed");
  if (scan != nullptr) *scan = s;
  return c & 0xFF;
}

void Mstuff_enter() {
  if (stuffer == nullptr) return;
  // The flush has to come before the push, so that Enter is the next key read and is not flushed
  // itself.
  stuffer->flush();
  stuffer->push_front(kCharEnter, kScanEnter);
}

int function_key_scan(const char* name) {
  if (name == nullptr || name[0] != 'F' || name[1] == '\0') return -1;
  int n = 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    // Stops as soon as the number is past 10, so a long row of digits cannot overflow n. "F10"
    // gives kScanF1 + 9, while "F0" and "F11" give -1.
    if (*p < '0' || *p > '9' || n > 10) return -1;
    n = n * 10 + (*p - '0');
  }
  return n >= 1 && n <= 10 ? kScanF1 - 1 + n : -1;
}

void put_function_key(const char* name) {
  int character = 0;
  int scan = function_key_scan(name);
  // Esc is taken in any case of letters, but a function key needs a capital F. An unknown name is
  // reported even when no stuffer is set, since the name is checked first.
  if (scan == -1 && name != nullptr && strcasecmp(name, "esc") == 0) {
    character = kCharEsc;
    scan = kScanEsc;
  }
  if (scan == -1) {
    Mserious("KEY:put_function_key (%s) failed", name != nullptr ? name : "");
    return;
  }
  MDUMP("stuff with ascii %x scan %x", character, scan);
  if (stuffer == nullptr) return;
  stuffer->flush();
  stuffer->push_front(character, scan);
}

void Mdate_string(char* buffer, size_t size) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900, hence the additions. A buffer that is too small
  // gets a shortened but terminated text.
  std::snprintf(buffer, size, "%d-%d-%d, %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
}

}  // namespace qx
