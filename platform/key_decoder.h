// Decoding of terminal input: the bytes a terminal sends for a key become
// the (character code, scan code) pair of the PC keyboard, and mouse
// reports become positions. Both decoders are pure functions over a byte
// buffer, answering complete, partial or not mine with the bytes used.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/terminal.h"

namespace qx {

enum class DecodeResult {
  complete,  ///< a key or report, made of `used` bytes
  partial,   ///< the bytes begin one but more must come
  not_mine,  ///< not one; `used` bytes (maybe 0) belong to nothing and can go
};

struct KeyDecode {
  DecodeResult result = DecodeResult::not_mine;
  size_t used = 0;
  PcKey key;
};

struct MouseDecode {
  DecodeResult result = DecodeResult::not_mine;
  size_t used = 0;
  MouseReport report;
};

/// Scan code of a printable ASCII character on the US keyboard, 0 for others.
int us_scan_code(int ch);

/// A terminfo key capability and the key it stands for.
struct KeyCapability {
  const char* name;
  PcKey key;
};

class KeyDecoder {
 public:
  /// A decoder over the built-in key table.
  KeyDecoder();

  /// Adds (or replaces) the key that a terminal sequence means.
  void add_sequence(const std::string& bytes, PcKey key);

  /// Decodes the key at the start of the bytes. With more_may_follow false
  /// (the wait for further bytes has run out) nothing is partial: a lone Esc
  /// is the Esc key, and a sequence cut short gives its first key.
  KeyDecode decode(const unsigned char* bytes, size_t n, bool more_may_follow) const;

  /// The terminfo capabilities of the keys in the table, for a backend that
  /// adds the sequences its terminal declares.
  static const std::vector<KeyCapability>& capabilities();

 private:
  std::unordered_map<std::string, PcKey> sequences_;
  std::unordered_set<std::string> prefixes_;  // proper prefixes of escape sequences
  size_t longest_ = 0;
};

/// The decoder over the built-in table, built once.
const KeyDecoder& builtin_key_decoder();

/// Decodes an SGR mouse report ("ESC [ < b ; x ; y M" or "m") or an old
/// X10 one ("ESC [ M" and three bytes) at the start of the bytes.
MouseDecode decode_mouse_report(const unsigned char* bytes, size_t n, bool more_may_follow);

}  // namespace qx
