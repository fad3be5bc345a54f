// Staged writing of a site's files: temporary names, one sync of the file
// system, renames, and the listing of what was written.
#include "documentation/site_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "foundation/ordered_work.h"
#include "foundation/replacement.h"

namespace qx {

namespace {

constexpr size_t kWriteChunk = 1 << 20;

std::string error_text(int error_number) { return std::strerror(error_number); }

bool make_folders(const std::string& folder, std::string* error) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = folder + " is not a folder";
    return false;
  }
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(folder.substr(0, slash), error)) return false;
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + error_text(errno);
    return false;
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_site_file_name(std::string_view name) {
  if (name.empty() || name[0] == '.' || name.size() > 240) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '~')) return false;
  return true;
}

SiteFiles::~SiteFiles() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SiteFiles::path_of(const std::string& name) const { return folder_ + "/" + name; }

bool SiteFiles::open(const std::string& folder, std::string* error) {
  folder_ = folder;
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (folder_.empty()) folder_ = ".";
  if (!make_folders(folder_, error)) return false;
  if (DIR* dir = opendir(folder_.c_str())) {
    size_t prefix = std::strlen(kTemporaryPrefix);
    while (dirent* entry = readdir(dir))
      if (std::strncmp(entry->d_name, kTemporaryPrefix, prefix) == 0) unlink(path_of(entry->d_name).c_str());
    closedir(dir);
  } else {
    *error = "cannot read " + folder_ + ": " + error_text(errno);
    return false;
  }
  return true;
}

void SiteFiles::fail(const std::string& what, int error_number) {
  if (error_.empty()) error_ = what + ": " + error_text(error_number);
}

int SiteFiles::create_temporary(const std::string& name) const {
  const std::string temporary = path_of(kTemporaryPrefix + name);
  // A name left where the temporary goes (a link, say) is removed, never
  // followed.
  unlink(temporary.c_str());
  return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

void SiteFiles::begin(const std::string& name) {
  end();
  written_.push_back(Written{name, 0});
  if (!error_.empty()) return;
  fd_ = create_temporary(name);
  if (fd_ < 0) fail("cannot write " + path_of(name), errno);
}

void SiteFiles::write(std::string_view text) {
  if (written_.empty()) return;
  written_.back().bytes += static_cast<int64_t>(text.size());
  buffer_.append(text);
  if (buffer_.size() >= kWriteChunk) flush();
}

void SiteFiles::flush() {
  if (fd_ >= 0 && error_.empty() && !write_whole(fd_, buffer_.data(), buffer_.size()))
    fail("cannot write " + path_of(written_.back().name), errno);
  buffer_.clear();
}

void SiteFiles::end() {
  if (written_.empty()) return;
  flush();
  if (fd_ >= 0) {
    // Starts the file on its way to disk now, so that the one sync before
    // the renames finds little left to do.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd_) != 0) fail("cannot write " + path_of(written_.back().name), errno);
    fd_ = -1;
  }
}

namespace {

/// Whether the path is a plain file (not followed through a link) of just
/// these bytes.
bool holds_just(const std::string& path, std::string_view text) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(text.size()))
    return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> block(1 << 16);
  size_t at = 0;
  bool same = true;
  while (same && at < text.size()) {
    ssize_t n = ::read(fd, block.data(), std::min(block.size(), text.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = false;
      break;
    }
    same = std::memcmp(block.data(), text.data() + at, static_cast<size_t>(n)) == 0;
    at += static_cast<size_t>(n);
  }
  if (same) {
    char extra;
    same = ::read(fd, &extra, 1) == 0;
  }
  ::close(fd);
  return same;
}

}  // namespace

std::string SiteFiles::write_apart(const std::string& name, std::string_view text, bool* kept) const {
  *kept = holds_just(path_of(name), text);
  if (*kept) return std::string();
  int fd = create_temporary(name);
  if (fd < 0) return "cannot write " + path_of(name) + ": " + error_text(errno);
  bool ok = write_whole(fd, text.data(), text.size());
  int error_number = errno;
  if (ok) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_number = errno;
  }
  return ok ? std::string() : "cannot write " + path_of(name) + ": " + error_text(error_number);
}

void SiteFiles::add_written(const std::string& name, int64_t bytes, const std::string& failure, bool kept) {
  end();
  written_.push_back(Written{name, bytes, kept});
  if (error_.empty()) error_ = failure;
}

void SiteFiles::abandon() {
  end();
  for (const Written& file : written_)
    if (!file.kept) unlink(path_of(kTemporaryPrefix + file.name).c_str());
  written_.clear();
}

bool SiteFiles::commit(std::string* error) {
  // The former listing names the pages the former site wrote.
  std::vector<std::string> former;
  {
    std::ifstream listing(path_of(kListing));
    std::string line;
    while (std::getline(listing, line))
      if (is_site_file_name(line)) former.push_back(line);
  }
  std::string listing_text;
  for (const Written& file : written_) listing_text += file.name + "\n";
  begin(kListing);
  write(listing_text);
  written_.back().bytes = 0;  // the listing is no page
  end();

  // Everything on disk before the first rename: one sync of the file
  // system instead of one per file.
  if (error_.empty()) {
    int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || syncfs(dir) != 0) fail("cannot bring " + folder_ + " to disk", errno);
    if (dir >= 0) ::close(dir);
  }
  if (!error_.empty()) {
    *error = error_;
    abandon();
    return false;
  }
  std::unordered_set<std::string> now;
  for (const Written& file : written_) now.insert(file.name);
  // The renames in pieces apart: a rename over a page of the former site
  // frees that page's blocks, which several threads do sooner than one.
  // The first failure in the order of the files is the one said.
  std::vector<int> failed(written_.size(), 0);
  constexpr size_t kRenamesPerPiece = 256;
  for_each_piece_apart(written_.size(), kRenamesPerPiece, [this, &failed](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const std::string& name = written_[i].name;
      if (!written_[i].kept && rename(path_of(kTemporaryPrefix + name).c_str(), path_of(name).c_str()) != 0) failed[i] = errno;
    }
  });
  for (size_t i = 0; i < failed.size(); ++i)
    if (failed[i] != 0) {
      fail("cannot rename into " + path_of(written_[i].name), failed[i]);
      break;
    }
  if (!error_.empty()) {
    *error = error_;
    abandon();
    return false;
  }
  for (const std::string& name : former)
    if (now.count(name) == 0 && is_regular_file(path_of(name))) unlink(path_of(name).c_str());
  sync_directory(folder_.c_str());
  written_.pop_back();  // the listing
  return true;
}

}  // namespace qx
