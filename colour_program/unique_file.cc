// Files of names no other file has.
#include "colour_program/unique_file.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qx {

std::string make_unique_file(const std::string& prefix) {
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  close(fd);
  return name.data();
}

}  // namespace qx
