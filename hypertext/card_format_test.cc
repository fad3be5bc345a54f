// Tests of the card grammar: line reading, head lines and kinds, display
// heads and colours, rows and buttons, measuring, keys, action and file
// cards, whole documents as the writer lays them out, and the fatal texts.
#include "hypertext/card_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "foundation/testing/termination.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The path starts from __FILE__, so the data is looked for beside the source as the compiler was
// given it. If that was a relative path, the tests must run from the directory it is relative to.
fs::path testdata_dir() { return fs::path(__FILE__).parent_path() / "testdata"; }

// Binary mode keeps CR bytes and Ctrl-Z as stored, which matters because offsets into this string
// are later compared with stream positions. A file that cannot be opened gives an empty string
// here, so the failure shows up in the tests that use the bytes.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects text with plain LF ends: a CR is put before each LF without looking at the byte before
// it, so "a\r\n" would become "a\r\r\n".
std::string with_crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// A seekable stream holding the bytes; closed by the owner.
struct Stream {
  // tmpfile opens a binary update stream that is removed when closed, so no line ends are
  // translated. The rewind is needed between writing and reading the same stream, and it leaves
  // the first read at byte 0. The destructor closes the file, so hand on the FILE pointer and not
  // a copy of the Stream.
  explicit Stream(const std::string& bytes) : file(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
  FILE* file;
};

/// Skips the stream past its first line that begins with the text.
void seek_past_line(FILE* stream, std::string_view start) {
  std::rewind(stream);
  DocumentLine line;
  while (read_document_line(stream, &line))
    if (line.text.substr(0, start.size()) == start) return;
  ADD_FAILURE() << "no line beginning with " << start;
}

/// A row as "column[h]: col'plain' col[button] ...", for compact tables.
std::string describe(const BodyRow& row) {
  std::string text = std::to_string(row.column) + (row.heading ? "h" : "") + ":";
  // The column is printed for plain text as well as for buttons, so a wrong tab stop or a counted
  // button mark shows in the string. A row without pieces still gives its own column, as in "9:".
  for (const RowPiece& piece : row.pieces) {
    text += " " + std::to_string(piece.column);
    text += piece.button ? "[" + piece.text + "]" : "'" + piece.text + "'";
  }
  return text;
}

// Fault texts hold characters such as '.' and '*' that a regular expression would read as
// operators. With the backslash, "kelpixg.ht" matches a real dot and not just some character in
// its place.
std::string regex_quote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(CardFormatLines, ReadsWholeLinesWithTheirStoredLengths) {
  // Each pair in lines is the text without its line end and the number of bytes the line takes in
  // the file with it: "a\r\n" gives "a" and 3, and "last" at the end of the file gives 4.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, int>> lines;
  };
  const std::string long_line(5000, 'x');
  // The Ctrl-Z literal is split in two because "\x1ab" would be read as one hex escape. That
  // string also gets an explicit length of 8, since building it from the pointer alone would stop
  // at the NUL and lose the "l" line.
  const Case cases[] = {
      {"LF and CR LF alike", "a\r\nbb\n\r\n", {{"a", 3}, {"bb", 3}, {"", 2}}},
      {"last line without a line end", "one\nlast", {{"one", 4}, {"last", 4}}},
      {"a lone CR is text", "cr\rin\nend\r", {{"cr\rin", 6}, {"end\r", 4}}},
      {"Ctrl-Z and NUL are ordinary bytes", std::string("a\x1a" "b\n" "n\0l\n", 8),
       {{"a\x1a" "b", 4}, {std::string("n\0l", 3), 4}}},
      {"a long line is one line", long_line + "\r\nz", {{long_line, 5002}, {"z", 1}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s(c.bytes);
    DocumentLine line;
    long offset = 0;
    for (const auto& [text, stored] : c.lines) {
      ASSERT_TRUE(read_document_line(s.file, &line));
      EXPECT_EQ(line.text, text);
      EXPECT_EQ(line.stored_length, stored);
      // The stored lengths must add up to the real stream position after every line.
      // DocumentationFile depends on this sum: it computes the offsets of heads and bodies from it
      // and later seeks to them.
      offset += line.stored_length;
      EXPECT_EQ(std::ftell(s.file), offset);
    }
    EXPECT_FALSE(read_document_line(s.file, &line));
  }
}

TEST(CardFormatHead, SplitsHeadLinesAndMatchesSearchTexts) {
  // head and split are separate because a '#' in column 1 is enough to make a head line, while
  // splitting also needs a closing '#'. "#no closing mark" is therefore a head line that gives no
  // name.
  struct Case {
    const char* line;
    bool head;
    bool split;
    const char* name;
    const char* remainder;
  };
  // The name is what stands between the first two '#' marks, with its blanks kept, and may be
  // empty as in "##DOIT". The remainder starts right after the second mark and keeps its leading
  // blanks, so later parsers have to skip them.
  const Case cases[] = {
      {"#Modules# HT 2 1 23 80  1 15", true, true, "Modules", " HT 2 1 23 80  1 15"},
      {"#Xrefs# place finder", true, true, "Xrefs", " place finder"},
      {"# Leading blank#HT", true, true, " Leading blank", "HT"},
      {"##DOIT", true, true, "", "DOIT"},
      {"#no closing mark", true, false, "", ""},
      {"#*button at the start*#", true, true, "*button at the start*", ""},
      {" #Indented# HT", false, false, "", ""},
      {"", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_head_line(c.line), c.head);
    std::optional<HeadLine> head = split_head_line(c.line);
    // Stops the test on a mismatch, so that the code below reads head's fields just when a split
    // was both expected and made.
    ASSERT_EQ(head.has_value(), c.split);
    if (head) {
      EXPECT_EQ(head->name, c.name);
      EXPECT_EQ(head->remainder, c.remainder);
    }
  }

  struct Search {
    const char* requested;
    const char* line;
    bool found;
  };
  const Search searches[] = {
      {"Modules", "#Modules# HT 2 1 23 80  1 15", true},
      {"Modules  \t", "#Modules# HT", true},  // trailing white space is not part of a name
      {" Modules", "#Modules# HT", false},    // leading white space is
      {" Modules", "# Modules# HT", true},
      {"Modules", "#Modules2# HT", false},
      {"Modules", "#modules# HT", false},
      {"Modules", "x#Modules# HT", false},
      {"Pick Help", "#Pick Help# HT 2 1 23 80 -2 -2", true},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(std::string("'") + s.requested + "' in " + s.line);
    // The whole name has to match, not a prefix: "Modules" must not find "#Modules2#". Case
    // counts, and the name must begin in column 1 of the line, right after the '#'.
    EXPECT_EQ(head_line_matches(s.line, card_search_text(s.requested)), s.found);
  }
}

TEST(CardFormatHead, KindComesFromTheRemaindersFirstCharacters) {
  struct Case {
    const char* remainder;
    std::optional<CardKind> kind;
  };
  // HT and DOIT must be the first characters after leading blanks, but FILE may stand anywhere,
  // even inside PROFILE. HT and DOIT win over FILE, as "HTFILE" and "DOITFILE" show. The words are
  // prefixes, so no blank has to follow them, and lower case does not count.
  const Case cases[] = {
      {" HT 2 1 23 80 1 15", CardKind::kDisplay},
      {"HTFILE", CardKind::kDisplay},
      {"  DOIT whatever follows", CardKind::kAction},
      {"DOITFILE", CardKind::kAction},
      {"FILE other.hlp", CardKind::kFile},
      {"see the PROFILE x", CardKind::kFile},
      {" place finder", std::nullopt},
      {"ht 2 1 23 80 1 15", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder);
    CardParse<CardKind> kind = classify_remainder("Card", "doc.ht", c.remainder);
    ASSERT_EQ(kind.ok(), c.kind.has_value()) << kind.error;
    if (c.kind) {
      EXPECT_EQ(kind.value, *c.kind);
    }
  }
  // The message quotes the remainder without its outer blanks, so " place finder  " appears as
  // "place finder".
  EXPECT_EQ(classify_remainder("Xrefs", "kelpixg.ht", " place finder  ").error,
            "Incomplete card Xrefs, file kelpixg.ht, remainder place finder");
}

TEST(CardFormatDisplayHead, ReadsSevenItems) {
  // items counts the leading word as well as the numbers, so a complete head has 7 items and the
  // "Insufficient arguments" text gives the same count.
  struct Case {
    const char* remainder;
    int items;
    std::vector<int> numbers;  // row column height width background foreground
    const char* error;
  };
  // Reading stops at the first item that is not a number. In "HT 2 1 23 80 7x 3" the 7 is still
  // taken, making 6 items, and the x ends the scan. In "HT2 1 23 80 1 15" the word HT2 is the
  // first item and five numbers follow, again 6. A number too large for an int is held at INT_MAX,
  // and words after the seventh item are ignored.
  const Case cases[] = {
      {"HT 2 1 23 80 1 15", 7, {2, 1, 23, 80, 1, 15}, ""},
      {" HT 3 5 20 70 1 14 extra words 99 ", 7, {3, 5, 20, 70, 1, 14}, ""},
      {"HT\t2\t1\t23\t80\t-2\t+7", 7, {2, 1, 23, 80, -2, 7}, ""},
      {kWholeFileRemainder.data(), 7, {2, 1, 23, 80, -2, -2}, ""},
      {"HT 99999999999 1 23 80 1 15", 7, {INT_MAX, 1, 23, 80, 1, 15}, ""},
      {"HT 2 1 23 80 1", 6, {}, "Insufficient arguments 6 in HT 2 1 23 80 1"},
      {"HT 2 1 23 80 7x 3", 6, {}, "Insufficient arguments 6 in HT 2 1 23 80 7x 3"},
      {"HT2 1 23 80 1 15", 6, {}, "Insufficient arguments 6 in HT2 1 23 80 1 15"},
      {"HT - 1 23 80 1 15", 1, {}, "Insufficient arguments 1 in HT - 1 23 80 1 15"},
      {"HT  ", 1, {}, "Insufficient arguments 1 in HT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder);
    CardParse<DisplayHead> head = parse_display_head(c.remainder);
    // The count is compared for failed heads too: parse_display_head fills in items_read even when
    // it reports an error.
    EXPECT_EQ(head.value.items_read, c.items);
    EXPECT_EQ(head.error, c.error);
    // The six numbers have no expected value in the failing rows, so they are compared after a
    // complete read alone.
    if (head.ok()) {
      const DisplayHead& h = head.value;
      EXPECT_EQ((std::vector<int>{h.row, h.column, h.height, h.width, h.background, h.foreground}), c.numbers);
    }
  }
}

TEST(CardFormatColours, FollowTheColourRule) {
  // In these pairs the foreground comes first and the background second: external is 14 on 4. A -1
  // in a role means that the card's own numbers are to be used.
  const ColourRole keep_own{-1, -1};
  const ColourRole external{14, 4};
  const ColourRole fallback{15, 1};
  const CardColours none_shown{-2, -2};
  const CardColours shown{3, 5};  // foreground 3 on background 5
  // The order of the halves changes within a row: the card's numbers come background first, as in
  // a head line, but the wanted colours come foreground first. Take care when adding a row.
  struct Case {
    const char* what;
    int background;
    int foreground;
    CardColours last;
    bool own;
    ColourRole external;
    int want_foreground;
    int want_background;
  };
  // A -2 is replaced half by half from the last card shown: 6 and -2 with 3 on 5 shown give 3 on
  // 6. If a half is then still outside the palette, as with 16, -1 or a -2 before any card was
  // shown, both halves come from the fallback, 15 on 1. A role for other files is used whole or
  // not at all, so {-1, 4} leaves the card its 11 on 2.
  const Case cases[] = {
      {"own file: exactly as written", 2, 11, shown, true, external, 11, 2},
      {"own file: -2 takes the last card's colours", -2, -2, shown, true, external, 3, 5},
      {"own file: -2 only for the foreground", 6, -2, shown, true, external, 3, 6},
      {"-2 before any card was shown", -2, -2, none_shown, true, external, 15, 1},
      {"own file: no palette colour", 16, -1, shown, true, external, 15, 1},
      {"other file: the external role decides", 2, 11, shown, false, external, 14, 4},
      {"other file: -1 in the role keeps the card's numbers", 2, 11, shown, false, keep_own, 11, 2},
      {"other file: -1 in one half of the role is enough", 2, 11, shown, false, ColourRole{-1, 4}, 11, 2},
      {"other file: -2 with the role at -1", -2, 11, shown, false, keep_own, 11, 5},
      {"other file: -1 in the card with the role at -1", -1, -1, shown, false, keep_own, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayHead head;
    head.background = c.background;
    head.foreground = c.foreground;
    CardColours got = choose_card_colours(head, c.last, c.own, c.external, fallback);
    EXPECT_EQ(got.foreground, c.want_foreground);
    EXPECT_EQ(got.background, c.want_background);
  }

  // colour_table is shared by the whole program, so both entries are saved and put back at the end
  // for the tests that run later in this process. The checks in between use EXPECT, which does not
  // return early, and so the restoring lines are reached even after a failure.
  ColourRole saved_external = colour_table[External_HT_files];
  ColourRole saved_generated = colour_table[Generated_reports];
  colour_table[External_HT_files] = ColourRole{12, 3};
  colour_table[Generated_reports] = ColourRole{10, 2};
  DisplayHead head;
  head.background = -2;
  head.foreground = -2;
  // Without explicit roles the function takes them from colour_table. The head asks for -2 and no
  // card was shown, so for another file the External_HT_files role decides, 12 on 3.
  CardColours from_table = choose_card_colours(head, none_shown, false);
  EXPECT_EQ(from_table.foreground, 12);
  EXPECT_EQ(from_table.background, 3);
  // For an own file the external role is not used. The -2 finds no last card, so the fallback
  // applies, and here that is the Generated_reports entry, 10 on 2.
  from_table = choose_card_colours(head, none_shown, true);
  EXPECT_EQ(from_table.foreground, 10);
  EXPECT_EQ(from_table.background, 2);
  colour_table[External_HT_files] = saved_external;
  colour_table[Generated_reports] = saved_generated;
}

TEST(CardFormatColours, OwnWorkingFilesAreNamedExactly) {
  struct Case {
    const char* document;
    const char* documentation;
    bool own;
  };
  // Names are compared as written: a "./" in front or capital letters make a different name. A
  // project's documentation file counts as own just because it equals the second argument, while
  // three of the names are own without it.
  const Case cases[] = {
      {"report.tmp", "", true},       {"data.tmp", "", true},
      {"kelpixg.ht", "", true},       {"project.ht", "project.ht", true},
      {"./kelpixg.ht", "", false},    {"KELPIXG.HT", "", false},
      {"qxkit.hlp", "project.ht", false}, {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(is_own_working_file(c.document, c.documentation), c.own);
  }
  // Trailing white space is ignored, as in card names, but a leading blank or lower case makes it
  // an ordinary card name.
  EXPECT_TRUE(is_whole_file_card("WHOLEFILE "));
  EXPECT_FALSE(is_whole_file_card(" WHOLEFILE"));
  EXPECT_FALSE(is_whole_file_card("wholefile"));
}

TEST(CardFormatBody, ClassifiesLines) {
  struct Case {
    const char* line;
    BodyLineKind kind;
    BodyLineKind whole_file_kind;
  };
  // The marks '#', '!' and BEGIN count in column 1 alone, so one blank or a '.' in front turns the
  // line into a row. BEGIN is tested as a prefix, which is why "BEGINNING" is taken for a BEGIN
  // line. In a whole-file card none of these has a meaning and the same lines are rows.
  const Case cases[] = {
      {"#Next# HT", BodyLineKind::kNextCard, BodyLineKind::kRow},
      {"#*button in column 1*#", BodyLineKind::kNextCard, BodyLineKind::kRow},
      {"! a comment", BodyLineKind::kComment, BodyLineKind::kRow},
      {"BEGIN KEYS", BodyLineKind::kBegin, BodyLineKind::kRow},
      {"BEGINNING", BodyLineKind::kBegin, BodyLineKind::kRow},
      {" BEGIN KEYS", BodyLineKind::kRow, BodyLineKind::kRow},
      {" #not a head", BodyLineKind::kRow, BodyLineKind::kRow},
      {".#shown one column in", BodyLineKind::kRow, BodyLineKind::kRow},
      {"", BodyLineKind::kRow, BodyLineKind::kRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classify_body_line(c.line, false), c.kind);
    EXPECT_EQ(classify_body_line(c.line, true), c.whole_file_kind);
  }
}

TEST(CardFormatBody, PlacesRowsAndButtons) {
  // Longer than the 306 characters of the longest qualified name in a documentation file, so a
  // fixed limit near that size would show up here.
  const std::string long_name(310, 'n');
  struct Case {
    std::string line;
    bool whole_file;
    std::string want;
  };
  // Columns count from 0 and the marks #* and *# take no room: in "  Use #*Buttons*# to go" the
  // button starts at 2 + 4 = 6 and the text after it at 6 + 7 = 13. Tabs go to the next multiple
  // of 8, so four blanks, a tab and a blank end at 9. A two-byte é takes one column. An unclosed
  // button runs to the end of the line without trailing white space. A ':' or '.' in column 1 is
  // replaced by a blank.
  const Case cases[] = {
      {"", false, "0:"},
      {"    \t ", false, "9:"},
      {"  Use #*Buttons*# to go", false, "2: 2'Use ' 6[Buttons] 13' to go'"},
      {"  #*abcdef*#text#*second*#", false, "2: 2[abcdef] 8'text' 12[second]"},
      {"  See #*Pick Help", false, "2: 2'See ' 6[Pick Help]"},
      {"  See #*Pick Help  \t", false, "2: 2'See ' 6[Pick Help]"},
      {"   #*Modules  *#", false, "3: 3[Modules  ]"},
      {" #*a*##*b*#", false, "1: 1[a] 2[b]"},
      {" x#**#y", false, "1: 1'x' 2[] 2'y'"},
      {" #*a#*b*# c", false, "1: 1[a#*b] 5' c'"},
      {" a*#b", false, "1: 1'a*#b'"},
      {":Heading", false, "0h: 0' Heading'"},
      {":#*Topic*#", false, "0h: 0' ' 1[Topic]"},
      {".#shown one column in", false, "0: 0' #shown one column in'"},
      {"  :not a heading", false, "2: 2':not a heading'"},
      {"Tabs\tstay\t   ", false, "0: 0'Tabs    stay'"},
      {"\tx\t#*b*#", false, "8: 8'x       ' 16[b]"},
      {"\t\u00e9\tz", true, "8: 8'\u00e9       z'"},
      {"  \xc3\xa9#*b*#", false, "2: 2'\xc3\xa9' 3[b]"},
      {"  #*" + long_name + "*#  (line   12)", false, "2: 2[" + long_name + "] 312'  (line   12)'"},
      {"  #*a*# and #*b", true, "2: 2'#*a*# and #*b'"},
      {".#not a card", true, "0: 0' #not a card'"},
      {"!shown as it stands", true, "0: 0'!shown as it stands'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(describe(parse_body_row(c.line, c.whole_file)), c.want);
  }
}

TEST(CardFormatBody, PrintingTakesTheMarksOut) {
  struct Case {
    const char* line;
    const char* want;
  };
  // Marks are removed wherever they stand, paired or not, so "*##*" vanishes as a closing mark
  // followed by an opening one. This differs from parse_body_row, which shows a stray closing mark
  // as text.
  const Case cases[] = {
      {"   #*Modules  *#  x", "   Modules    x"},
      {"See #*Pick Help", "See Pick Help"},
      {"*##*", ""},
      {"# and *", "# and *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_without_button_marks(c.line), c.want);
  }
}

TEST(CardFormatBody, MeasuresWidthAndHeight) {
  struct Case {
    const char* what;
    const char* title;
    bool whole_file;
    std::vector<std::string> lines;  // fed until one ends the body
    int width;
    int height;
  };
  // The width is the larger of the name's length and the longest line plus 1. The 31-byte comment
  // gives 32, and the 23-byte name beats "ab". Button marks count, so " #*abc*#" gives 8 + 1 = 9.
  // The height runs to the last line that is not blank, comments before it included, and is at
  // least 1.
  const Case cases[] = {
      {"empty body", "Empty", false, {"#Next# HT"}, 5, 1},
      {"empty body, short name", "E", false, {}, 1, 1},
      {"comments count, trailing blank lines do not", "T", false,
       {"abc", "", "! the longest line is a comment", "", "   ", "\t", "#Next#"}, 32, 3},
      {"BEGIN ends the rows", "T", false, {"a", "BEGIN KEYS", " F5  EditC C Cedit_function"}, 2, 1},
      {"the name is wider than the lines", "A card with a long name", false, {"ab"}, 23, 1},
      {"marks count in the width", "T", false, {" #*abc*#"}, 9, 1},
      {"whole file: every line is a row", "src/a.c", true, {"#head", "!x", "BEGIN", "#*a*#", ""}, 7, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardSizer sizer(c.title, c.whole_file);
    // add returns false at the line that ends the body, and neither that line nor those after it
    // may be measured. In the BEGIN case the key line is 27 bytes long, but the width stays at 2
    // from the row "a".
    for (const std::string& line : c.lines)
      if (!sizer.add(line)) break;
    EXPECT_EQ(sizer.size().width, c.width);
    EXPECT_EQ(sizer.size().height, c.height);
  }
}

// Faults are told apart in a fixed order, and the first one found gives the message: fewer than
// two words, then no action after the label, then a key other than F1 to F10.
TEST(CardFormatKeys, ParsesKeyDefinitions) {
  struct Case {
    const char* line;
    const char* key;
    const char* label;
    const char* action;
    int scan;
    const char* error;
  };
  // The action starts at the first HT or C that stands as a word of its own, between blanks, after
  // the label and has something behind it. So "HTML" is passed over, a tab does not serve as the
  // blank, and in "HT doc Card C name" the later C belongs to the card name. The scan code is 58
  // plus the key's number: F1 gives 59, F5 63 and F10 68. Spellings such as F05 and f5 are
  // refused.
  const Case cases[] = {
      {" F5  EditC C Cedit_function", "F5", "EditC", "C Cedit_function", 63, ""},
      {"F7  Hierarchy C Chierarchy  \t", "F7", "Hierarchy", "C Chierarchy", 65, ""},
      {"F3  PickHelp HT qxkit.hlp Pick Help", "F3", "PickHelp", "HT qxkit.hlp Pick Help", 61, ""},
      {"F1 Help C Cx", "F1", "Help", "C Cx", 59, ""},
      {"F10 Last C Cx", "F10", "Last", "C Cx", 68, ""},
      {"F3 HT C Cfoo", "F3", "HT", "C Cfoo", 61, ""},       // a label "HT" is no action
      {"F4 C C Ccompile", "F4", "C", "C Ccompile", 62, ""},  // nor is a label "C"
      {"F6 Go HT doc Card C name", "F6", "Go", "HT doc Card C name", 64, ""},
      {"F5", "", "", "", 0, "Cannot scan key definition F5"},
      {"   ", "", "", "", 0, "Cannot scan key definition    "},
      {"F5 Label", "", "", "", 0, "Invalid key definition F5 Label"},
      {"F5 Label C", "", "", "", 0, "Invalid key definition F5 Label C"},
      {"F5 Label\tC\tCfoo", "", "", "", 0, "Invalid key definition F5 Label\tC\tCfoo"},
      {"F6 Go HTML HT doc card", "", "", "", 0, "Invalid key definition F6 Go HTML HT doc card"},
      {"F11 Label C Cx", "", "", "", 0, "Invalid key F11, display Label, what C Cx"},
      {"Esc Back C Cx", "", "", "", 0, "Invalid key Esc, display Back, what C Cx"},
      {"f5 Label C Cx", "", "", "", 0, "Invalid key f5, display Label, what C Cx"},
      {"F0 Label C Cx", "", "", "", 0, "Invalid key F0, display Label, what C Cx"},
      {"F05 Label HT doc card", "", "", "", 0, "Invalid key F05, display Label, what HT doc card"},
      {"F5x Label C Cx", "", "", "", 0, "Invalid key F5x, display Label, what C Cx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CardParse<CardKey> key = parse_key_definition(c.line);
    EXPECT_EQ(key.error, c.error);
    if (key.ok()) {
      EXPECT_EQ(key.value.key_name, c.key);
      EXPECT_EQ(key.value.label, c.label);
      EXPECT_EQ(key.value.action, c.action);
      EXPECT_EQ(key.value.scan_code, c.scan);
    }
  }
  // A line that no block could hold is a fault of its own, whatever it says.
  const std::string long_label = "F5 " + std::string(100000, 'x') + " C Cx";
  // The length is 3 + 100000 + 5 = 100008. The message quotes the first 60 characters, "F5 " and
  // 57 of the x's, so that an overlong line cannot swell the fatal text.
  EXPECT_EQ(parse_key_definition(long_label).error,
            "Key definition too long (100008 characters): F5 " + std::string(57, 'x') + "...");
}

TEST(CardFormatKeys, ChecksBeginLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  // Both words are compared by prefix: the first needs to begin with BEGIN and the second with
  // KEY, so "BEGINX KEYSTROKES and more" passes. Case counts. The messages quote the line as it
  // stands, trailing white space included.
  const Case cases[] = {
      {"BEGIN KEYS", ""},
      {"BEGIN KEY", ""},
      {"BEGINX KEYSTROKES and more", ""},
      {"BEGIN", "Incomplete BEGIN line BEGIN"},
      {"BEGIN  \t", "Incomplete BEGIN line BEGIN  \t"},
      {"BEGIN TABLE", "unknown BEGIN thing in BEGIN TABLE"},
      {"BEGIN keys", "unknown BEGIN thing in BEGIN keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(begin_line_error(c.line), c.error);
  }
}

TEST(CardFormatKeys, SplitsActions) {
  struct Case {
    const char* action;
    KeyActionKind kind;
    const char* document;
    const char* card;
    const char* function;
  };
  // Runs of blanks between the parts are skipped, but the card name is the whole rest of the line
  // and may hold blanks, as in "Pick Help". An HT action needs both a document and a card. For a C
  // action the function name keeps its own leading C, because the kind letter is a separate word.
  const Case cases[] = {
      {"HT qxkit.hlp Pick Help", KeyActionKind::kShowCard, "qxkit.hlp", "Pick Help", ""},
      {"HT    doc    the card", KeyActionKind::kShowCard, "doc", "the card", ""},
      {"HT doc", KeyActionKind::kInvalid, "", "", ""},
      {"HT doc   ", KeyActionKind::kInvalid, "", "", ""},
      {"HTdoc card", KeyActionKind::kInvalid, "", "", ""},
      {"C Cedit_function", KeyActionKind::kCallFunction, "", "", "Cedit_function"},
      {"C    Cshow_module", KeyActionKind::kCallFunction, "", "", "Cshow_module"},
      {"X Cx", KeyActionKind::kInvalid, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    KeyAction a = parse_key_action(c.action);
    // An invalid action leaves the three texts empty, so a caller has to look at kind before using
    // them.
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.document, c.document);
    EXPECT_EQ(a.card, c.card);
    EXPECT_EQ(a.function, c.function);
  }
}

TEST(CardFormatActions, ParsesActionLines) {
  struct Case {
    const char* line;
    std::optional<ActionKind> kind;
    const char* text;
  };
  // The first characters decide, after outer blanks are cut. A C alone makes a call, with no blank
  // needed, so "CLcompile" gives "Lcompile" and even "COMMENT" loses its C and becomes a call.
  // BAT, EDIT and REPORT keep the blank after the word in their text, while C and MESSAGE drop it.
  // The '!' that marks a comment in a display card has no such meaning here.
  const Case cases[] = {
      {"BAT echo hi", ActionKind::kCommand, " echo hi"},
      {"  BAT echo first   ", ActionKind::kCommand, " echo first"},
      {"C   Cedit_function", ActionKind::kCallFunction, "Cedit_function"},
      {"CLcompile", ActionKind::kCallFunction, "Lcompile"},
      {"COMMENT is a call too", ActionKind::kCallFunction, "OMMENT is a call too"},
      {"EDIT colours", ActionKind::kEditTable, " colours"},
      {"REPORT sales", ActionKind::kReport, " sales"},
      {"MESSAGE Both commands ran", ActionKind::kMessage, "Both commands ran"},
      {"MESSAGE", ActionKind::kMessage, ""},
      {"! not a comment here", std::nullopt, ""},
      {"bat lower case", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CardParse<CardAction> action = parse_action_line(c.line);
    ASSERT_EQ(action.ok(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(action.value.kind, *c.kind);
      EXPECT_EQ(action.value.text, c.text);
    } else {
      EXPECT_EQ(action.error, "Unknown type in DOIT");
    }
  }
}

TEST(CardFormatFileCards, FindDocumentAndCard) {
  struct Case {
    const char* remainder;
    const char* document;
    const char* card;
    bool named;
  };
  // The document is the word after the first FILE, which may be the end of a longer word such as
  // PROFILE. CARD has to be a word of its own, so the directory CARDS in a path is not mistaken
  // for it. When no name follows, the target is a card with the calling card's own name.
  const Case cases[] = {
      {" FILE other.hlp CARD Start here  ", "other.hlp", "Start here", true},
      {"FILE other.hlp", "other.hlp", "Own name", false},
      {"FILE other.hlp CARD   ", "other.hlp", "Own name", false},
      {"PROFILE x.hlp CARD\tX", "x.hlp", "X", true},
      {"FILE /home/u/CARDS/a.hlp", "/home/u/CARDS/a.hlp", "Own name", false},
      {"FILE", "", "Own name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder);
    FileCardTarget target = parse_file_card(c.remainder, "Own name");
    EXPECT_EQ(target.document, c.document);
    EXPECT_EQ(target.card, c.card);
    // named_card tells a card that was written out from one filled in with the default, which the
    // card text alone cannot show.
    EXPECT_EQ(target.named_card, c.named);
  }
}

// ---------------------------------------------------------------------------
// Whole documents

class CardFormatHelpDocument : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so every test begins with its own stream at
  // byte 0 and cannot be upset by where another one stopped.
  CardFormatHelpDocument() : stream_(read_bytes(testdata_dir() / "card_help.hlp")) {}
  Stream stream_;
};

TEST_F(CardFormatHelpDocument, ReadsADisplayCardWithCommentsAndKeys) {
  seek_past_line(stream_.file, "#HT Help#");
  long body = std::ftell(stream_.file);
  CardSize size = measure_card(stream_.file, "HT Help", false);
  // measure_card must put the stream back where it found it, because read_card_body below starts
  // from that same position without another seek.
  EXPECT_EQ(std::ftell(stream_.file), body);
  EXPECT_EQ(size.width, 58);  // ".#This row starts ..." is 57 bytes
  EXPECT_EQ(size.height, 8);  // to the "Tabs" row; the blank rows after it do not count

  std::vector<std::string> rows;
  std::vector<CardKey> keys;
  // The two numbers are the first and last row wanted, and 32000 is far past the end of this card.
  // Keys are collected in the same pass, after the rows.
  int32_t counted = read_card_body(
      stream_.file, false, 1, 32000,
      [&](int32_t row, std::string_view line) {
        rows.push_back(std::to_string(row) + " " + describe(parse_body_row(line, false)));
      },
      &keys);
  // The count takes in the three blank rows at the end, 9 to 11, which measure_card left out of
  // its height of 8.
  EXPECT_EQ(counted, 11);
  // Row 2 is absent because it is a comment: it uses up a row number but is not handed to the
  // callback. Row numbers are therefore positions in the body and not a count of the rows shown.
  const std::vector<std::string> want_rows = {
      "1 0h: 0' Moving around'",
      "3 2: 2'Use the arrow keys to go from ' 32[Buttons] 39' to button.'",
      "4 0: 0' #This row starts one column in and does not end the card'",
      "5 0: 0' BEGIN is shown too'",
      "6 2: 2'See ' 6[Pick Help] 15' and ' 20[Other document] 34' or ' 38[Actions]",
      "7 0:",
      "8 3: 3'Tabs stay    as      they    are.'",
      "9 0:",
      "10 0:",
      "11 0:",
  };
  EXPECT_EQ(rows, want_rows);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key_name, "F3");
  EXPECT_EQ(keys[0].action, "HT qxkit.hlp Pick Help");
  KeyAction pick = parse_key_action(keys[0].action);
  EXPECT_EQ(pick.document, "qxkit.hlp");
  EXPECT_EQ(pick.card, "Pick Help");
  EXPECT_EQ(keys[1].label, "Compile");
  EXPECT_EQ(keys[1].scan_code, 62);

  // A segment that stops before the key block still yields the keys.
  seek_past_line(stream_.file, "#HT Help#");
  rows.clear();
  keys.clear();
  // Asking for rows 3 to 4 limits what the callback gets, but reading goes on to the key block
  // because a key list was passed. A caller showing one part of a long card would otherwise have
  // no working keys.
  read_card_body(
      stream_.file, false, 3, 4, [&](int32_t row, std::string_view) { rows.push_back(std::to_string(row)); },
      &keys);
  EXPECT_EQ(rows, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(CardFormatHelpDocument, ReadsHeadsOfEveryKind) {
  struct Case {
    const char* name;
    CardKind kind;
  };
  const Case cases[] = {
      {"HT Help", CardKind::kDisplay},      {"Pick Help", CardKind::kDisplay},
      {"Buttons", CardKind::kDisplay},      {"Other document", CardKind::kFile},
      {"Same name", CardKind::kFile},       {"Empty card", CardKind::kFile},
      {"Actions", CardKind::kAction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::rewind(stream_.file);
    DocumentLine line;
    std::string search = card_search_text(c.name);
    // The condition does all the work: the loop stops with line holding the head line that
    // matched, which is then split below.
    while (read_document_line(stream_.file, &line) && !head_line_matches(line.text, search)) {
    }
    std::optional<HeadLine> head = split_head_line(line.text);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(card_kind_or_fatal(head->name, "card_help.hlp", head->remainder), c.kind);
  }

  seek_past_line(stream_.file, "#Actions#");
  const std::vector<std::string> lines = read_action_lines(stream_.file);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAT echo first", "BAT echo second", "CLcompile",
                                             "MESSAGE Both commands ran"}));
  std::vector<ActionKind> kinds;
  // action_or_fatal ends the program on an unknown line, so reaching the comparison already shows
  // that the four lines were accepted.
  for (const std::string& l : lines) kinds.push_back(action_or_fatal(l).kind);
  EXPECT_EQ(kinds, (std::vector<ActionKind>{ActionKind::kCommand, ActionKind::kCommand, ActionKind::kCallFunction,
                                            ActionKind::kMessage}));

  // A card asking for -2 -2, and one whose body is a single button.
  seek_past_line(stream_.file, "#Pick Help#");
  EXPECT_EQ(measure_card(stream_.file, "Pick Help", false).height, 1);
  seek_past_line(stream_.file, "#Buttons#");
  // "#*HT Help*#" in column 1 is a head line: the card's body is empty.
  EXPECT_EQ(read_card_body(stream_.file, false, 1, 32000, nullptr, nullptr), 0);
}

TEST_F(CardFormatHelpDocument, WholeFileCardShowsEveryLineAsItStands) {
  // The fixture has just opened the stream, so it stands at byte 0, which is where a whole-file
  // card's body begins. The card's name is the document's name and its lines include the head
  // lines of other cards.
  CardSize size = measure_card(stream_.file, "card_help.hlp", true);
  EXPECT_EQ(std::ftell(stream_.file), 0);
  EXPECT_EQ(size.height, 30);  // every line of the file, to the last one
  EXPECT_EQ(size.width, 58);
  std::vector<std::string> rows;
  std::vector<CardKey> keys;
  int32_t counted = read_card_body(
      stream_.file, true, 1, 32000,
      [&](int32_t, std::string_view line) { rows.push_back(describe(parse_body_row(line, true))); }, &keys);
  EXPECT_EQ(counted, 30);
  // No keys are found although the file has key blocks: in a whole-file card "BEGIN KEYS" is shown
  // as a row like the rest, here as the fourteenth.
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(rows[1], "0: 0'#HT Help# HT 3 5 20 70 1 14 extra words are ignored'");
  EXPECT_EQ(rows[13], "0: 0'BEGIN KEYS'");
  EXPECT_EQ(rows[20], "0: 0'#*HT Help*#'");
  // The whole-file card's rows end where the chosen segment ends.
  std::rewind(stream_.file);
  EXPECT_EQ(read_card_body(stream_.file, true, 1, 5, nullptr, nullptr), 5);
}

// The documentation file as the writer lays it out: a summary card, tables,
// module, function, undefined-function and macro cards with key blocks, the
// Xrefs marker and a hierarchy card. The longest function name (176) and
// module name (128) make every qualified name 306 characters long.
/// The document read through once, with every head line's offsets.
struct DocumentationFile {
  struct Card {
    std::string name;
    std::string remainder;
    long offset;  // of the head line
    long body;    // of the first body line
  };

  // With crlf set, each line grows by one byte, so the offsets differ between the two forms while
  // names and remainders stay the same. The bytes are kept beside the stream so that tests can
  // compare an offset with what is stored there.
  explicit DocumentationFile(bool crlf) {
    bytes = read_bytes(testdata_dir() / "card_documentation.ht");
    if (crlf) bytes = with_crlf(bytes);
    stream = std::make_unique<Stream>(bytes);
    DocumentLine line;
    long offset = 0;
    while (read_document_line(stream->file, &line)) {
      // Lines that are not heads, and heads without a closing mark, give no card, but their length
      // is still added below. Leaving it out would shift the offsets of the cards after them.
      if (std::optional<HeadLine> head = split_head_line(line.text))
        cards.push_back(Card{head->name, head->remainder, offset, offset + line.stored_length});
      offset += line.stored_length;
    }
    // The sum has to reach the last byte of the file. A difference means a stored length was wrong
    // somewhere, and then the card offsets cannot be relied on either.
    EXPECT_EQ(offset, static_cast<long>(bytes.size()));
  }

  // Compares the whole name, padding blanks included, and returns the first match or null. The
  // pointer goes into the cards vector, so it lasts as long as the DocumentationFile and must not
  // be kept past it.
  const Card* card(std::string_view name) const {
    for (const Card& c : cards)
      if (c.name == name) return &c;
    return nullptr;
  }

  std::string bytes;
  std::unique_ptr<Stream> stream;
  std::vector<Card> cards;
};

const std::string kLongFunction =
    "compute_the_weighted_moving_average_of_the_samples_collected_by_the_acquisition_thread_while_holding_"
    "the_buffer_lock_and_reporting_overflow_to_the_caller_immediately_and_safely";
const std::string kLongModule =
    "src/subsystem_with_a_descriptive_directory_name/another_level_of_directories_for_good_measure/"
    "a_module_whose_file_name_is_long.c";

// Pads the name to 176, adds "(" and the module, pads to 305 and closes with ")", 306 in all. For
// "main" and "main.c" that is 4 + 172 blanks, 7 more to reach 183, 122 blanks and the ")". The
// name may have at most 176 characters and the module at most 128, since the blank counts are
// unsigned and a longer text would wrap them round.
std::string qualified(const std::string& name, const std::string& module) {
  std::string q = name + std::string(176 - name.size(), ' ') + "(" + module;
  q += std::string(305 - q.size(), ' ');
  return q + ")";
}

TEST(CardFormatDocumentation, EveryCardReads) {
  // The same wanted numbers serve both forms, since a line's width must not include its CR or LF.
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    DocumentationFile doc(crlf);
    const std::string main_card = qualified("main", "main.c");
    const std::string long_card = qualified(kLongFunction, kLongModule);
    ASSERT_EQ(main_card.size(), 306u);
    struct Want {
      std::string name;
      int buttons;
      std::vector<std::string> keys;  // key name and label
      int width;
      int height;
    };
    const std::vector<std::string> module_keys = {"F5 ShowModule"};
    const std::vector<std::string> function_keys = {"F5 EditC", "F6 ClipLines", "F7 Hierarchy"};
    const std::vector<Want> wants = {
        {"DOCUMENTATION", 5, {}, 142, 20},
        {"Modules", 2, {}, 150, 5},
        {"Functions", 2, {}, 356, 3},
        {"Macros", 1, {}, 46, 2},
        {"main.c", 1, module_keys, 334, 13},
        {kLongModule, 1, module_keys, 342, 8},
        {"Undefined functions", 1, {}, 21, 2},
        {"Uncalled functions", 1, {}, 322, 2},
        {main_card, 3, function_keys, 313, 10},
        {long_card, 2, function_keys, 326, 8},
        {"printf", 2, {}, 326, 4},
        {"MAX(defs.h)", 1, {"F5 EditC", "F6 ClipLines"}, 326, 4},
        {"Hierarchy from main", 0, {}, 311, 6},
    };
    // With the count fixed, a card added to the test data must also get a row in wants.
    ASSERT_EQ(doc.cards.size(), wants.size() + 1);  // and Xrefs
    for (const Want& want : wants) {
      SCOPED_TRACE(want.name.substr(0, 60));
      const DocumentationFile::Card* c = doc.card(want.name);
      ASSERT_NE(c, nullptr);
      // The extra 2 are the '#' marks around the name. Together with the '\n' looked for just
      // before the body, this ties both computed offsets to the stored bytes.
      EXPECT_EQ(doc.bytes.substr(c->offset, c->name.size() + 2), "#" + c->name + "#");
      EXPECT_EQ(doc.bytes[c->body - 1], '\n');
      EXPECT_EQ(card_kind_or_fatal(c->name, "card_documentation.ht", c->remainder), CardKind::kDisplay);
      DisplayHead head = display_head_or_fatal(c->remainder);
      EXPECT_EQ((std::vector<int>{head.row, head.column, head.height, head.width, head.background, head.foreground}),
                (std::vector<int>{2, 1, 23, 80, 1, 15}));

      // Goes straight to the body by its computed offset and not by reading down to it, as a
      // caller with an index of cards would.
      std::fseek(doc.stream->file, c->body, SEEK_SET);
      CardSize size = measure_card(doc.stream->file, c->name, false);
      EXPECT_EQ(size.width, want.width);
      EXPECT_EQ(size.height, want.height);
      // The reading of the body below depends on this position: there is no second seek between
      // measuring and reading.
      EXPECT_EQ(std::ftell(doc.stream->file), c->body);

      int buttons = 0;
      std::vector<CardKey> keys;
      read_card_body(
          doc.stream->file, false, 1, 32000,
          [&](int32_t, std::string_view line) {
            for (const RowPiece& piece : parse_body_row(line, false).pieces) {
              if (!piece.button) continue;
              ++buttons;
              // Every button leads to a card of the document.
              std::string search = card_search_text(piece.text);
              bool found = false;
              // Rebuilds the head lines and matches them against the button's search text, in
              // place of comparing names directly. Buttons are padded to the full width of a
              // qualified name, so the one for "printf" carries trailing blanks that
              // card_search_text has to drop before it can find the card.
              for (const DocumentationFile::Card& other : doc.cards)
                found = found || head_line_matches("#" + other.name + "#" + other.remainder, search);
              EXPECT_TRUE(found) << piece.text;
            }
          },
          &keys);
      EXPECT_EQ(buttons, want.buttons);
      std::vector<std::string> key_names;
      for (const CardKey& k : keys) key_names.push_back(k.key_name + " " + k.label);
      EXPECT_EQ(key_names, want.keys);
    }
    const DocumentationFile::Card* xrefs = doc.card("Xrefs");
    ASSERT_NE(xrefs, nullptr);
    // Xrefs is a marker and no card to show, so it has no row in wants. Its remainder fits none of
    // the kinds and must give the error.
    EXPECT_EQ(classify_remainder(xrefs->name, "card_documentation.ht", xrefs->remainder).error,
              "Incomplete card Xrefs, file card_documentation.ht, remainder place finder");
  }
}

TEST(CardFormatDocumentation, LongQualifiedNamesAreButtonsWhole) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    DocumentationFile doc(crlf);
    const std::string main_card = qualified("main", "main.c");
    const DocumentationFile::Card* c = doc.card(qualified(kLongFunction, kLongModule));
    ASSERT_NE(c, nullptr);
    std::fseek(doc.stream->file, c->body, SEEK_SET);
    std::vector<std::string> rows;
    read_card_body(
        doc.stream->file, false, 1, 32000,
        [&](int32_t row, std::string_view line) {
          rows.push_back(std::to_string(row) + " " + describe(parse_body_row(line, false)));
        },
        nullptr);
    // Stops here on a wrong count, because the lines below index up to rows[7].
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3], "4 79:");  // the room left for comments: 79 blanks, nothing shown
    // The field is 306 wide like a qualified name: 6 letters and 300 blanks. The blanks belong to
    // the button's text and are not cut, since the button was closed by its own mark.
    EXPECT_EQ(rows[5], "6 2: 2[printf" + std::string(300, ' ') + "]");
    // The button starts at column 2 and takes 306, so the plain text follows at 308. The blanks
    // inside the name must neither split it nor end it early.
    EXPECT_EQ(rows[7], "8 2: 2[" + main_card + "] 308'  (line   12)'");
  }
}

// ---------------------------------------------------------------------------
// The fatal path

TEST(CardFormatDeathTest, SyntaxFaultsEndTheProgram) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* text;
  };
  // Makes a function that reads the given bytes as a card body. It captures just the pointer, so
  // the text must outlive the table, as string literals do, and the stream is not created until
  // the case is run.
  auto body = [](const char* bytes) {
    return [bytes] {
      Stream s(bytes);
      // No callback and no key list are passed, yet the BEGIN line and the key lines must still be
      // checked: the bad key and bad BEGIN cases below end the program through this call.
      read_card_body(s.file, false, 1, 32000, nullptr, nullptr);
    };
  };
  // The calls are wrapped in lambdas because each of them ends the program. Run while the table is
  // being built, the first would end the test itself.
  const Case cases[] = {
      {"remainder of no kind", [] { card_kind_or_fatal("Xrefs", "kelpixg.ht", " place finder"); },
       "Incomplete card Xrefs, file kelpixg.ht, remainder place finder"},
      {"five numbers", [] { display_head_or_fatal(" HT 2 1 23 80 1 "); },
       "Insufficient arguments 6 in HT 2 1 23 80 1"},
      {"BEGIN alone", [] { check_begin_line_or_fatal("BEGIN"); }, "Incomplete BEGIN line BEGIN"},
      {"BEGIN of no keys", [] { check_begin_line_or_fatal("BEGIN TABLE"); },
       "unknown BEGIN thing in BEGIN TABLE"},
      {"one word", [] { key_definition_or_fatal("F5"); }, "Cannot scan key definition F5"},
      {"no action", [] { key_definition_or_fatal("F5 Label"); }, "Invalid key definition F5 Label"},
      {"F11", [] { key_definition_or_fatal("F11 Label C Cx"); }, "Invalid key F11, display Label, what C Cx"},
      {"comment in an action card", [] { action_or_fatal("! note"); }, "Unknown type in DOIT"},
      {"bad key in a card's block", body("text\nBEGIN KEYS\n F5 EditC C Ce\n Esc Back C Cx\n#Next# HT\n"),
       "Invalid key Esc, display Back, what C Cx"},
      {"bad BEGIN line in a card", body("text\nBEGIN\n"), "Incomplete BEGIN line BEGIN"},
      {"bad BEGIN line inside the block", body("BEGIN KEYS\n F5 EditC C Ce\n  BEGIN LIST\n"),
       "unknown BEGIN thing in BEGIN LIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What follows the text is the end, a line end or the dots of the dump lines.
    EXPECT_TERMINATES(c.run(), "Termination:" + regex_quote(c.text) + "(\\.|\n|$)");
  }
}

TEST(CardFormatKeys, KeyBlockEndsAtTheNextCard) {
  // The block holds what must be passed over: blank lines and a repeated, indented BEGIN KEYS. It
  // also holds an indented '#' line, which ends a key block although the same line in a card's
  // rows would be shown as text.
  Stream s("BEGIN KEYS\n\n F5  EditC C Cedit_function\n  BEGIN KEYS\n\t\n F6  ClipLines C Cpick_from_card\n"
           "  #indented head ends the block\n F7 Never C Cx\n");
  seek_past_line(s.file, "BEGIN KEYS");
  std::vector<CardKey> keys = read_key_block(s.file);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].action, "C Cedit_function");
  EXPECT_EQ(keys[1].action, "C Cpick_from_card");
  DocumentLine next;
  // The line that ended the block has been used up, so the next read gives the F7 line. A caller
  // that needs that line has to keep its own position before reading the keys.
  ASSERT_TRUE(read_document_line(s.file, &next));
  EXPECT_EQ(next.text, " F7 Never C Cx");
}

}  // namespace
}  // namespace qx
