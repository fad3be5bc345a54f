// Small routines on terminated character strings, each checking that it was
// given a string at all.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

/// A set of byte values, tested by table: for the character classes that
/// the readers and the scanner test for every byte they see.
struct ByteSet {
  bool member[256] = {};
  /// The characters of the text, and the zero byte when asked.
  constexpr ByteSet(const char* characters, bool with_zero = false) {
    for (const char* p = characters; *p != '\0'; ++p) member[static_cast<unsigned char>(*p)] = true;
    member[0] = with_zero;
  }
  constexpr bool operator[](char c) const { return member[static_cast<unsigned char>(c)]; }
};

/// Where copying a line in one stretch stops: its end, and the CR and zero
/// byte that need a closer look.
inline constexpr ByteSet kLineStop{"\n\r", true};

/// True for blank, tab, newline, vertical tab, form feed and carriage return.
inline bool Mis_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char* Minstring(int c, const char* string);
void Mtail_trim(char* string);
char* Mtrim_front(const char* string);
int Mempty_string(const char* string);
/// Copies from source into target until a delimiter, the end or n characters;
/// returns where copying stopped in the source. The target holds n + 1.
const char* Mstptok(const char* source, char* target, int n, const char* delimiters);
/// The string must hold n + 1 characters.
void Mpadto_length(char* string, int n);
int Mis_character_string(const char* string);
int Mchange_char_in_string(char* string, int old_char, int new_char);
/// A counted copy; free it with Mfree(copy, strlen(copy) + 1).
char* Mcopyof(const char* string);
/// The same of a text of known length that holds no zero byte.
char* Mcopyof(std::string_view text);
/// Frees a copy made by Mcopyof; returns nullptr.
char* Mfree_copy(char* copy);
/// A counted copy in a record block: for the many short names a list keeps
/// (cheaper to take and give back than a block of its own); free it with
/// free_record_copy, never with Mfree.
char* record_copy(const char* string);
/// The same of a text of known length (a copy ends with a zero byte).
char* record_copy(std::string_view text);
/// Frees a copy made by record_copy; returns nullptr.
char* free_record_copy(char* copy);
void Mremove_from_string(char* string, int index);

/// A printf-style text of any length.
std::string Mformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Mvformat(const char* format, va_list args);

}  // namespace qx
