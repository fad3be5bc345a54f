// The card grammar of hypertext documents, as pure parsers over text with
// thin wrappers that end the program on a syntax fault.
#include "hypertext/card_format.h"

#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <utility>

#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "platform/text_encoding.h"

namespace qx {

namespace {

// The three fillers are the card name, the document and the trimmed remainder, in the order
// classify_remainder passes them.
constexpr const char kIncompleteCard[] = "Incomplete card %s, file %s, remainder %s";
constexpr const char kInsufficientArguments[] = "Insufficient arguments %d in %s";
constexpr const char kIncompleteBegin[] = "Incomplete BEGIN line %s";
constexpr const char kUnknownBegin[] = "unknown BEGIN thing in %s";
constexpr const char kCannotScanKey[] = "Cannot scan key definition %s";
constexpr const char kInvalidKeyDefinition[] = "Invalid key definition %s";
constexpr const char kKeyDefinitionTooLong[] = "Key definition too long (%zu characters): %.60s...";
constexpr const char kInvalidKey[] = "Invalid key %s, display %s, what %s";
constexpr const char kUnknownDoit[] = "Unknown type in DOIT";

// The conversion to unsigned char keeps bytes from 0x80 up, as in UTF-8 text, from arriving as
// negative numbers where char is signed.
bool white(char c) { return Mis_white(static_cast<unsigned char>(c)); }

// The message goes in as an argument to "%s", not as the format, because it quotes document text
// in which a percent sign would otherwise be read as a conversion.
[[noreturn]] void card_fatal(const std::string& text) { Mfatal("%s", text.c_str()); }

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// The scanner's "%s": skips white space and takes the next word.
bool scan_word(std::string_view* text, std::string_view* word) {
  *text = trim_front_white(*text);
  size_t n = 0;
  while (n < text->size() && !white((*text)[n])) ++n;
  // On failure the text has already lost its leading white space, but word is left as it was.
  if (n == 0) return false;
  *word = text->substr(0, n);
  // The white space after the word stays in the text. parse_key_definition relies on this when it
  // looks for " C " directly after the label.
  text->remove_prefix(n);
  return true;
}

/// The scanner's "%d": skips white space, an optional sign and at least one
/// digit. A number beyond the range of int is held at the range's end.
bool scan_int(std::string_view* text, int* value) {
  std::string_view t = trim_front_white(*text);
  size_t i = 0;
  bool negative = false;
  // The comparison reads the sign before i moves past it, so "+5" leaves negative false and "-5"
  // sets it.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  size_t digits = i;
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    // Once v passes INT_MAX + 1 further digits are consumed but not added, so v cannot overflow
    // long long however long the number is. "99999999999" stops growing at 9999999999 and is then
    // cut to 2147483647.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (t[i] - '0');
    ++i;
  }
  // A sign without a digit is no number; text and value are both left untouched.
  if (i == digits) return false;
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  // t is a later part of the same buffer, so the pointer difference is the white space skipped.
  // For "  42 x" that is 2, plus 2 digits, which leaves " x".
  text->remove_prefix(static_cast<size_t>(t.data() - text->data()) + i);
  return true;
}

/// Screen cells of a text: one per UTF-8 character, one per other byte.
int32_t cell_count(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  int32_t cells = 0;
  while (i < n) {
    if (p[i] < 0x80) {  // the common case: one byte, one cell
      ++i;
      ++cells;
      continue;
    }
    char32_t ch = 0;
    size_t length = 1;
    // A malformed sequence counts its first byte as one cell and decoding resumes at the very next
    // byte, so the loop moves on whatever the bytes are.
    if (utf8_decode_one(p + i, n - i, &ch, &length) != Utf8Status::valid) length = 1;
    i += length;
    ++cells;
  }
  return cells;
}

// The special values -1 and -2 fail this test, which is how choose_card_colours notices a colour
// that was never settled.
bool is_palette_colour(int c) { return c >= 0 && c <= 15; }

/// A line that opens a definition block.
bool begins_block(std::string_view line) { return starts_with(line, "BEGIN"); }

}  // namespace

// ---------------------------------------------------------------------------
// Lines

