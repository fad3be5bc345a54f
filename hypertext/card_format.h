// The card grammar of hypertext documents: head lines and the three kinds of
// card, display heads and their colours, body rows with their buttons, the
// card's measured size, key blocks and key definitions, action cards, file
// cards and the whole-file card. One reader shared by lookup, display, keys,
// printing and the documentation loader.
//
// The parsers are pure functions over text; a fault comes back as the exact
// text of the system's fatal message, and the *_or_fatal wrappers end the
// program with it. Lines are taken whole whatever their length; byte counts
// are the true stored lengths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/colour_table.h"

namespace qx {

/// The result of a parse: the value, or the fatal text that the fault earns.
template <typename T>
struct CardParse {
  T value{};
  std::string error;  // empty when the text was well formed
  bool ok() const { return error.empty(); }
};

// ---------------------------------------------------------------------------
// Lines of a document

/// One line as stored: the text without its line end (LF, or CR LF) and the
/// bytes the line takes in the file, line end included.
struct DocumentLine {
  std::string text;
  int32_t stored_length = 0;
};

/// Reads the next line whole from the stream's position; false at the end of
/// the file. The stream's position stays exact, so callers may ftell and
/// fseek between reads.
bool read_document_line(FILE* stream, DocumentLine* line);

std::string_view trim_white(std::string_view text);
std::string_view trim_front_white(std::string_view text);
std::string_view trim_back_white(std::string_view text);

// ---------------------------------------------------------------------------
// Head lines

enum class CardKind { kDisplay, kAction, kFile };

/// A head line cut into the name between its two "#" marks and the rest.
struct HeadLine {
  std::string name;
  std::string remainder;  // as it stands after the closing "#"
};

/// Any line whose first character is "#" ends the body of the card above it.
bool is_head_line(std::string_view line);
/// The name and remainder of a head line, or nothing when the line does not
/// begin with "#" or has no closing "#".
std::optional<HeadLine> split_head_line(std::string_view line);
/// "#" + name + "#", the name's trailing white space removed (leading white
/// space belongs to the name).
std::string card_search_text(std::string_view name);
/// True when the line is a head line beginning with the search text.
bool head_line_matches(std::string_view line, std::string_view search_text);

/// The kind chosen by the remainder's first characters; a remainder that
/// names no kind earns "Incomplete card %s, file %s, remainder %s".
CardParse<CardKind> classify_remainder(std::string_view name, std::string_view document,
                                       std::string_view remainder);
CardKind card_kind_or_fatal(std::string_view name, std::string_view document, std::string_view remainder);

// ---------------------------------------------------------------------------
// Display card head and colours

/// "HT" row column height width background foreground; row and column count
/// from 1.
struct DisplayHead {
  int items_read = 0;  // of the seven: the first word and six numbers
  int row = 0;
  int column = 0;
  int height = 0;
  int width = 0;
  int background = 0;
  int foreground = 0;
};

/// Reads the seven items; fewer earn "Insufficient arguments %d in %s".
/// Words after the sixth number are ignored.
CardParse<DisplayHead> parse_display_head(std::string_view remainder);
DisplayHead display_head_or_fatal(std::string_view remainder);

struct CardColours {
  int foreground = -2;
  int background = -2;
};

/// Documents whose cards keep the colours they ask for: "report.tmp",
/// "data.tmp", "kelpixg.ht" and the documentation file being shown.
bool is_own_working_file(std::string_view document, std::string_view documentation_file);

/// The colour rule for a display card. -2 takes the colour of the card shown
/// last; cards of other documents follow the External_HT_files role, keeping
/// their own numbers only where that role holds -1. A value that is still no
/// palette colour (0 to 15) afterwards, as for -2 before any card was shown,
/// takes the colour of the fallback role. The caller remembers the result as
/// the colours of the card shown last.
CardColours choose_card_colours(const DisplayHead& head, const CardColours& last_shown, bool own_working_file,
                                const ColourRole& external, const ColourRole& fallback);
/// The same with External_HT_files and Generated_reports from the colour table.
CardColours choose_card_colours(const DisplayHead& head, const CardColours& last_shown, bool own_working_file);

// ---------------------------------------------------------------------------
// The whole-file card

inline constexpr std::string_view kWholeFileCard = "WHOLEFILE";
/// The head the whole-file card is shown with (the lookup gives it as the
/// remainder without reading the document).
inline constexpr std::string_view kWholeFileRemainder = " HT 2 1 23 80 -2 -2";
/// True for the card name "WHOLEFILE" (trailing white space ignored).
bool is_whole_file_card(std::string_view name);

// ---------------------------------------------------------------------------
// Display card body

enum class BodyLineKind {
  kRow,        // one row of the card
  kComment,    // "!": no row shown, but counted in the card's height
  kNextCard,   // "#": the body has ended
  kBegin,      // "BEGIN": the rows end and a definition block follows
};

/// In the whole-file card every line is a row.
BodyLineKind classify_body_line(std::string_view line, bool whole_file);

/// A piece of a row: plain text or a button, at its column counted from 0 at
/// the window's left edge.
struct RowPiece {
  std::string text;  // for a button, its name: the card it leads to
  int32_t column = 0;
  bool button = false;
};

struct BodyRow {
  int32_t column = 0;            // where the text starts: the leading blanks
  bool heading = false;          // ":" in the first column: a heading for printing
  std::vector<RowPiece> pieces;  // left to right; none for an empty or blank row
};

/// Places one row: leading blanks give the column, trailing white space goes,
/// a first ":" or "." shows as a blank, and "#*" ... "*#" make buttons (an
/// unclosed one runs to the end). The whole-file card has no buttons.
BodyRow parse_body_row(std::string_view line, bool whole_file);

/// The line with every "#*" and "*#" taken out, as it is printed.
std::string text_without_button_marks(std::string_view line);

/// Tab stops of text shown or printed from a file.
inline constexpr int kTabWidth = 8;
/// The line with each tab made blanks up to the next multiple of 8 columns
/// (columns count characters, as the cells show them).
std::string expand_tabs(std::string_view line);

struct CardSize {
  int32_t width = 1;
  int32_t height = 1;
};

/// Measures a body line by line: width one more than the longest body line
/// (marks included) and at least the title's length; height the body lines
/// up to the last one not blank, comments counted, at least 1.
class CardSizer {
 public:
  /// The title is the card name, or the document name for the whole-file card.
  CardSizer(std::string_view title, bool whole_file);
  /// Takes the next line; false once it ends the body (it is then not counted).
  bool add(std::string_view line);
  CardSize size() const;

