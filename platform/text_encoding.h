// Characters of the screen cells: texts are UTF-8 where they are valid
// UTF-8, and any other byte is a character of code page 437.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

/// The Unicode character of a code page 437 byte; 1 to 31 and 127 give the
/// glyphs the PC shows for them, 0 gives 0.
char32_t cp437_to_unicode(unsigned char byte);

/// The code page 437 byte of a Unicode character, or -1 when the code page
/// has none. ASCII maps to itself.
int unicode_to_cp437(char32_t ch);

enum class Utf8Status { valid, incomplete, invalid };

/// Decodes one UTF-8 character at the start of the bytes (n > 0). `valid`:
/// *ch and *length are set. `incomplete`: the bytes are the start of a valid
/// character that needs more bytes. `invalid`: the first byte begins none.
Utf8Status utf8_decode_one(const unsigned char* bytes, size_t n, char32_t* ch, size_t* length);

/// The cell characters of a text: one per UTF-8 character, and one per
/// byte that is not part of valid UTF-8 (through code page 437).
std::u32string decode_text(const char* text);

/// The cell character a single character code stands for: 0 to 127 as they
/// are, 128 to 255 through code page 437 (negative values are taken as the
/// bytes of a signed char), larger values as Unicode characters.
char32_t cell_character(int code);

/// The character a display shows for a cell: blank for 0, the PC glyphs for
/// the control codes, anything else as it is.
char32_t display_character(char32_t ch);

void append_utf8(char32_t ch, std::string* out);

}  // namespace qx
