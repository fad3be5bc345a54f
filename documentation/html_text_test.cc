/*
 * Checks the text helpers that make names and source text fit to stand in HTML pages, scripts,
 * file names and ids. Three tests run tables of input and expected output, where a trace names the
 * failing row; the last one calls two name givers in a fixed order, since each answer depends on
 * the names taken before.
 */
#include "documentation/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(HtmlTextTest, EscapesMarkupAndShowsOtherBytesAsTheTerminalDoes) {
  struct Case {
    const char* name;
    // A std::string, so that the control code row can hold a zero byte: its length of 6 is given
    // outright.
    std::string input;
    std::string text;       // as character data
    std::string attribute;  // as an attribute value
  };
  const Case cases[] = {
      {"plain", "int main(void)", "int main(void)", "int main(void)"},
      {"markup", "</pre><script>x&y", "&lt;/pre&gt;&lt;script&gt;x&amp;y", "&lt;/pre&gt;&lt;script&gt;x&amp;y"},
      {"quotes", "a\"b'c", "a\"b'c", "a&quot;b&#39;c"},
      {"utf-8 kept", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"code page 437 byte", "\x82t\xe9", "\xc3\xa9t\xce\x98", "\xc3\xa9t\xce\x98"},
      {"control codes as glyphs, tab kept", std::string("a\x01\tb\0c", 6), "a\xe2\x98\xba\tb c",
       "a\xe2\x98\xba\tb c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(html_text(c.input), c.text);
    std::string attribute;
    append_html_attribute(c.input, &attribute);
    EXPECT_EQ(attribute, c.attribute);
  }
}

TEST(HtmlTextTest, ScriptStringsCannotEndEarlyOrCloseTheScript) {
  struct Case {
    std::string input;
    const char* want;
  };
  const Case cases[] = {
      {"main", "\"main\""},
      {"</script><b>", "\"\\u003c/script\\u003e\\u003cb\\u003e\""},
      {"a\"b\\c'd&", "\"a\\u0022b\\\\c\\u0027d\\u0026\""},
      {"line\nend\x7f", "\"line\\u000aend\\u007f\""},
      {"sep\xe2\x80\xa8", "\"sep\\u2028\""},
      {"pc\x82", "\"pc\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out;
    append_script_string(c.input, &out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(HtmlTextTest, SafeNamesHoldNoPathAndStayShort) {
  struct Case {
    std::string input;
    const char* want;
  };
  // A run of replaced characters gives one dash, and none is left at the end. The tilde is
  // replaced too, which keeps it free for the suffixes of UniqueNames.
  const Case cases[] = {
      {"main.c", "main.c"},
      {"src/util.c", "src-util.c"},
      {"../../etc/passwd", "_.-..-etc-passwd"},
      {"..", "_."},
      {".hidden", "_hidden"},
      {"main    (main.c    )", "main-main.c"},
      {"<script>", "_script"},
      {"", "x"},
      {"///", "x"},
      {"a~b", "a-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(safe_name(c.input), c.want);
  }
  // The two inputs differ only in character 301, so cutting at the limit alone would give both the
  // same name.
  std::string long_a(300, 'a');
  std::string long_b = long_a + "b";
  std::string a = safe_name(long_a);
  EXPECT_LE(a.size(), 100u);
  EXPECT_NE(a, safe_name(long_b));
  EXPECT_EQ(a.find('/'), std::string::npos);
}

TEST(HtmlTextTest, UniqueNamesNeverHandOutANameTwice) {
  UniqueNames files(true);
  EXPECT_EQ(files.take("m-main.c"), "m-main.c");
  EXPECT_EQ(files.take("m-Main.c"), "m-Main.c~2");  // the same file where case is ignored
  // The count is shared by spellings that differ in case: m-Main.c took 2, so this one gets 3.
  EXPECT_EQ(files.take("m-main.c"), "m-main.c~3");
  UniqueNames ids(false);
  EXPECT_EQ(ids.take("main"), "main");
  EXPECT_EQ(ids.take("Main"), "Main");
  EXPECT_EQ(ids.take("main"), "main~2");
}

}  // namespace
}  // namespace qx
