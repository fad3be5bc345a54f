// Backups and spliced modules written beside the file they replace, synced,
// and renamed into place.
#include "editing/module_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/messages.h"
#include "foundation/replacement.h"

namespace qx {

namespace {

ReplaceStepHook step_hook = nullptr;
// A negative count means no limit; 0 makes the next write of at least one byte fail.
int64_t writes_left = -1;

void step(ReplaceStep s) {
  if (step_hook != nullptr) step_hook(s);
}

// Must be called before anything else can change errno.
std::string reason() { return std::strerror(errno); }

/// Writes all of the bytes; false with errno set. The test hook's count of
/// bytes that may still be written makes a full disk after them.
bool write_all(int fd, const char* data, size_t n) {
  if (writes_left < 0) return write_whole(fd, data, n);
  // The part that still fits is really written, as on a disk that fills up. With 5 left and 8 to
  // write, 5 go out, the count drops to 0 and the call fails with ENOSPC.
  const size_t allowed = std::min<size_t>(n, static_cast<size_t>(writes_left));
  if (!write_whole(fd, data, allowed)) return false;
  writes_left -= static_cast<int64_t>(allowed);
  if (allowed < n) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

/// Copies bytes [start, end) of the open file (end -1: to its end).
bool copy_range(int from, int64_t start, int64_t end, int to, std::string* error, const std::string& name) {
  // The range is copied in pieces of up to 64 KiB, so a large module is never held in memory
  // whole.
  std::vector<char> buffer(1 << 16);
  int64_t at = start;
  while (end < 0 || at < end) {
    size_t want = buffer.size();
    if (end >= 0) want = std::min<int64_t>(static_cast<int64_t>(want), end - at);
    // Reading at an explicit offset leaves the descriptor's own position alone, so splice_module
    // can copy two separate ranges from one open file.
    ssize_t got = ::pread(from, buffer.data(), want, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + name + ": " + reason();
      return false;
    }
    // End of file is the normal finish for an open-ended copy. With a fixed end it means the file
    // has shrunk since the offsets were taken, and the copy must fail.
    if (got == 0) {
      if (end >= 0) {
        *error = name + " is shorter than it was";
        return false;
      }
      break;
    }
    if (!write_all(to, buffer.data(), static_cast<size_t>(got))) {
      *error = reason();
      return false;
    }
    // A read may return less than was asked for, so the position moves by what actually came.
    at += got;
  }
  return true;
}

/// A file being written under a temporary name; removed unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {
    // Truncating takes over a leftover of the same name. Only the owner can open the file until
    // finish() sets the final mode.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(name_.c_str());
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  /// Synced and closed, with the given permission bits.
  bool finish(mode_t mode) {
    // The mode is set before the sync so that it is covered too, and both come before the rename,
    // so the target name never refers to unsynced data.
    bool done = ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0;
    int closing = ::close(fd_);
    // Keeps the destructor from closing the same number again, which may by then belong to another
    // file.
    fd_ = -1;
    return done && closing == 0;
  }
  bool rename_to(const std::string& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return false;
    // After the rename the temporary name is gone, so the destructor has nothing to remove.
    kept_ = true;
    // The rename is a change to the directory, not to the file, so the file's own sync does not
    // cover it.
    sync_directory_of(target.c_str());
    return true;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool kept_ = false;
};

mode_t mode_of(int fd, mode_t otherwise) {
  struct stat st {};
  // The mask keeps the permission, set-id and sticky bits and drops the file type.
  return ::fstat(fd, &st) == 0 ? (st.st_mode & 07777) : otherwise;
}

}  // namespace

std::string directory_part(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash stays, so a file name can be appended directly: "src/a.c" gives "src/", and "a.c"
  // gives an empty string, meaning the current directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void set_replace_step_hook(ReplaceStepHook hook) { step_hook = hook; }
void fail_writes_after(int64_t bytes) { writes_left = bytes; }

bool write_synced_file(const std::string& name, const std::string& bytes, std::string* error) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = reason();
    return false;
  }
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // The reason is taken before the close, which could overwrite errno; a failing close is reported
  // only if nothing failed earlier.
  if (!ok) *error = reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = reason();
  }
  if (!ok) ::unlink(name.c_str());
  return ok;
}

bool write_backup(const std::string& source, const std::string& backup, std::string* error) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot read " + source + ": " + reason();
    return false;
  }
  // The copy grows under another name, so an existing backup stays whole until the new one is
  // complete and synced.
  TemporaryFile out(backup + ".new");
  bool ok = out.ok();
  if (!ok) *error = reason();
  // The short circuit keeps the first error message and never copies to a descriptor that failed
  // to open.
  ok = ok && copy_range(in, 0, -1, out.fd(), error, source);
  if (ok && !out.finish(mode_of(in, 0644))) {
    ok = false;
    *error = reason();
  }
  ::close(in);
  if (!ok) return false;
  step(ReplaceStep::kBackupWritten);
  if (!out.rename_to(backup)) {
    *error = reason();
    return false;
  }
  step(ReplaceStep::kBackupInPlace);
  return true;
}

bool splice_module(const std::string& module, int64_t start, int64_t end, const std::string& text_file,
                   std::string* error) {
  int in = ::open(module.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot read " + module + ": " + reason();
    return false;
  }
  int text = ::open(text_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (text < 0) {
    *error = "cannot read " + text_file + ": " + reason();
    ::close(in);
    return false;
  }
  // The new module is built in the module's own directory because a rename cannot cross file
  // systems.
  TemporaryFile out(directory_part(module) + kAssemblyFile);
  bool ok = out.ok();
  if (!ok) *error = reason();
  // The bytes from start up to end give way to the text: with "ABCDEF", start 2, end 4 and text
  // "xyz" the result is "ABxyzEF". Equal offsets insert without removing anything.
  ok = ok && copy_range(in, 0, start, out.fd(), error, module) && copy_range(text, 0, -1, out.fd(), error, text_file) &&
       copy_range(in, end, -1, out.fd(), error, module);
  if (ok) step(ReplaceStep::kAssemblyWritten);
  if (ok && !out.finish(mode_of(in, 0644))) {
    ok = false;
    *error = reason();
  }
  ::close(in);
  ::close(text);
  // Leaving here removes the temporary file through its destructor; the module has not been
  // touched.
  if (!ok) return false;
  step(ReplaceStep::kAssemblySynced);
  if (!out.rename_to(module)) {
    *error = reason();
    return false;
  }
  step(ReplaceStep::kModuleInPlace);
  return true;
}

}  // namespace qx
