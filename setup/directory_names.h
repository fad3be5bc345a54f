// The names of one directory, looked up without regard to case, and the
// writing of whole files into it.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace qx {

/// An index of the entries of a directory by their lower-cased names, read
/// once. Files written through it are added, so later look-ups see them.
class DirectoryNames {
 public:
  explicit DirectoryNames(std::filesystem::path dir);

  /// Whether an entry of any case spelling of `name` exists.
  bool exists(const std::string& name) const;

  /// The entry's own spelling of `name`: `name` itself when it exists so or
  /// nothing matches, else the first matching entry in sorted order.
  std::string spelling_of(const std::string& name) const;

  /// Writes `text` as the whole file `name`, replacing the entry of any case
  /// spelling by rename once the text is on disk; false, with the old file
  /// left as it was, when it cannot be created, written, synced or renamed.
  bool write_file(const std::string& name, const std::string& text);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unordered_map<std::string, std::vector<std::string>> by_lower_name_;
};

}  // namespace qx