namespace {
/// getline's buffer, grown to the longest line met; one a thread, so that
/// helper threads may read documents of their own.
struct LineBuffer {
  char* data = nullptr;
  size_t capacity = 0;
  // getline allocates and grows the buffer with the malloc family, so it must be released with
  // free, not delete. This runs when the owning thread ends.
  ~LineBuffer() { std::free(data); }
};
thread_local LineBuffer line_buffer;
}  // namespace

// The text is copied out of the thread's shared buffer, so a DocumentLine stays valid after the
// next read. At the end of the file it is left empty with length 0.
bool read_document_line(FILE* stream, DocumentLine* line) {
  char*& buffer = line_buffer.data;
  size_t& capacity = line_buffer.capacity;
  line->text.clear();
  line->stored_length = 0;
  ssize_t n = getline(&buffer, &capacity, stream);
  if (n <= 0) return false;
  size_t length = static_cast<size_t>(n);
  // The stored length is taken before the line end is cut: "ab" with CR LF gives stored_length 4
  // and the text "ab".
  line->stored_length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
  if (buffer[length - 1] == '\n') {
    --length;
    // A CR is dropped only together with a following LF; a CR that ends a last line without LF
    // stays in the text.
    if (length > 0 && buffer[length - 1] == '\r') --length;
  }
  line->text.assign(buffer, length);
  return true;
}

