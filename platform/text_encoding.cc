// UTF-8 decoding and the code page 437 table of the cell characters.
#include "platform/text_encoding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qx {
namespace {

constexpr std::array<char16_t, 32> kControlGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kHouse = 0x2302;  // the glyph of 127

constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

/// (Unicode, byte) for the high half, sorted by Unicode for the reverse lookup.
const std::array<std::pair<char16_t, unsigned char>, 128>& reverse_table() {
  // Built on the first call and kept for the life of the process; pairs sort by their first
  // member, which is what lets lower_bound search by character.
  static const auto table = [] {
    std::array<std::pair<char16_t, unsigned char>, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = {kHighHalf[i], static_cast<unsigned char>(128 + i)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte == 127) return kHouse;
  if (byte < 128) return byte;
  return kHighHalf[byte - 128];
}

// Only ASCII and the high half have a way back: the glyphs of the control codes, such as U+263A
// for byte 1, give -1.
int unicode_to_cp437(char32_t ch) {
  if (ch < 128) return static_cast<int>(ch);
  // Must come before the cast to char16_t below, which would cut 0x1F600 down to 0xF600 and look
  // up another character.
  if (ch > 0xFFFF) return -1;
  const auto& table = reverse_table();
  // Byte 0 in the probe sorts before the real entry of the same character, whose byte is 128 or
  // more, so the search lands on that entry and not past it.
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<char16_t, unsigned char>{static_cast<char16_t>(ch), 0});
  if (it == table.end() || it->first != ch) return -1;
  return it->second;
}

// Writes *ch and *length only when it returns valid; on the other two results the caller's values
// stay as they were.
Utf8Status utf8_decode_one(const unsigned char* bytes, size_t n, char32_t* ch, size_t* length) {
  unsigned char lead = bytes[0];
  size_t need;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *ch = lead;
    *length = 1;
    return Utf8Status::valid;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return Utf8Status::invalid;
  }
  for (size_t i = 1; i < need; ++i) {
    // Tested byte by byte, so a wrong byte that is already there wins over a missing one: E2 94 is
    // incomplete, while E2 41 is invalid at once.
    if (i >= n) return Utf8Status::incomplete;
    unsigned char b = bytes[i];
    if ((b & 0xC0) != 0x80) return Utf8Status::invalid;
    value = (value << 6) | (b & 0x3F);
    // The second byte settles these cases, so E0 80 is reported invalid even when the third byte
    // has not arrived, instead of asking for more input.
    if (i == 1) {
      if (lead == 0xE0 && b < 0xA0) return Utf8Status::invalid;  // overlong
      if (lead == 0xED && b >= 0xA0) return Utf8Status::invalid;  // surrogate
      if (lead == 0xF0 && b < 0x90) return Utf8Status::invalid;  // overlong
      if (lead == 0xF4 && b >= 0x90) return Utf8Status::invalid;  // beyond U+10FFFF
    }
  }
  if (value < minimum) return Utf8Status::invalid;
  *ch = value;
  *length = need;
  return Utf8Status::valid;
}

std::u32string decode_text(const char* text) {
  std::u32string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  while (p[n] != 0) ++n;
  // Each character takes at least one byte, so n is an upper bound on the cells.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    char32_t ch = 0;
    size_t length = 0;
    if (utf8_decode_one(p + i, n - i, &ch, &length) == Utf8Status::valid) {
      out.push_back(ch);
      i += length;
    } else {
      // Incomplete and invalid are treated alike here, as no more bytes will follow. Only one byte
      // is consumed, so decoding starts afresh at the next: a final E2 94 becomes two cells, one
      // for each byte.
      out.push_back(cp437_to_unicode(p[i]));
      ++i;
    }
  }
  return out;
}

char32_t cell_character(int code) {
  // A signed char holding 0xC4 arrives as -60 and becomes 196, the same code an unsigned one
  // gives.
  if (code < 0 && code >= -128) code += 256;
  if (code < 0) return U' ';
  if (code < 128) return static_cast<char32_t>(code);
  // This range is taken as code page bytes before the Unicode case is reached: 233 gives U+0398,
  // not U+00E9.
  if (code < 256) return cp437_to_unicode(static_cast<unsigned char>(code));
  // Surrogates and values beyond U+10FFFF are no characters, so the replacement character stands
  // in for them.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  return static_cast<char32_t>(code);
}

char32_t display_character(char32_t ch) {
  if (ch == 0) return U' ';
  if (ch < 32 || ch == 127) return cp437_to_unicode(static_cast<unsigned char>(ch));
  return ch;
}

void append_utf8(char32_t ch, std::string* out) {
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    // U+2500 splits into 2, 0x14 and 0, which gives the bytes E2 94 80.
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace qx
