// Appending as one piece: the text goes to the file's end, and a write that
// fails part of the way is undone by cutting the file back.
#include "foundation/whole_append.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cstdio>

#include "foundation/files.h"

namespace qx {

bool append_whole(const char* name, std::string_view text, int64_t* start) {
  FILE* out = open_append_file(name);
  struct stat st {};
  const int64_t before = fstat(fileno(out), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  bool ok = before >= 0;
  if (ok && !text.empty()) ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (ok) ok = std::fflush(out) == 0 && std::ferror(out) == 0;
  if (!ok) {
    // What the stream still holds is dropped, and the file cut back, before
    // the registry closes it: closing then has nothing left to write. A file
    // that cannot be cut back is past helping; the caller reports the failed
    // write all the same.
    __fpurge(out);
    std::clearerr(out);
    if (before >= 0) [[maybe_unused]] int cut = ftruncate(fileno(out), static_cast<off_t>(before));
  }
  finish_output_file(out);
  if (start != nullptr) *start = before;
  return ok;
}

}  // namespace qx
