// Temporary files of replacements under way, kept in a fixed table so that
// a signal handler can remove them without taking memory or locks.
#include "foundation/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/ordered_work.h"

namespace qx {

namespace {

constexpr const char kTemporarySuffix[] = ".qxnewXXXXXX";
constexpr int kSlots = 8;
/// A former file this large is held open across the rename: the system
/// frees a file's blocks when the last name and descriptor go, which for a
/// file of many megabytes takes a while the caller need not wait for.
constexpr off_t kHeldFormerSize = 4 << 20;

struct Slot {
  volatile sig_atomic_t used = 0;
  bool existed = false;  // the target was there before
  int former = -1;       // the target held open, or -1
  int keeper = -1;       // the write end of the pipe of the target's keeper, or -1
  pid_t keeper_pid = 0;
  const char* label = nullptr;
  char temporary[PATH_MAX + sizeof kTemporarySuffix];
  char target[PATH_MAX];
};
Slot slots[kSlots];

/// Copies text onto the end of the zero-terminated buffer, never past size.
void append(char* buffer, size_t size, const char* text) {
  size_t at = std::strlen(buffer);
  while (*text != '\0' && at + 1 < size) buffer[at++] = *text++;
  buffer[at] = '\0';
}

/// The closing line of an unfinished replacement (async-signal-safe).
void unfinished_line(const Slot& s, char* line, size_t size) {
  line[0] = '\0';
  append(line, size, "\n");
  append(line, size, s.label != nullptr ? s.label : "The file");
  append(line, size, " ");
  append(line, size, s.target);
  append(line, size, s.existed ? " was not replaced; it stays as it was." : " was not written.");
}

/// The argument that starts a program as a keeper, and the descriptors a
/// keeper has: the read end of a pipe that nobody writes to, which tells it
/// to let go when it closes, and the former file.
constexpr const char kKeeperArgument[] = "--qx-keep-former-file";
constexpr int kKeeperWake = 0;
constexpr int kKeeperFile = 3;
/// Whether the program answers to that argument, as keep_former_file_if_asked
/// says.
bool keepers_answered = false;
std::string keeper_program_name = "keeper";
/// Keepers let go of and not yet waited for: each is waited for (without
/// blocking) at the next replacement, so that none stays a zombie for long.
constexpr int kMostLetGoKeepers = 8;
pid_t let_go_keepers[kMostLetGoKeepers] = {};

void wait_for_keepers_gone() {
  for (pid_t& pid : let_go_keepers)
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) pid = 0;
}

/// Starts this program again as the keeper of the former file: a process of
/// its own, in a session of its own, that holds the file and nothing else
/// (its standard output and error go nowhere) until the write end of its
/// pipe closes. That end is closed when the replacement ends, or by the
/// system when this process ends, however it ends. The file's blocks are
/// then freed in the keeper as it lets go, whoever waits for this process
/// not waiting for that. Returns the keeper's pid and the write end, or -1
/// when no keeper could be started (the caller then holds the file itself).
int start_keeper(int former, pid_t* pid_out) {
  if (!keepers_answered) return -1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  // Out of the way of the numbers the keeper's descriptors are given.
  const int wake = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
  const int file = fcntl(former, F_DUPFD_CLOEXEC, 10);
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int result = wake < 0 || file < 0 ? EMFILE : 0;
  if (result == 0) {
    posix_spawn_file_actions_adddup2(&actions, wake, kKeeperWake);
    posix_spawn_file_actions_adddup2(&actions, file, kKeeperFile);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, kKeeperFile + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    char* arguments[] = {keeper_program_name.data(), const_cast<char*>(kKeeperArgument), nullptr};
    result = posix_spawn(pid_out, "/proc/self/exe", &actions, &attributes, arguments, environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (wake >= 0) close(wake);
  if (file >= 0) close(file);
  if (result != 0) {
    close(ends[1]);
    return -1;
  }
  return ends[1];
}

/// Lets go of the former file held open. Once it has no name left, its blocks
/// are freed: by its keeper, or else on a helper thread.
void let_go_of_former(Slot& s, bool renamed) {
  if (s.keeper >= 0) {
    close(s.keeper);
    s.keeper = -1;
    for (pid_t& pid : let_go_keepers)
      if (pid == 0) {
        pid = s.keeper_pid;
        break;
      }
  }
  const int fd = s.former;
  s.former = -1;
  if (fd < 0) return;
  if (renamed)
    start_helper_thread([fd] { close(fd); }).detach();
  else
    close(fd);
}

/// Removes the temporary files of earlier replacements of the path that no
/// process holds any more (a run killed outright, or a machine that went
/// down, leaves one). Each replacement under way holds a lock on its own,
/// so one that can be locked here was left behind.
void remove_left_temporaries(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".qxnew";
  const size_t wanted = stem.size() + 6;  // the six characters of mkostemp
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strlen(entry->d_name) != wanted || std::strncmp(entry->d_name, stem.c_str(), stem.size()) != 0) continue;
    const std::string left = folder + "/" + entry->d_name;
    int fd = open(left.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(left.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace

void keep_former_file_if_asked(int argc, char** argv) {
  struct stat wake {};
  if (argc == 2 && std::strcmp(argv[1], kKeeperArgument) == 0 && fstat(kKeeperWake, &wake) == 0 &&
      S_ISFIFO(wake.st_mode)) {
    char byte;
    for (;;) {
      const ssize_t got = read(kKeeperWake, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    _exit(0);
  }
  keepers_answered = true;
  if (argc > 0 && argv[0] != nullptr) keeper_program_name = argv[0];  // the caller's arguments need not last
}

int begin_replacement(const char* target, const char* label, int* slot_out) {
  Slot* slot = nullptr;
  for (Slot& s : slots)
    if (s.used == 0) {
      slot = &s;
      break;
    }
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  // A symbolic link stays: the file it leads to is the one replaced.
  std::string path = target;
  struct stat link {};
  if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(target, resolved) != nullptr) path = resolved;
  }
  if (path.size() >= sizeof slot->target) {
    errno = ENAMETOOLONG;
    return -1;
  }
  struct stat st {};
  bool existed = stat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  std::snprintf(slot->target, sizeof slot->target, "%s", path.c_str());
  std::snprintf(slot->temporary, sizeof slot->temporary, "%s%s", path.c_str(), kTemporarySuffix);
  slot->existed = existed;
  slot->label = label;
  // Listed before it exists, so that a signal from here on removes it.
  slot->used = 1;
  int fd = mkostemp(slot->temporary, O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    slot->used = 0;
    errno = error;
    return -1;
  }
  // The lock says that the file is in use for as long as this process holds
  // it; where the file system keeps no such locks, no earlier file is taken
  // for one left behind.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_left_temporaries(path);
  mode_t mode = 0;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  slot->former = existed && st.st_size >= kHeldFormerSize ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (slot->former >= 0) {
    wait_for_keepers_gone();
    slot->keeper = start_keeper(slot->former, &slot->keeper_pid);
    if (slot->keeper >= 0) {
      close(slot->former);
      slot->former = -1;
    }
  }
  *slot_out = static_cast<int>(slot - slots);
  return fd;
}

const char* replacement_temporary(int slot) { return slots[slot].temporary; }
const char* replacement_target(int slot) { return slots[slot].target; }

int complete_replacement(int slot) {
  Slot& s = slots[slot];
  if (s.used == 0) return 0;
  if (std::rename(s.temporary, s.target) != 0) return errno;
  s.used = 0;
  let_go_of_former(s, true);
  return sync_directory_of(s.target);
}

void abandon_replacement(int slot) {
  Slot& s = slots[slot];
  if (s.used == 0) return;
  unlink(s.temporary);
  let_go_of_former(s, false);
  s.used = 0;
}

bool write_whole(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

int sync_directory(const char* directory) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return result;
}

int sync_directory_of(const char* path) {
  std::string directory = path;
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? std::string(".") : directory.substr(0, slash == 0 ? 1 : slash);
  return sync_directory(directory.c_str());
}

bool replace_file_with(const char* target, std::string_view bytes, const char* label, std::string* error) {
  int slot = -1;
  const int fd = begin_replacement(target, label, &slot);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  int failure = write_whole(fd, bytes.data(), bytes.size()) ? 0 : errno;
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) failure = complete_replacement(slot);
  if (failure != 0) {
    abandon_replacement(slot);
    *error = std::strerror(failure);
    return false;
  }
  return true;
}

void report_unfinished_replacements() {
  char line[PATH_MAX + 200];
  for (const Slot& s : slots) {
    if (s.used == 0) continue;
    unfinished_line(s, line, sizeof line);
    std::fputs(line, stdout);
  }
  std::fflush(stdout);
}

void abandon_all_replacements(bool report) {
  char line[PATH_MAX + 200];
  for (Slot& s : slots) {
    if (s.used == 0) continue;
    unlink(s.temporary);
    if (report) {
      unfinished_line(s, line, sizeof line);
      ssize_t ignored = write(STDOUT_FILENO, line, std::strlen(line));
      (void)ignored;
    }
    s.used = 0;
  }
}

}  // namespace qx
