// The key table: every sequence a terminal sends for a key, and the PC
// keyboard pair it stands for, plus the SGR mouse report parser.
#include "platform/key_decoder.h"

#include <array>
#include <cstring>

#include "foundation/pc_keys.h"
#include "platform/text_encoding.h"

namespace qx {
namespace {

constexpr unsigned char kEsc = 0x1B;

constexpr PcKey K(int character, int scan) { return PcKey{character, scan, false}; }
constexpr PcKey S(int character, int scan) { return PcKey{character, scan, true}; }

/// One key of the keyboard: its pairs plain, with Shift, with Ctrl and with
/// Alt, the sequences terminals send for it unmodified, the xterm form with
/// a modifier parameter ('_' stands for the modifier digit), the rxvt forms
/// with Shift and with Ctrl, and the terminfo capabilities that name it.
struct KeyRow {
  const char* name;
  PcKey plain, shifted, ctrl, alt;
  std::array<const char*, 4> sequences;
  const char* xterm_modified;
  const char* rxvt_shift;
  const char* rxvt_ctrl;
  const char* cap_plain;
  const char* cap_shift;
  const char* cap_ctrl;
};

// Shift with a cursor key gives the keypad pair of the PC with Num Lock off
// (the digit and the key's scan code), so that "Shift+Left" reads as the
// keypad's "4" with scan code 75.
constexpr KeyRow kKeyTable[] = {
    {"Up", K(0, kScanUp), S('8', kScanUp), K(0, 141), K(0, 152), {"\x1b[A", "\x1bOA"}, "\x1b[1;_A", "\x1b[a", "\x1bOa", "kcuu1", "kUP", "kUP5"},
    {"Down", K(0, kScanDown), S('2', kScanDown), K(0, 145), K(0, 160), {"\x1b[B", "\x1bOB"}, "\x1b[1;_B", "\x1b[b", "\x1bOb", "kcud1", "kDN", "kDN5"},
    {"Right", K(0, kScanRight), S('6', kScanRight), K(0, kScanCtrlRight), K(0, 157), {"\x1b[C", "\x1bOC"}, "\x1b[1;_C", "\x1b[c", "\x1bOc", "kcuf1", "kRIT", "kRIT5"},
    {"Left", K(0, kScanLeft), S('4', kScanLeft), K(0, kScanCtrlLeft), K(0, 155), {"\x1b[D", "\x1bOD"}, "\x1b[1;_D", "\x1b[d", "\x1bOd", "kcub1", "kLFT", "kLFT5"},
    {"Home", K(0, kScanHome), S('7', kScanHome), K(0, 119), K(0, 151), {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}, "\x1b[1;_H", "\x1b[7$", "\x1b[7^", "khome", "kHOM", "kHOM5"},
    {"End", K(0, kScanEnd), S('1', kScanEnd), K(0, 117), K(0, 159), {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}, "\x1b[1;_F", "\x1b[8$", "\x1b[8^", "kend", "kEND", "kEND5"},
    {"PgUp", K(0, kScanPgUp), S('9', kScanPgUp), K(0, kScanCtrlPgUp), K(0, 153), {"\x1b[5~"}, "\x1b[5;_~", "\x1b[5$", "\x1b[5^", "kpp", "kPRV", "kPRV5"},
    {"PgDn", K(0, kScanPgDn), S('3', kScanPgDn), K(0, kScanCtrlPgDn), K(0, 161), {"\x1b[6~"}, "\x1b[6;_~", "\x1b[6$", "\x1b[6^", "knp", "kNXT", "kNXT5"},
    {"Ins", K(0, kScanIns), S('0', kScanIns), K(0, 146), K(0, 162), {"\x1b[2~"}, "\x1b[2;_~", "\x1b[2$", "\x1b[2^", "kich1", "kIC", "kIC5"},
    {"Del", K(0, kScanDel), S('.', kScanDel), K(0, 147), K(0, 163), {"\x1b[3~"}, "\x1b[3;_~", "\x1b[3$", "\x1b[3^", "kdch1", "kDC", "kDC5"},
    {"F1", K(0, kScanF1), S(0, 84), K(0, 94), K(0, 104), {"\x1bOP", "\x1b[11~", "\x1b[[A"}, "\x1b[1;_P", nullptr, nullptr, "kf1", "kf13", "kf25"},
    {"F2", K(0, kScanF2), S(0, 85), K(0, 95), K(0, 105), {"\x1bOQ", "\x1b[12~", "\x1b[[B"}, "\x1b[1;_Q", nullptr, nullptr, "kf2", "kf14", "kf26"},
    {"F3", K(0, kScanF3), S(0, 86), K(0, 96), K(0, 106), {"\x1bOR", "\x1b[13~", "\x1b[[C"}, "\x1b[1;_R", nullptr, nullptr, "kf3", "kf15", "kf27"},
    {"F4", K(0, kScanF4), S(0, 87), K(0, 97), K(0, 107), {"\x1bOS", "\x1b[14~", "\x1b[[D"}, "\x1b[1;_S", nullptr, nullptr, "kf4", "kf16", "kf28"},
    {"F5", K(0, kScanF5), S(0, 88), K(0, 98), K(0, 108), {"\x1b[15~", "\x1b[[E"}, "\x1b[15;_~", nullptr, nullptr, "kf5", "kf17", "kf29"},
    {"F6", K(0, kScanF6), S(0, 89), K(0, 99), K(0, 109), {"\x1b[17~"}, "\x1b[17;_~", nullptr, nullptr, "kf6", "kf18", "kf30"},
    {"F7", K(0, kScanF7), S(0, 90), K(0, 100), K(0, 110), {"\x1b[18~"}, "\x1b[18;_~", nullptr, nullptr, "kf7", "kf19", "kf31"},
    {"F8", K(0, kScanF8), S(0, 91), K(0, 101), K(0, 111), {"\x1b[19~"}, "\x1b[19;_~", nullptr, nullptr, "kf8", "kf20", "kf32"},
    {"F9", K(0, kScanF9), S(0, 92), K(0, 102), K(0, 112), {"\x1b[20~"}, "\x1b[20;_~", nullptr, nullptr, "kf9", "kf21", "kf33"},
    {"F10", K(0, kScanF10), S(0, 93), K(0, 103), K(0, 113), {"\x1b[21~"}, "\x1b[21;_~", nullptr, nullptr, "kf10", "kf22", "kf34"},
    {"F11", K(0, 133), S(0, 135), K(0, 137), K(0, 139), {"\x1b[23~"}, "\x1b[23;_~", nullptr, nullptr, "kf11", "kf23", "kf35"},
    {"F12", K(0, 134), S(0, 136), K(0, 138), K(0, 140), {"\x1b[24~"}, "\x1b[24;_~", nullptr, nullptr, "kf12", "kf24", "kf36"},
    // Keys of one sequence and no modified forms.
    {"Enter", K(kCharEnter, kScanEnter), {}, {}, {}, {"\r", "\n"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"KeypadEnter", K(kCharEnter, kScanKeypadEnter), {}, {}, {}, {"\x1bOM"}, nullptr, nullptr, nullptr, "kent", nullptr, nullptr},
    {"Backspace", K(kCharBackspace, kScanBackspace), {}, {}, {}, {"\x7f"}, nullptr, nullptr, nullptr, "kbs", nullptr, nullptr},
    {"Tab", K(kCharTab, kScanTab), {}, {}, {}, {"\t"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ShiftTab", S(0, 15), {}, {}, {}, {"\x1b[Z"}, nullptr, nullptr, nullptr, "kcbt", nullptr, nullptr},
    {"Ctrl+2", K(0, 3), {}, {}, {}, {"\x00"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Ctrl+Backslash", K(28, 43), {}, {}, {}, {"\x1c"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Ctrl+RightBracket", K(29, 27), {}, {}, {}, {"\x1d"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Ctrl+6", K(30, 7), {}, {}, {}, {"\x1e"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Ctrl+Minus", K(31, 12), {}, {}, {}, {"\x1f"}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

/// The US keyboard: the characters of each scan code, unshifted and shifted.
struct LayoutRow {
  int scan;
  char plain, shifted;
};
constexpr LayoutRow kUsLayout[] = {
    {2, '1', '!'},   {3, '2', '@'},  {4, '3', '#'},  {5, '4', '$'},  {6, '5', '%'},   {7, '6', '^'},
    {8, '7', '&'},   {9, '8', '*'},  {10, '9', '('}, {11, '0', ')'}, {12, '-', '_'},  {13, '=', '+'},
    {16, 'q', 'Q'},  {17, 'w', 'W'}, {18, 'e', 'E'}, {19, 'r', 'R'}, {20, 't', 'T'},  {21, 'y', 'Y'},
    {22, 'u', 'U'},  {23, 'i', 'I'}, {24, 'o', 'O'}, {25, 'p', 'P'}, {26, '[', '{'},  {27, ']', '}'},
    {30, 'a', 'A'},  {31, 's', 'S'}, {32, 'd', 'D'}, {33, 'f', 'F'}, {34, 'g', 'G'},  {35, 'h', 'H'},
    {36, 'j', 'J'},  {37, 'k', 'K'}, {38, 'l', 'L'}, {39, ';', ':'}, {40, '\'', '"'}, {41, '`', '~'},
    {43, '\\', '|'}, {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'}, {47, 'v', 'V'},  {48, 'b', 'B'},
    {49, 'n', 'N'},  {50, 'm', 'M'}, {51, ',', '<'}, {52, '.', '>'}, {53, '/', '?'},  {57, ' ', ' '},
};

const std::array<unsigned char, 128>& us_scan_table() {
  static const auto table = [] {
    std::array<unsigned char, 128> t{};
    for (const LayoutRow& row : kUsLayout) {
      t[static_cast<unsigned char>(row.plain)] = static_cast<unsigned char>(row.scan);
      t[static_cast<unsigned char>(row.shifted)] = static_cast<unsigned char>(row.scan);
    }
    return t;
  }();
  return table;
}

/// The PC pair of Alt with a printable character.
PcKey alt_key(unsigned char c) {
  if (c == ' ') return K(' ', 57);
  if (c >= '1' && c <= '9') return K(0, 120 + (c - '1'));
  if (c == '0') return K(0, 129);
  if (c == '-') return K(0, 130);
  if (c == '=') return K(0, 131);
  return PcKey{0, us_scan_code(c), c >= 'A' && c <= 'Z'};
}

/// The pair for an xterm modifier digit (2 Shift, 3 Alt, 5 Ctrl, and sums).
PcKey modified_key(const KeyRow& row, int digit) {
  int bits = digit - 1;
  bool shift = (bits & 1) != 0;
  PcKey key = row.plain;
  if ((bits & 4) != 0)
    key = row.ctrl;
  else if ((bits & 2) != 0)
    key = row.alt;
  else if (shift)
    key = row.shifted;
  key.shift = shift;
  return key;
}

std::string with_digit(const char* pattern, int digit) {
  std::string s = pattern;
  for (char& c : s)
    if (c == '_') c = static_cast<char>('0' + digit);
  return s;
}

}  // namespace

int us_scan_code(int ch) {
  if (ch < 0 || ch >= 128) return 0;
  return us_scan_table()[ch];
}

KeyDecoder::KeyDecoder() {
  // Ctrl with a letter gives the letter's code 1 to 26 and the letter's scan
  // code; the rows below then claim Tab, Enter and the like.
  for (int code = 1; code <= 26; ++code)
    add_sequence(std::string(1, static_cast<char>(code)), K(code, us_scan_code('a' + code - 1)));
  for (const KeyRow& row : kKeyTable) {
    for (const char* seq : row.sequences) {
      if (seq == nullptr) continue;
      // The NUL of Ctrl+2 is a one-byte sequence of its own.
      add_sequence(seq[0] == '\0' ? std::string(1, '\0') : std::string(seq), row.plain);
    }
    if (row.xterm_modified != nullptr)
      for (int digit = 2; digit <= 8; ++digit) add_sequence(with_digit(row.xterm_modified, digit), modified_key(row, digit));
    if (row.rxvt_shift != nullptr) add_sequence(row.rxvt_shift, row.shifted);
    if (row.rxvt_ctrl != nullptr) add_sequence(row.rxvt_ctrl, row.ctrl);
  }
}

void KeyDecoder::add_sequence(const std::string& bytes, PcKey key) {
  if (bytes.empty()) return;
  sequences_[bytes] = key;
  if (bytes.size() > longest_) longest_ = bytes.size();
  for (size_t length = 1; length < bytes.size(); ++length) prefixes_.insert(bytes.substr(0, length));
}

const std::vector<KeyCapability>& KeyDecoder::capabilities() {
  static const std::vector<KeyCapability> caps = [] {
    std::vector<KeyCapability> out;
    for (const KeyRow& row : kKeyTable) {
      if (row.cap_plain != nullptr) out.push_back({row.cap_plain, row.plain});
      if (row.cap_shift != nullptr) out.push_back({row.cap_shift, modified_key(row, 2)});
      if (row.cap_ctrl != nullptr) out.push_back({row.cap_ctrl, modified_key(row, 5)});
    }
    return out;
  }();
  return caps;
}

KeyDecode KeyDecoder::decode(const unsigned char* bytes, size_t n, bool more_may_follow) const {
  KeyDecode out;
  if (n == 0) {
    out.result = DecodeResult::partial;
    return out;
  }
  const char* chars = reinterpret_cast<const char*>(bytes);
  if (more_may_follow && n < longest_ && prefixes_.count(std::string(chars, n)) != 0) {
    out.result = DecodeResult::partial;
    return out;
  }
  // The longest known sequence wins, so that a terminal's own longer form of
  // a key is never cut into a shorter one.
  for (size_t length = n < longest_ ? n : longest_; length >= 1; --length) {
    auto it = sequences_.find(std::string(chars, length));
    if (it != sequences_.end()) {
      out.result = DecodeResult::complete;
      out.used = length;
      out.key = it->second;
      return out;
    }
  }

  unsigned char first = bytes[0];
  if (first == kEsc) {
    if (n >= 2 && (bytes[1] == '[' || bytes[1] == 'O')) {
      // An escape sequence the table does not know: take it whole and drop it.
      size_t i = 2;
      if (bytes[1] == '[') {
        while (i < n && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
        while (i < n && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
      }
      if (i < n && bytes[i] >= 0x40 && bytes[i] <= 0x7E) {
        out.result = DecodeResult::not_mine;
        out.used = i + 1;
        return out;
      }
      if (i == n && more_may_follow) {
        out.result = DecodeResult::partial;
        return out;
      }
    }
    if (n == 1 && more_may_follow) {
      // A lone Esc counts once the wait for more bytes runs out.
      out.result = DecodeResult::partial;
      return out;
    }
    out.result = DecodeResult::complete;
    if (n >= 2) {
      unsigned char next = bytes[1];
      out.used = 2;
      if (next >= 0x20 && next <= 0x7E) {
        out.key = alt_key(next);
        return out;
      }
      if (next == 0x7F) {
        out.key = K(0, 14);
        return out;
      }
      if (next == '\r') {
        out.key = K(0, 28);
        return out;
      }
    }
    out.used = 1;
    out.key = K(27, 1);
    return out;
  }
  if (first < 0x80) {
    out.result = DecodeResult::complete;
    out.used = 1;
    out.key = K(first, us_scan_code(first));
    return out;
  }
  char32_t ch = 0;
  size_t length = 0;
  Utf8Status status = utf8_decode_one(bytes, n, &ch, &length);
  if (status == Utf8Status::incomplete && more_may_follow) {
    out.result = DecodeResult::partial;
    return out;
  }
  if (status == Utf8Status::valid) {
    int byte = unicode_to_cp437(ch);
    if (byte < 0) {
      // A character the 8-bit keyboard codes cannot carry.
      out.result = DecodeResult::not_mine;
      out.used = length;
      return out;
    }
    out.result = DecodeResult::complete;
    out.used = length;
    out.key = K(byte, 0);
    return out;
  }
  // Not UTF-8: the byte is taken as the character code it is.
  out.result = DecodeResult::complete;
  out.used = 1;
  out.key = K(first, 0);
  return out;
}

const KeyDecoder& builtin_key_decoder() {
  static const KeyDecoder decoder;
  return decoder;
}

namespace {

/// Reads a decimal number of at most 5 digits; false if there is none.
bool read_number(const unsigned char* bytes, size_t n, size_t* i, int* value) {
  size_t start = *i;
  int v = 0;
  while (*i < n && bytes[*i] >= '0' && bytes[*i] <= '9') {
    if (*i - start >= 5) return false;
    v = v * 10 + (bytes[*i] - '0');
    ++*i;
  }
  if (*i == start) return false;
  *value = v;
  return true;
}

void fill_report(int code, bool release, int x, int y, MouseReport* report) {
  report->column = x - 1;
  report->row = y - 1;
  if ((code & 64) != 0) {
    report->button = (code & 1) != 0 ? MouseButton::wheel_down : MouseButton::wheel_up;
    report->action = MouseAction::press;
    return;
  }
  switch (code & 3) {
    case 0: report->button = MouseButton::left; break;
    case 1: report->button = MouseButton::middle; break;
    case 2: report->button = MouseButton::right; break;
    default: report->button = MouseButton::other; break;
  }
  if ((code & 32) != 0)
    report->action = MouseAction::motion;
  else
    report->action = release || (code & 3) == 3 ? MouseAction::release : MouseAction::press;
}

}  // namespace

MouseDecode decode_mouse_report(const unsigned char* bytes, size_t n, bool more_may_follow) {
  MouseDecode out;
  static const unsigned char kSgr[] = {kEsc, '[', '<'};
  static const unsigned char kX10[] = {kEsc, '[', 'M'};
  size_t head = n < 3 ? n : 3;
  bool sgr = std::memcmp(bytes, kSgr, head) == 0;
  bool x10 = std::memcmp(bytes, kX10, head) == 0;
  if (n == 0 || (!sgr && !x10)) return out;
  if (n < 3) {
    if (more_may_follow) out.result = DecodeResult::partial;
    return out;
  }
  if (x10) {
    if (n < 6) {
      if (more_may_follow) out.result = DecodeResult::partial;
      return out;
    }
    int code = bytes[3] - 32;
    int x = bytes[4] - 32;
    int y = bytes[5] - 32;
    out.used = 6;
    if (code < 0 || x < 1 || y < 1) return out;  // malformed: dropped
    fill_report(code, false, x, y, &out.report);
    out.result = DecodeResult::complete;
    return out;
  }
  size_t i = 3;
  int values[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (!read_number(bytes, n, &i, &values[k])) break;
    if (k < 2) {
      if (i < n && bytes[i] == ';') {
        ++i;
        continue;
      }
      break;
    }
    if (i < n && (bytes[i] == 'M' || bytes[i] == 'm')) {
      bool release = bytes[i] == 'm';
      out.used = i + 1;
      if (values[1] < 1 || values[2] < 1) return out;  // malformed: dropped
      fill_report(values[0], release, values[1], values[2], &out.report);
      out.result = DecodeResult::complete;
      return out;
    }
    break;
  }
  if (i >= n) {
    if (more_may_follow) out.result = DecodeResult::partial;
    return out;
  }
  // Malformed: drop everything up to the byte that ends a control sequence.
  while (i < n && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
  out.used = i < n ? i + 1 : n;
  return out;
}

}  // namespace qx
