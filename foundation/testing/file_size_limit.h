// Test helper: writes that fail part of the way, as on a full disk. Meant for
// the child of a death test, since it holds for the rest of the process.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace qx::testing_support {

/// From now on no file of the process grows beyond the given size: a write
/// past it fails (with EFBIG) instead of raising SIGXFSZ.
inline void limit_file_size(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace qx::testing_support
