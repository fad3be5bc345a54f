// Replacing a file through a temporary file and rename(2).
#include "colour_program/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/files.h"
#include "foundation/messages.h"

namespace qx {

namespace {

std::string reason(int error_number) { return std::strerror(error_number); }

/// The file a path stands for: a link's target, however many links lead there.
std::string target_of(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

/// Commits the directory's entries, so that the rename outlives a crash.
void commit_directory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::string make_unique_file(const std::string& prefix) {
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  close(fd);
  return name.data();
}

bool replace_file_contents(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string target = target_of(path);
  size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;

  const std::string temporary = make_unique_file(directory + "." + base + ".");
  if (temporary.empty()) {
    *error = reason(errno);
    return false;
  }
  FILE* out = open_write_file(temporary.c_str());
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
  int saved_errno = errno;
  // A new file gets the permissions any new file gets; the temporary one has
  // only the owner's.
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = existed ? old.st_mode & 07777 : 0666 & ~mask;
  if (written && fchmod(fileno(out), mode) != 0) {
    written = false;
    saved_errno = errno;
  }
  if (written && fsync(fileno(out)) != 0) {
    written = false;
    saved_errno = errno;
  }
  if (finish_output_file(out) != 0 && written) {
    written = false;
    saved_errno = errno;
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    saved_errno = errno;
  }
  if (!written) {
    std::remove(temporary.c_str());
    *error = reason(saved_errno != 0 ? saved_errno : EIO);
    return false;
  }
  commit_directory(directory);
  MDUMP("replaced %s", target.c_str());
  return true;
}

}  // namespace qx
