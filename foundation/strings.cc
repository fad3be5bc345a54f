// String utilities; each routine refuses an absent string.
#include "foundation/strings.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory.h"
#include "foundation/messages.h"

namespace qx {

namespace {
// Ends the run through Mfatal when the string is absent; routine is the name its message gives.
// Each caller runs this before its first read of the string.
void check(const char* s, const char* routine) {
  if (s == nullptr) Mfatal("String function %s called with NULL string", routine);
}
}  // namespace

char* Minstring(int c, const char* string) {
  check(string, "Minstring");
  // strchr would find the terminator itself for a zero byte; here a zero counts as not found.
  if (c == '\0') return nullptr;
  return const_cast<char*>(std::strchr(string, c));
}

void Mtail_trim(char* string) {
  check(string, "Mtail_trim");
  // "ab \t\n" goes from n = 5 down to 2; for a string of blanks the test n > 0 stops the scan
  // before string[-1].
  size_t n = std::strlen(string);
  while (n > 0 && Mis_white(static_cast<unsigned char>(string[n - 1]))) --n;
  string[n] = '\0';
}

char* Mtrim_front(const char* string) {
  check(string, "Mtrim_front");
  while (*string != '\0' && Mis_white(static_cast<unsigned char>(*string))) ++string;
  return const_cast<char*>(string);
}

int Mempty_string(const char* string) {
  check(string, "Mempty_string");
  return *Mtrim_front(string) == '\0' ? 1 : 0;
}

const char* Mstptok(const char* source, char* target, int n, const char* delimiters) {
  check(source, "Mstptok");
  int i = 0;
  // The delimiter is not stepped over: "alpha,beta" with "," returns the place of the comma. A
  // null delimiters leaves only n and the end to stop the copy.
  while (*source != '\0' && i < n && (delimiters == nullptr || std::strchr(delimiters, *source) == nullptr))
    target[i++] = *source++;
  target[i] = '\0';
  return source;
}

void Mpadto_length(char* string, int n) {
  check(string, "Mpadto_length");
  int len = static_cast<int>(std::strlen(string));
  while (len < n) string[len++] = ' ';
  // A string already n or longer skips the loop, and this rewrites the zero it has.
  string[len] = '\0';
}

int Mis_character_string(const char* string) {
  check(string, "Mis_character_string");
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(string); *p != '\0'; ++p)
    if (*p < 32 || *p > 126) return 0;
  return 1;
}

int Mchange_char_in_string(char* string, int old_char, int new_char) {
  check(string, "Mchange_char_in_string");
  int count = 0;
  for (char* p = string; *p != '\0'; ++p)
    if (*p == static_cast<char>(old_char)) {
      *p = static_cast<char>(new_char);
      ++count;
    }
  return count;
}

namespace {

/// A counted copy of a text of known length, which holds no zero byte,
/// with a zero byte after it, in a block that take(size) gives.
template <class Take>
char* copy_into(std::string_view text, Take take) {
  const size_t n = text.size() + 1;
  // The block routines take a 32-bit count, so the size with its zero byte must fit before the
  // cast below.
  if (n > static_cast<size_t>(INT32_MAX)) Mmemory_error("TAValloc too big", INT32_MAX);
  char* copy = static_cast<char*>(take(static_cast<int32_t>(n)));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

/// The same of a string.
template <class Take>
char* copy_into(const char* string, const char* routine, Take take) {
  check(string, routine);
  return copy_into(std::string_view(string), take);
}

}  // namespace

char* Mcopyof(const char* string) {
  return copy_into(string, "Mcopyof", [](int32_t n) { return TAValloc(n); });
}

char* Mcopyof(std::string_view text) {
  return copy_into(text, [](int32_t n) { return TAValloc(n); });
}

char* Mfree_copy(char* copy) {
  // The size is counted again from the text, "hello" giving 6, so a copy must keep its length
  // until it is freed.
  if (copy != nullptr) Mfree(copy, static_cast<int32_t>(std::strlen(copy) + 1));
  return nullptr;
}

char* record_copy(const char* string) {
  return copy_into(string, "record_copy", [](int32_t n) { return record_block(n); });
}

char* record_copy(std::string_view text) {
  return copy_into(text, [](int32_t n) { return record_block(n); });
}

char* free_record_copy(char* copy) {
  if (copy != nullptr) free_record_block(copy, static_cast<int32_t>(std::strlen(copy) + 1));
  return nullptr;
}

void Mremove_from_string(char* string, int index) {
  check(string, "Mremove_from_string");
  int len = static_cast<int>(std::strlen(string));
  if (index < 0 || index >= len) return;
  // "abcd" with index 1 becomes "acdd" here, then the last character turns blank; the length stays
  // 4.
  std::memmove(string + index, string + index + 1, static_cast<size_t>(len - index - 1));
  string[len - 1] = ' ';
}

std::string Mvformat(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  // At most 255 characters fit beside the zero byte. A length of zero or an error leaves text
  // empty.
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

std::string Mformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Mvformat(format, args);
  va_end(args);
  return text;
}

}  // namespace qx
