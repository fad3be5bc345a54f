// The files of a web site, written so that the site already in the folder
// stays whole until the new one is complete: every file goes under a
// temporary name beside its final one, the file system is brought to disk,
// and only then is each renamed into place. A folder listing of what was
// written lets the next site remove its own pages that it no longer has,
// while files it never wrote are left alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

class SiteFiles {
 public:
  SiteFiles() = default;
  ~SiteFiles();
  SiteFiles(const SiteFiles&) = delete;
  SiteFiles& operator=(const SiteFiles&) = delete;

  /// Makes the folder (and its parents) when missing and removes the
  /// temporary files an interrupted site left. False with *error.
  bool open(const std::string& folder, std::string* error);

  /// Starts the file of that name (a plain name made by safe_name, no
  /// folder) and ends the one before.
  void begin(const std::string& name);
  void write(std::string_view text);
  /// Ends the current file.
  void end();

  /// Writes a whole file under its temporary name, on any thread (helpers
  /// write the pages they make); gives what failed, or an empty text. A
  /// file the folder already holds with just these bytes is left as it is
  /// (*kept): nothing to write, commit or rename. The main thread then adds
  /// it to the files written, in their order.
  std::string write_apart(const std::string& name, std::string_view text, bool* kept) const;
  void add_written(const std::string& name, int64_t bytes, const std::string& failure, bool kept);

  /// Puts every file written into place and removes the pages of the former
  /// site that this one has no more. False with *error, the temporary files
  /// gone and the former site as it was.
  bool commit(std::string* error);
  /// Removes the temporary files: the former site stays as it was.
  void abandon();

  struct Written {
    std::string name;
    int64_t bytes = 0;
    bool kept = false;  // the folder held it as it is: no temporary file
  };
  const std::vector<Written>& written() const { return written_; }

  /// The name of the folder's listing of the files the site wrote.
  static constexpr const char* kListing = ".kelpix-site";
  /// The prefix of the temporary names.
  static constexpr const char* kTemporaryPrefix = ".kelpix-new-";

 private:
  void flush();
  void fail(const std::string& what, int error_number);
  std::string path_of(const std::string& name) const;
  /// Opens the file's temporary name for writing, made anew: a descriptor,
  /// or -1 with errno set.
  int create_temporary(const std::string& name) const;

  std::string folder_;
  int fd_ = -1;
  std::string buffer_;
  std::vector<Written> written_;
  std::string error_;  // the first failure, empty while all went well
};

/// Whether a name can be a file of the site: a plain name of letters,
/// digits, "_", "-", "~" and ".", not beginning with "." (so neither "." nor
/// ".." nor a path). Names read back from a listing are checked with it.
bool is_site_file_name(std::string_view name);

}  // namespace qx
