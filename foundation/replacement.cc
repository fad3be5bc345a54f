// Temporary files of replacements under way, kept in a fixed table so that
// a signal handler can remove them without taking memory or locks.
#include "foundation/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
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

/// Lets go of the former file held open. Once it has no name left, its blocks
/// are freed on a helper thread.
void let_go_of_former(Slot& s, bool renamed) {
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