std::string_view trim_front_white(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && white(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim_back_white(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && white(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string_view trim_white(std::string_view text) { return trim_back_white(trim_front_white(text)); }

// ---------------------------------------------------------------------------
// Head lines

bool is_head_line(std::string_view line) { return !line.empty() && line[0] == '#'; }

// For "#MAIN# HT 2 1" the closing mark is found at index 5, giving the name "MAIN" and the
// remainder " HT 2 1" with its leading blank. A line "##" gives an empty name, not a failure.
std::optional<HeadLine> split_head_line(std::string_view line) {
  if (!is_head_line(line)) return std::nullopt;
  size_t close = line.find('#', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return HeadLine{std::string(line.substr(1, close - 1)), std::string(line.substr(close + 1))};
}

// The closing "#" makes the prefix test in head_line_matches an exact match of the name: "#MAIN#"
// does not match a line beginning "#MAIN2#".
std::string card_search_text(std::string_view name) {
  std::string text = "#";
  text += trim_back_white(name);
  text += '#';
  return text;
}

bool head_line_matches(std::string_view line, std::string_view search_text) {
  return is_head_line(line) && starts_with(line, search_text);
}

// "HT" and "DOIT" must open the trimmed remainder, while "FILE" may stand anywhere in it. The
// order matters: "HT 2 1 FILE" is a display card because the first test wins.
CardParse<CardKind> classify_remainder(std::string_view name, std::string_view document,
                                       std::string_view remainder) {
  CardParse<CardKind> result;
  std::string_view r = trim_white(remainder);
  if (starts_with(r, "HT"))
    result.value = CardKind::kDisplay;
  else if (starts_with(r, "DOIT"))
    result.value = CardKind::kAction;
  else if (r.find("FILE") != std::string_view::npos)
    result.value = CardKind::kFile;
  else
    result.error = Mformat(kIncompleteCard, std::string(name).c_str(), std::string(document).c_str(),
                               std::string(r).c_str());
  return result;
}

CardKind card_kind_or_fatal(std::string_view name, std::string_view document, std::string_view remainder) {
  CardParse<CardKind> kind = classify_remainder(name, document, remainder);
  if (!kind.ok()) card_fatal(kind.error);
  return kind.value;
}

// ---------------------------------------------------------------------------
// Display head and colours

CardParse<DisplayHead> parse_display_head(std::string_view remainder) {
  CardParse<DisplayHead> result;
  DisplayHead& head = result.value;
  std::string_view r = trim_white(remainder);
  std::string_view rest = r;
  std::string_view word;
  // The pointers follow the order of the numbers in the text, where height precedes width and
  // background precedes foreground. Reordering them would swap values without any error.
  int* numbers[] = {&head.row, &head.column, &head.height, &head.width, &head.background, &head.foreground};
  if (scan_word(&rest, &word)) {
    ++head.items_read;
    for (int* number : numbers) {
      // Reading stops at the first item that is no number, so the count in the message shows how
      // far it got: "HT 2 1 x" reports 3.
      if (!scan_int(&rest, number)) break;
      ++head.items_read;
    }
  }
  if (head.items_read != 7)
    result.error = Mformat(kInsufficientArguments, head.items_read, std::string(r).c_str());
  return result;
}

DisplayHead display_head_or_fatal(std::string_view remainder) {
  CardParse<DisplayHead> head = parse_display_head(remainder);
  if (!head.ok()) card_fatal(head.error);
  return head.value;
}

bool is_own_working_file(std::string_view document, std::string_view documentation_file) {
  return document == "report.tmp" || document == "data.tmp" || document == "kelpixg.ht" ||
         (!documentation_file.empty() && document == documentation_file);
}

// The colours are settled in three steps: -2 is replaced by the last shown colour, the external
// role may override the pair, and whatever is still outside the palette falls back. With last
// shown 14 on 1, a head asking for -2 on 4 gives 14 on 4 if the external role holds -1, but 15 on
// 2 if that role is 15 on 2.
CardColours choose_card_colours(const DisplayHead& head, const CardColours& last_shown, bool own_working_file,
                                const ColourRole& external, const ColourRole& fallback) {
  CardColours start;
  start.foreground = head.foreground == -2 ? last_shown.foreground : head.foreground;
  start.background = head.background == -2 ? last_shown.background : head.background;
  CardColours chosen = start;
  if (!own_working_file) {
    // The external role counts as a pair: a -1 in either of its colours leaves both to the card.
    if (external.foreground == -1 || external.background == -1) {
      if (head.foreground >= 0) chosen.foreground = head.foreground;
      if (head.background >= 0) chosen.background = head.background;
    } else {
      chosen.foreground = external.foreground;
      chosen.background = external.background;
    }
  }
  // Nothing outside the palette reaches the window layer.
  if (!is_palette_colour(chosen.foreground))
    chosen.foreground = is_palette_colour(fallback.foreground) ? fallback.foreground : 7;
  // Each colour falls back by itself, so a valid foreground survives a bad background. If the
  // fallback role is outside the palette too, the fixed values 7 and 0 are used.
  if (!is_palette_colour(chosen.background))
    chosen.background = is_palette_colour(fallback.background) ? fallback.background : 0;
  return chosen;
}

CardColours choose_card_colours(const DisplayHead& head, const CardColours& last_shown, bool own_working_file) {
  return choose_card_colours(head, last_shown, own_working_file, colour_table[External_HT_files],
                             colour_table[Generated_reports]);
}

bool is_whole_file_card(std::string_view name) { return trim_back_white(name) == kWholeFileCard; }

// ---------------------------------------------------------------------------
// Body

BodyLineKind classify_body_line(std::string_view line, bool whole_file) {
  // This test comes first so that lines beginning with "#", "!" or "BEGIN" are shown as plain text
  // in a whole-file card.
  if (whole_file) return BodyLineKind::kRow;
  if (is_head_line(line)) return BodyLineKind::kNextCard;
  if (!line.empty() && line[0] == '!') return BodyLineKind::kComment;
  if (begins_block(line)) return BodyLineKind::kBegin;
  return BodyLineKind::kRow;
}

std::string expand_tabs(std::string_view line) {
  std::string out;
  out.reserve(line.size() + kTabWidth);
  size_t column = 0;
  for (char c : line) {
    if (c == '\t') {
      // A tab yields at least one blank: at column 2 it adds 6, at column 8 it adds 8. So "ab", a
      // tab and "c" puts "c" at column 8.
      size_t blanks = kTabWidth - column % kTabWidth;
      out.append(blanks, ' ');
      column += blanks;
      continue;
    }
    out.push_back(c);
    // A UTF-8 continuation byte shares the cell of the byte before it.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  return out;
}

// Works in columns from left to right: "  Go #*MAIN*# now" gives "Go " at column 2, the button
// "MAIN" at 5 and " now" at 9. The marks themselves take no cells, so text after a button moves
// left by their width.
BodyRow parse_body_row(std::string_view line, bool whole_file) {
  // Declared outside the if because line may be pointed at it and is read further down.
  std::string expanded;
  if (line.find('\t') != std::string_view::npos) {
    expanded = expand_tabs(line);
    line = expanded;
  }
  BodyRow row;
  size_t blanks = 0;
  while (blanks < line.size() && line[blanks] == ' ') ++blanks;
  row.column = static_cast<int32_t>(blanks > INT32_MAX ? INT32_MAX : blanks);
  std::string_view rest = trim_back_white(line.substr(blanks));
  // A row of blanks alone keeps its column but has no pieces.
  if (rest.empty()) return row;
  std::string text(rest);
  // The mark counts only in the very first column. It is overwritten with a blank rather than
  // removed, so the text behind it keeps its column.
  if (blanks == 0 && (text[0] == ':' || text[0] == '.')) {
    row.heading = text[0] == ':';
    text[0] = ' ';
  }
  std::string_view t = text;
  int32_t column = row.column;
  auto add = [&](std::string_view piece, bool button) {
    // Empty plain text, as between two adjoining buttons, is dropped, but an empty button such as
    // "#**#" is kept as a piece with an empty name.
    if (piece.empty() && !button) return;
    row.pieces.push_back(RowPiece{std::string(piece), column, button});
    column += cell_count(piece);
  };
  if (whole_file) {
    add(t, false);
    return row;
  }
  while (!t.empty()) {
    size_t open = t.find("#*");
    if (open == std::string_view::npos) {
      add(t, false);
      break;
    }
    add(t.substr(0, open), false);
    t.remove_prefix(open + 2);
    size_t close = t.find("*#");
    if (close == std::string_view::npos) {
      add(t, true);
      break;
    }
    add(t.substr(0, close), true);
    t.remove_prefix(close + 2);
  }
  return row;
}

std::string text_without_button_marks(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (i + 1 < line.size() && ((line[i] == '#' && line[i + 1] == '*') || (line[i] == '*' && line[i + 1] == '#'))) {
      // Steps over the second character of the mark so that it cannot open another one: "#*#"
      // leaves "#".
      ++i;
      continue;
    }
    text.push_back(line[i]);
  }
  return text;
}

CardSizer::CardSizer(std::string_view title, bool whole_file)
    : whole_file_(whole_file), title_length_(static_cast<int64_t>(title.size())) {}

// Blank lines are counted in lines_ but move last_not_blank_ only when a line with text follows,
// so blank lines inside the body add height and those at its end do not. The length is in bytes,
// after tabs are expanded.
bool CardSizer::add(std::string_view line) {
  BodyLineKind kind = classify_body_line(line, whole_file_);
  if (kind == BodyLineKind::kNextCard || kind == BodyLineKind::kBegin) return false;
  ++lines_;
  int64_t length = static_cast<int64_t>(line.find('\t') == std::string_view::npos ? line.size()
                                                                                  : expand_tabs(line).size());
  if (length > longest_) longest_ = length;
  if (!trim_white(line).empty()) last_not_blank_ = lines_;
  return true;
}

// With a longest line of 20 the width is 21, or 30 if the title has 30 characters. Five lines of
// which the last two are blank give height 3. The sums are kept in 64 bits and cut to the int32_t
// range only here.
CardSize CardSizer::size() const {
  int64_t width = longest_ + 1;
  if (width < title_length_) width = title_length_;
  int64_t height = last_not_blank_ < 1 ? 1 : last_not_blank_;
  CardSize size;
  size.width = width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(width);
  size.height = height > INT32_MAX ? INT32_MAX : static_cast<int32_t>(height);
  return size;
}

CardSize measure_card(FILE* stream, std::string_view title, bool whole_file) {
  long start = std::ftell(stream);
  CardSizer sizer(title, whole_file);
  DocumentLine line;
  while (read_document_line(stream, &line))
    if (!sizer.add(line.text)) break;
  // Reading to the end of the file sets the stream's end mark; clearing it lets the caller read on
  // even when the position could not be told and no seek follows.
  std::clearerr(stream);
  if (start >= 0) std::fseek(stream, start, SEEK_SET);
  return sizer.size();
}

// ---------------------------------------------------------------------------
// Keys

std::string begin_line_error(std::string_view line) {
  std::string_view rest = line;
  std::string_view first;
  std::string_view second;
  // The order of the two scans matters, since both take their word from the front of the same
  // rest.
  if (!scan_word(&rest, &first) || !scan_word(&rest, &second))
    return Mformat(kIncompleteBegin, std::string(line).c_str());
  // A prefix is enough, so "BEGIN KEYS" passes as well as "BEGIN KEY".
  if (!starts_with(second, "KEY")) return Mformat(kUnknownBegin, std::string(line).c_str());
  return std::string();
}

void check_begin_line_or_fatal(std::string_view line) {
  std::string error = begin_line_error(line);
  if (!error.empty()) card_fatal(error);
}

int function_key_number(std::string_view key_name) {
  // The size limit leaves at most two digits, so n cannot exceed 99 and needs no overflow check.
  // "F11" passes here and is refused by the range test at the end.
  if (key_name.size() < 2 || key_name.size() > 3 || key_name[0] != 'F') return 0;
  int n = 0;
  for (char c : key_name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  if (key_name[1] == '0') return 0;  // "F01" is no key name
  return n >= 1 && n <= 10 ? n : 0;
}

// Cuts the line from the left: "F2 Menu HT help.ht Main" gives key "F2", label "Menu" and action
// "HT help.ht Main". The value is usable only when ok() holds, since the last fault is found after
// the fields are filled.
CardParse<CardKey> parse_key_definition(std::string_view line) {
  CardParse<CardKey> result;
  CardKey& key = result.value;
  // Its label and action could not be held in one block each.
  if (line.size() >= static_cast<size_t>(kMaxBlock)) {
    result.error = Mformat(kKeyDefinitionTooLong, line.size(), std::string(line.substr(0, 60)).c_str());
    return result;
  }
  std::string_view rest = line;
  std::string_view key_name;
  std::string_view label;
  if (!scan_word(&rest, &key_name) || !scan_word(&rest, &label)) {
    result.error = Mformat(kCannotScanKey, std::string(line).c_str());
    return result;
  }
  // The action follows the label, so a label such as "HT" or "C" is never
  // mistaken for it.
  std::string_view action;
  size_t ht = rest.find("HT");
  size_t c = rest.find(" C ");
  // Only the first "HT" is examined. If no blank follows it, as in a function name containing
  // "HT", the search for " C " decides.
  if (ht != std::string_view::npos && ht + 2 < rest.size() && rest[ht + 2] == ' ')
    action = rest.substr(ht);
  else if (c != std::string_view::npos)
    action = rest.substr(c + 1);
  else {
    result.error = Mformat(kInvalidKeyDefinition, std::string(line).c_str());
    return result;
  }
  // The texts are stored before the key name is checked because the message for an invalid key
  // shows all three.
  key.key_name = std::string(key_name);
  key.label = std::string(label);
  key.action = std::string(trim_back_white(action));
  int n = function_key_number(key_name);
  if (n == 0) {
    result.error = Mformat(kInvalidKey, key.key_name.c_str(), key.label.c_str(), key.action.c_str());
    return result;
  }
  // F1 gives 59 and F10 gives 68.
  key.scan_code = 58 + n;
  return result;
}

CardKey key_definition_or_fatal(std::string_view line) {
  CardParse<CardKey> key = parse_key_definition(line);
  if (!key.ok()) card_fatal(key.error);
  return std::move(key.value);
}

// The line that ends the block is consumed, so afterwards the stream stands behind it. A caller
// that needs that head line must seek back.
std::vector<CardKey> read_key_block(FILE* stream) {
  std::vector<CardKey> keys;
  DocumentLine line;
  while (read_document_line(stream, &line)) {
    std::string_view text = trim_front_white(line.text);
    // The test is made on trimmed text, so an indented "#" ends a key block although it would be
    // an ordinary row in a card body.
    if (!text.empty() && text[0] == '#') break;
    if (text.empty()) continue;
    if (begins_block(text)) {
      check_begin_line_or_fatal(text);
      continue;
    }
    keys.push_back(key_definition_or_fatal(text));
  }
  return keys;
}

KeyAction parse_key_action(std::string_view action) {
  KeyAction result;
  if (starts_with(action, "HT ")) {
    std::string_view rest = trim_front_white(action.substr(3));
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return result;
    std::string_view card = trim_white(rest.substr(blank + 1));
    if (card.empty()) return result;
    result.kind = KeyActionKind::kShowCard;
    result.document = std::string(rest.substr(0, blank));
    result.card = std::string(card);
  } else if (starts_with(action, "C ")) {
    result.kind = KeyActionKind::kCallFunction;
    result.function = std::string(trim_white(action.substr(2)));
  }
  return result;
}

// ---------------------------------------------------------------------------
// Reading a display card's body

int32_t read_card_body(FILE* stream, bool whole_file, int32_t first_row, int32_t last_row,
                       const std::function<void(int32_t row, std::string_view line)>& on_row,
                       std::vector<CardKey>* keys) {
  int32_t rows = 0;
  DocumentLine line;
  while (read_document_line(stream, &line)) {
    BodyLineKind kind = classify_body_line(line.text, whole_file);
    if (kind == BodyLineKind::kNextCard) break;
    if (kind == BodyLineKind::kBegin) {
      check_begin_line_or_fatal(line.text);
      // The block is read even when keys is null, so its syntax is still checked and a fault still
      // ends the program.
      std::vector<CardKey> block = read_key_block(stream);
      if (keys != nullptr) keys->insert(keys->end(), block.begin(), block.end());
      break;
    }
    // Comment lines are counted here but held back by the next test, so on_row may see row numbers
    // with gaps.
    if (rows < INT32_MAX) ++rows;
    // The line handed over is a view into a buffer that the next read replaces; on_row must copy
    // what it wants to keep. An empty on_row is allowed and merely counts.
    if (kind == BodyLineKind::kRow && rows >= first_row && rows <= last_row && on_row) on_row(rows, line.text);
    // A whole file has no key block to read on to.
    if (whole_file && rows >= last_row) break;
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Action cards

std::vector<std::string> read_action_lines(FILE* stream) {
  std::vector<std::string> lines;
  DocumentLine line;
  while (read_document_line(stream, &line)) {
    // The untrimmed line is tested, so only a "#" in the first column ends the card; an indented
    // one is kept as an action line.
    if (is_head_line(line.text)) break;
    std::string_view text = trim_white(line.text);
    if (!text.empty()) lines.emplace_back(text);
  }
  return lines;
}

CardParse<CardAction> parse_action_line(std::string_view line) {
  CardParse<CardAction> result;
  CardAction& action = result.value;
  std::string_view t = trim_white(line);
  // substr throws when its start lies beyond the end, as it would for "MESSAGE" alone, 7
  // characters against a start of 8. The guard gives an empty text instead.
  auto from = [&](size_t n) { return std::string(n < t.size() ? t.substr(n) : std::string_view()); };
  // A lone "C" is tested before the longer words, so every line beginning
  // with "C" calls a program function.
  if (starts_with(t, "BAT")) {
    action.kind = ActionKind::kCommand;
    action.text = from(3);
  } else if (starts_with(t, "C")) {
    action.kind = ActionKind::kCallFunction;
    // White space after "C" is removed, so "C  go" and "Cgo" both give "go".
    action.text = std::string(trim_front_white(t.substr(1)));
  } else if (starts_with(t, "EDIT")) {
    action.kind = ActionKind::kEditTable;
    action.text = from(4);
  } else if (starts_with(t, "REPORT")) {
    action.kind = ActionKind::kReport;
    action.text = from(6);
  } else if (starts_with(t, "MESSAGE")) {
    action.kind = ActionKind::kMessage;
    // Eight takes the word and the one character after it, so "MESSAGE hello" gives "hello", while
    // "BAT dir" keeps the blank before "dir".
    action.text = from(8);
  } else {
    result.error = kUnknownDoit;
  }
  return result;
}

CardAction action_or_fatal(std::string_view line) {
  CardParse<CardAction> action = parse_action_line(line);
  if (!action.ok()) card_fatal(action.error);
  return std::move(action.value);
}

// ---------------------------------------------------------------------------
// File cards

FileCardTarget parse_file_card(std::string_view remainder, std::string_view own_name) {
  FileCardTarget target;
  std::string_view rest = trim_white(remainder);
  std::string_view word;
  // The second scan overwrites the first word, so word ends up as the document name. If it fails,
  // document stays empty.
  if (scan_word(&rest, &word) && scan_word(&rest, &word)) target.document = std::string(word);
  size_t mark = rest.find("CARD");
  if (mark != std::string_view::npos) {
    std::string_view card = trim_white(rest.substr(mark + 4));
    // "CARD" with nothing behind it is treated as if it were absent, and the file card's own name
    // is used.
    if (!card.empty()) {
      target.card = std::string(card);
      target.named_card = true;
    }
  }
  if (!target.named_card) target.card = std::string(own_name);
  return target;
}

}  // namespace qx
