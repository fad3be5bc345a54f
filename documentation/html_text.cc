// HTML and script escaping, and safe names for ids and page files.
#include "documentation/html_text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/text_encoding.h"

namespace qx {

namespace {

// In bytes, and without the hash: a name that was cut ends up 89 long, a "-" and eight hex digits
// being added.
constexpr size_t kLongestSafeName = 80;

/// The character a byte that is no part of valid UTF-8 shows as.
void append_pc_character(unsigned char byte, std::string* out) {
  // A zero byte becomes a space, so that it still takes up one column.
  char32_t ch = byte == 0 ? U' ' : cp437_to_unicode(byte);
  append_utf8(ch, out);
}

/// Bytes the escapers look at one by one: one table, since every byte of
/// every page passes here.
struct CareTable {
  // True means the byte must go through the special callback. Each table includes the one before
  // it.
  bool html[256] = {};
  bool attribute[256] = {};
  bool script[256] = {};
  CareTable() {
    for (int c = 0; c < 256; ++c) {
      // Everything from 0x7f up counts as outside, so that lead bytes of multi-byte characters
      // stop the scan and get decoded. The tab counts too and is let through later.
      bool outside = c < 0x20 || c >= 0x7f;
      html[c] = outside || c == '&' || c == '<' || c == '>';
      attribute[c] = html[c] || c == '"' || c == '\'';
      script[c] = attribute[c] || c == '\\';
    }
  }
};
const CareTable care;

/// Calls plain(run) for bytes that need no care and special(ch, length) for
/// each other character, so that both escapers share the decoding.
template <typename Plain, typename Special>
void walk_text(std::string_view text, const bool* needs_care, Plain plain, Special special) {
  // Unsigned, so that bytes from 0x80 up index the tables at 128 to 255 and not below zero.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n && !needs_care[p[i]]) ++i;
    if (i > start) plain(text.substr(start, i - start));
    if (i >= n) break;
    if (p[i] < 0x80) {
      special(p[i], char32_t{p[i]}, size_t{1}, true);
      ++i;
      continue;
    }
    char32_t ch = 0;
    size_t length = 1;
    // A bad byte uses up one position only, so the bytes after it get their own chance: 0xC3
    // followed by "a" gives one special call for 0xC3, and the "a" then goes out as plain text.
    bool valid = utf8_decode_one(p + i, n - i, &ch, &length) == Utf8Status::valid;
    special(p[i], ch, valid ? length : 1, valid);
    i += valid ? length : 1;
  }
}

void append_unicode_escape(char32_t ch, std::string* out) {
  char buffer[16];
  // Script strings count in UTF-16 units, so a character above 0xffff needs two escapes: 0x1F600
  // leaves 0xF600, whose upper bits give d83d and whose lower ten give de00.
  if (ch > 0xffff) {
    char32_t v = ch - 0x10000;
    std::snprintf(buffer, sizeof buffer, "\\u%04x\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)),
                  static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(ch));
  }
  *out += buffer;
}

// Takes an unsigned char because isalnum is undefined for negative values. In the C locale no byte
// from 0x80 up passes, so names stay ASCII.
bool kept_in_name(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }

/// FNV-1a, enough to tell apart two long names cut to the same start.
uint32_t name_hash(std::string_view text) {
  uint32_t h = 2166136261u;
  // The multiplication is meant to wrap at 32 bits. The result depends on the bytes alone, so a
  // name keeps its hash from run to run.
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

void append_html(std::string_view text, const bool* needs_care, std::string* out) {
  walk_text(
      text, needs_care, [&](std::string_view run) { out->append(run); },
      [&](unsigned char byte, char32_t ch, size_t length, bool valid) {
        if (!valid) {
          append_pc_character(byte, out);
          return;
        }
        // Quotes get here only with the attribute table; with the html table they are copied in
        // the plain runs and need no case of their own.
        switch (ch) {
          case '&': *out += "&amp;"; return;
          case '<': *out += "&lt;"; return;
          case '>': *out += "&gt;"; return;
          case '"': *out += "&quot;"; return;
          case '\'': *out += "&#39;"; return;
          case '\t': *out += '\t'; return;
          default: break;
        }
        if (length == 1 && ch < 0x80) {
          // Control codes and DEL show as the PC's glyphs.
          append_pc_character(byte, out);
          return;
        }
        append_utf8(display_character(ch), out);
      });
}
}  // namespace

void append_html_text(std::string_view text, std::string* out) { append_html(text, care.html, out); }

void append_html_attribute(std::string_view text, std::string* out) { append_html(text, care.attribute, out); }

std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_html_text(text, &out);
  return out;
}

void append_script_string(std::string_view text, std::string* out) {
  *out += '"';
  walk_text(
      text, care.script, [&](std::string_view run) { out->append(run); },
      [&](unsigned char byte, char32_t ch, size_t, bool valid) {
        // Only bytes from 0x80 up can be invalid here. Control codes arrive as valid characters
        // and are escaped below, not turned into glyphs as on the pages.
        if (!valid) ch = cp437_to_unicode(byte);
        if (ch == '\\') {
          *out += "\\\\";
        } else if (ch < 0x20 || ch == 0x7f || ch == '"' || ch == '\'' || ch == '<' || ch == '>' || ch == '&' ||
                   ch == 0x2028 || ch == 0x2029) {
          append_unicode_escape(ch, out);
        } else {
          append_utf8(ch, out);
        }
      });
  *out += '"';
}

// Works byte by byte, so a multi-byte character is one run and gives one "-". The name a&b "q" 'x'
// becomes a-b-q-x, its closing quote leaving a "-" that is dropped.
std::string safe_name(std::string_view text) {
  std::string name;
  bool in_run = false;
  for (unsigned char c : text) {
    if (kept_in_name(c)) {
      name += static_cast<char>(c);
      in_run = false;
    } else if (!in_run) {
      name += '-';
      in_run = true;
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Done after the trailing "-" are gone: "***" is then already empty and becomes "x", not "_".
  // For "../../escape" the result is "_.-..-escape".
  if (!name.empty() && (name[0] == '.' || name[0] == '-')) name[0] = '_';
  if (name.empty()) name = "x";
  if (name.size() > kLongestSafeName) {
    char hash[16];
    // The hash is taken from the original text and not from the name, so long texts that differ
    // only in replaced bytes, or behind the cut, still get different endings.
    std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(name_hash(text)));
    name.resize(kLongestSafeName);
    name += hash;
  }
  return name;
}

std::string UniqueNames::take(const std::string& name) {
  // Folding applies to the key alone, and the name handed out keeps its case.
  auto key_of = [&](const std::string& n) {
    if (!fold_case_) return n;
    std::string k = n;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
  };
  std::string candidate = name;
  // The insertion both tests and records a name, so the one returned is already taken. With
  // fold_case, "Main.c" followed by "main.c" gives "Main.c" and "main.c~2".
  for (int n = 2; !taken_.insert(key_of(candidate)).second; ++n) candidate = name + "~" + std::to_string(n);
  return candidate;
}

}  // namespace qx
