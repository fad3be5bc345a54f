// Tests of the cell characters: UTF-8 decoding and code page 437.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(TerminalText, CodePage437GlyphsAndTheirWayBack) {
  struct Case {
    int byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0xC4, U'─'}, {0xB3, U'│'}, {0xDA, U'┌'}, {0xD9, U'┘'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xC9, U'╔'},
      {0xBC, U'╝'}, {0xD5, U'╒'}, {0xD6, U'╓'}, {0x82, U'é'}, {0x81, U'ü'}, {0xE1, U'ß'}, {0xFF, 0x00A0},
      {0x01, U'☺'}, {0x7F, U'⌂'}, {'A', U'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(c.byte)), c.unicode);
  }
  // Covers the whole high half, which proves that no two of its bytes share a character. Bytes
  // below 32 are left out because their glyphs have no way back.
  for (int byte = 128; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<unsigned char>(byte))), byte);
  }
  EXPECT_EQ(unicode_to_cp437(U'q'), 'q');
  // The euro sign fits in 16 bits and fails in the table search; the next value is too large for
  // the table and fails before it.
  EXPECT_EQ(unicode_to_cp437(U'€'), -1);
  EXPECT_EQ(unicode_to_cp437(0x1F600), -1);
}

TEST(TerminalText, ValidUtf8IsOneCellPerCharacterOtherBytesAreCodePage437) {
  struct Case {
    const char* name;
    const char* text;
    std::u32string cells;
  };
  // In the rejected sequences each byte falls back by itself: C0 can begin nothing and AF is then
  // a lone continuation byte, so the overlong pair gives two cells and the surrogate gives three.
  // The literal before "e" is split because e would otherwise be read as another hex digit.
  const Case cases[] = {
      {"ASCII", "abc", U"abc"},
      {"two-byte characters", "Gr\xc3\xbc\xc3\x9f" "e", U"Grüße"},
      {"three-byte box line", "\xe2\x94\x80x", U"─x"},
      {"four-byte character", "\xf0\x9f\x98\x80", U"\U0001F600"},
      {"a lone high byte", "\x81x", U"üx"},
      {"overlong encoding", "\xc0\xaf", U"└»"},
      {"encoded surrogate", "\xed\xa0\x80", U"φáÇ"},
      {"character cut at the end", "ab\xe2\x94", U"abΓö"},
      {"continuation byte alone", "\x80", U"Ç"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_text(c.text), c.cells);
  }
  // 0xC4 0xB3 happens to be valid UTF-8 (one letter); 0xC4 followed by a
  // non-continuation byte is two code page 437 box characters.
  EXPECT_EQ(decode_text("\xc4\xb3"), U"ĳ");
  // The first C4 fails because the second is no continuation byte, the second because the text
  // ends; both fall back to the same line character.
  EXPECT_EQ(decode_text("\xc4\xc4"), U"──");
  EXPECT_EQ(decode_text(nullptr), U"");
}

TEST(TerminalText, CharacterCodesAndDisplayedCharacters) {
  EXPECT_EQ(cell_character('x'), U'x');
  EXPECT_EQ(cell_character(196), U'─');
  // Gives -60 where char is signed and 196 where it is not; both must lead to the same cell.
  EXPECT_EQ(cell_character(static_cast<char>(0xC4)), U'─');  // a signed char
  EXPECT_EQ(cell_character(0x2554), U'╔');
  EXPECT_EQ(cell_character(0xD800), 0xFFFDu);
  EXPECT_EQ(display_character(0), U' ');
  EXPECT_EQ(display_character(9), U'○');
  EXPECT_EQ(display_character(U'é'), U'é');

  std::string out;
  // The four characters take one, three, two and four bytes, so each branch of append_utf8 runs
  // once.
  for (char32_t ch : std::u32string(U"a─é\U0001F600")) append_utf8(ch, &out);
  EXPECT_EQ(out, "a\xe2\x94\x80\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace qx
