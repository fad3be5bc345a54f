// The names of one directory, looked up without regard to case, and the
// writing of whole files into it.
#include "setup/directory_names.h"

#include <algorithm>
#include <cctype>
#include <fstream>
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

bool DirectoryNames::write_file(const std::string& name,
                                const std::string& text) {
  std::string actual = spelling_of(name);
  std::ofstream file(dir_ / actual,
                     std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) return false;
  std::vector<std::string>& names = by_lower_name_[lower_case(actual)];
  if (std::find(names.begin(), names.end(), actual) == names.end()) {
    names.push_back(actual);
    std::sort(names.begin(), names.end());
  }
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace qx
