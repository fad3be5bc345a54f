/*
 * Runs the string routines on short arrays and literals and compares the texts, positions and
 * counts they give back. The copy test watches the shared byte count Mbytes_used before and after.
 * The last test runs its calls in child processes, since an absent string ends the program.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory.h"
#include "foundation/testing/termination.h"

namespace qx {
namespace {

TEST(StringsTest, TrimmingAndEmptiness) {
  char blanks[] = "   ";
  Mtail_trim(blanks);
  EXPECT_STREQ(blanks, "");
  char word[] = "ab \t\n";
  Mtail_trim(word);
  EXPECT_STREQ(word, "ab");
  const char* front = "  x ";
  // Comparing addresses shows that the result lies inside the given string.
  EXPECT_EQ(Mtrim_front(front), front + 2);
  EXPECT_STREQ(front, "  x ");
  EXPECT_EQ(Mempty_string(""), 1);
  EXPECT_EQ(Mempty_string(" \t "), 1);
  EXPECT_EQ(Mempty_string(" a"), 0);
}

TEST(StringsTest, TokenStopsAtDelimiterOrCount) {
  char target[11];
  const char* source = "alpha,beta";
  EXPECT_EQ(Mstptok(source, target, 10, ","), source + 5);
  EXPECT_STREQ(target, "alpha");
  EXPECT_EQ(Mstptok(source, target, 3, ","), source + 3);
  EXPECT_STREQ(target, "alp");
}

TEST(StringsTest, PaddingTestingReplacingRemoving) {
  char s[8] = "ab";
  Mpadto_length(s, 5);
  EXPECT_STREQ(s, "ab   ");
  char six[8] = "abcdef";
  // Longer than 5 already, so it is neither cut nor padded.
  Mpadto_length(six, 5);
  EXPECT_STREQ(six, "abcdef");

  EXPECT_EQ(Mis_character_string(""), 1);
  EXPECT_EQ(Mis_character_string("a b~"), 1);
  EXPECT_EQ(Mis_character_string("a\tb"), 0);
  EXPECT_EQ(Mis_character_string("\x7f"), 0);
  // Two bytes above 126, the UTF-8 form of one accented letter.
  EXPECT_EQ(Mis_character_string("\xc3\xa9"), 0);

  char path[] = "a/b/c";
  EXPECT_EQ(Mchange_char_in_string(path, '/', '\\'), 2);
  EXPECT_STREQ(path, "a\\b\\c");

  char four[] = "abcd";
  Mremove_from_string(four, 1);
  EXPECT_STREQ(four, "acd ");

  EXPECT_EQ(Minstring('\0', "abc"), nullptr);
  EXPECT_STREQ(Minstring('b', "abc"), "bc");
}

TEST(StringsTest, CopiesAreCounted) {
  int32_t used = Mbytes_used;
  char* copy = Mcopyof("hello");
  EXPECT_STREQ(copy, "hello");
  // Five characters and the zero byte.
  EXPECT_EQ(Mbytes_used, used + 6);
  Mfree_copy(copy);
  EXPECT_EQ(Mbytes_used, used);
}

TEST(StringsTest, AbsentStringEndsTheProgram) {
  EXPECT_TERMINATES(Mtail_trim(nullptr), "Termination:String function Mtail_trim called with NULL string");
  // The null target is never written to, as the source is checked first.
  EXPECT_TERMINATES(Mstptok(nullptr, nullptr, 1, ","), "String function Mstptok called with NULL string");
}

}  // namespace
}  // namespace qx