 private:
  bool whole_file_;
  int64_t title_length_;
  int64_t longest_ = 0;
  int64_t lines_ = 0;
  int64_t last_not_blank_ = 0;
};

/// Measures the body that follows the stream's position and puts the stream
/// back at that position.
CardSize measure_card(FILE* stream, std::string_view title, bool whole_file);

// ---------------------------------------------------------------------------
// Definition blocks and keys

/// Checks a line beginning with "BEGIN": two words, the second beginning with
/// "KEY". Faults earn "Incomplete BEGIN line %s" or "unknown BEGIN thing in %s".
std::string begin_line_error(std::string_view line);
void check_begin_line_or_fatal(std::string_view line);

/// A key definition as written in a key block.
struct CardKey {
  std::string key_name;  // "F1" to "F10"
  std::string label;     // one word for the key bar
  std::string action;    // "HT document card" or "C function"
  int scan_code = 0;     // 58 + n for Fn
};

/// 1 to 10 for "F1" to "F10", 0 for any other name.
int function_key_number(std::string_view key_name);

/// One key definition: key name, label, action. Faults earn "Cannot scan key
/// definition %s", "Invalid key definition %s" or "Invalid key %s, display
/// %s, what %s". The action is looked for after the label: at the first
/// "HT" when a blank follows it, else at the "C" of the first " C ".
CardParse<CardKey> parse_key_definition(std::string_view line);
CardKey key_definition_or_fatal(std::string_view line);

/// Reads the key block after a "BEGIN" line, up to a line whose first
/// character other than white space is "#", or the end of the file. Empty
/// lines are skipped; a further "BEGIN" line is checked and passed over.
/// Syntax faults end the program.
std::vector<CardKey> read_key_block(FILE* stream);

enum class KeyActionKind {
  kShowCard,      // "HT document card"
  kCallFunction,  // "C function"
  kInvalid,       // anything else, also "HT" with a document but no card
};

struct KeyAction {
  KeyActionKind kind = KeyActionKind::kInvalid;
  std::string document;  // kShowCard
  std::string card;      // kShowCard; may hold blanks
  std::string function;  // kCallFunction
};

KeyAction parse_key_action(std::string_view action);

// ---------------------------------------------------------------------------
// Reading a display card's body

/// Reads a display card's body from the stream's position (just after the
/// head line) to its end. Rows are numbered from 1, comment lines included;
/// on_row gets the rows from first_row to last_row. The definition block
/// after "BEGIN" is read into keys, also when the rows shown stop before it.
/// Returns the number of rows counted.
int32_t read_card_body(FILE* stream, bool whole_file, int32_t first_row, int32_t last_row,
                       const std::function<void(int32_t row, std::string_view line)>& on_row,
                       std::vector<CardKey>* keys);

// ---------------------------------------------------------------------------
// Action cards

enum class ActionKind {
  kCommand,       // "BAT": a command for the command interpreter
  kCallFunction,  // "C": a registered program function
  kEditTable,     // "EDIT": a data table for the data-edit hook
  kReport,        // "REPORT": a report for the report hook
  kMessage,       // "MESSAGE": a text shown as a user message
};

struct CardAction {
  ActionKind kind = ActionKind::kCommand;
  std::string text;  // the command, function, table, report or message
};

/// The body lines of an action card from the stream's position, up to the
/// next head line or the end: white space removed at both ends, empty lines
/// skipped.
std::vector<std::string> read_action_lines(FILE* stream);

/// One action line (white space at its ends removed). Any kind other than
/// the five earns "Unknown type in DOIT".
CardParse<CardAction> parse_action_line(std::string_view line);
CardAction action_or_fatal(std::string_view line);

// ---------------------------------------------------------------------------
// File cards

struct FileCardTarget {
  std::string document;   // the remainder's second word; empty when missing
  std::string card;       // the card to show in that document
  bool named_card = false;  // the card came after "CARD" (else it is the file card's own name)
};

/// "FILE document [CARD card]". "CARD" is looked for after the document name,
/// so a document whose name holds "CARD" is still found.
FileCardTarget parse_file_card(std::string_view remainder, std::string_view own_name);

}  // namespace qx
