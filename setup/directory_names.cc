// The names of one directory, looked up without regard to case, and the
// writing of whole files into it.
#include "setup/directory_names.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>

namespace qx {
namespace {

std::string lower_case(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

}  // namespace

DirectoryNames::DirectoryNames(std::filesystem::path dir)
    : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec);
  // An unreadable directory simply holds no names we know of.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    by_lower_name_[lower_case(name)].push_back(name);
  }
  for (auto& [lower, names] : by_lower_name_) {
    std::sort(names.begin(), names.end());
  }
}

bool DirectoryNames::exists(const std::string& name) const {
  return by_lower_name_.count(lower_case(name)) != 0;
}

std::string DirectoryNames::spelling_of(const std::string& name) const {
  auto found = by_lower_name_.find(lower_case(name));
  if (found == by_lower_name_.end()) return name;
  const std::vector<std::string>& names = found->second;
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  return names.front();
}

namespace {

/// Writes all of text to fd; false on any failure.
bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

/// Replaces the file at path whole: the text goes to a temporary file beside
/// it, is committed to disk and renamed over it, so that a failure or a
/// crash leaves the old file (or none) and never a half-written one.
// While a replacement is being written, a signal that ends the program
// removes its temporary file first: the old file stays, and nothing is left
// beside it. Signals the program was started to ignore stay ignored.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU};
char pending_temporary[4096];
volatile sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_end(int signal_number) {
  if (temporary_pending != 0) unlink(pending_temporary);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

/// The handlers for the time one temporary file exists.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(const std::string& temporary) {
    if (temporary.size() >= sizeof pending_temporary) return;
    std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigfillset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    temporary_pending = 1;
    armed_ = true;
  }
  ~TemporaryGuard() {
    if (!armed_) return;
    temporary_pending = 0;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &before_[i], nullptr);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

 private:
  struct sigaction before_[std::size(kEndingSignals)] {};
  bool armed_ = false;
};

bool replace_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved;
  }
  struct stat before {};
  const bool existed = stat(target.c_str(), &before) == 0;
  std::string temporary = target.string() + ".qxnewXXXXXX";
  // No signal comes between the file's making and its guard.
  sigset_t all;
  sigset_t mask_before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask_before);
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  std::optional<TemporaryGuard> guard;
  if (fd >= 0) guard.emplace(temporary);
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  if (fd < 0) return false;
  mode_t mode = 0;
  if (existed) {
    mode = before.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  int directory = open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

}  // namespace

bool DirectoryNames::write_file(const std::string& name,
                                const std::string& text) {
  std::string actual = spelling_of(name);
  if (!replace_file(dir_ / actual, text)) return false;
  std::vector<std::string>& names = by_lower_name_[lower_case(actual)];
  if (std::find(names.begin(), names.end(), actual) == names.end()) {
    names.push_back(actual);
    std::sort(names.begin(), names.end());
  }
  return true;
}

}  // namespace qx
