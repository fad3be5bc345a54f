// Field validation: each value typed into the data screen is checked against
// its column before it reaches the record.
#include "colour_program/field_validation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "colour_program/data_screen.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "screen/colour_table.h"

namespace qx {

namespace {

// Text of nothing but white space comes back empty, which is how validate recognises a field left
// blank.
std::string trim_both(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && Mis_white(static_cast<unsigned char>(text[start]))) ++start;
  size_t end = text.size();
  while (end > start && Mis_white(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(start, end - start));
}

// Leading blanks are kept, so two texts in a unique column that differ only in their indentation
// count as different.
std::string trim_trailing(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && Mis_white(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(0, end));
}

/// One whole number and nothing but white space around it, as "%ld %s"
/// reading exactly one item; false also when it does not fit a long.
bool read_whole(const char* text, long* value) {
  const char* start = Mtrim_front(text);
  if (*start == '\0') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  long v = std::strtol(start, &end, 10);
  // The rest after the number must be blank: "1 2" leaves " 2" and "4a" leaves "a", and both are
  // refused. The caller's value is written only on success.
  if (end == start || errno == ERANGE || !Mempty_string(end)) return false;
  *value = v;
  return true;
}

/// One finite decimal number and nothing but white space around it.
bool read_decimal(const char* text, double* value) {
  const char* start = Mtrim_front(text);
  if (*start == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(start, &end);
  // The finite test refuses a number too large for a double, which strtod returns as infinity, and
  // also the words "inf" and "nan", which strtod reads as numbers.
  if (end == start || !Mempty_string(end) || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Names a mask letter for the message of mask_ok. The letters here must stay the same as those
// tested there, or a working class would be told as UNKNOWN.
const char* class_word(char letter) {
  switch (letter) {
    case 'P': return "printable";
    case 'D': return "digit";
    case 'a': return "lower-case";
    case 'A': return "upper-case";
    case 'B': return "blank";
    default: return "UNKNOWN";
  }
}

// A column has no rule when the rule is null, empty or a lone "-".
bool no_text_rule(const char* rule) { return rule == nullptr || *rule == '\0' || std::strcmp(rule, "-") == 0; }

/// An alternative of a number range: low "-" high, split at the first "-"
/// after its first character, or one value for both.
template <class T, class Read>
bool in_number_alternative(const std::string& alternative, T value, Read read) {
  // The search starts at index 1 so that a leading minus stays with the low end: "-1-15" gives -1
  // and 15, and "-5--1" gives -5 and -1. Without a dash, as in "100", both ends are 100.
  size_t dash = alternative.find('-', 1);
  std::string low_text = alternative.substr(0, dash);
  std::string high_text = dash == std::string::npos ? low_text : alternative.substr(dash + 1);
  T low{};
  T high{};
  // An end that cannot be read makes the alternative match nothing; range_ok then goes on to the
  // next one.
  if (!read(low_text.c_str(), &low) || !read(high_text.c_str(), &high)) return false;
  return low <= value && value <= high;
}

/// The conversion of a format's one conversion: its length letters and its
/// letter ("d", "ld", "s", "5.2f" gives "f"); empty unless there is exactly one.
std::string format_conversion(const char* format) {
  std::string found;
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    // A doubled percent sign prints one percent sign and takes no argument, so both characters are
    // passed over.
    if (p[1] == '%') {
      ++p;
      continue;
    }
    // Flags, width and precision are skipped next. The flag loop tests for the end of the text
    // first because strchr also finds the terminating null. A "*" as width is not skipped: it is
    // taken as the conversion letter, which no caller lists, so such a format is refused.
    ++p;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    std::string conversion;
    while (*p == 'l' || *p == 'h' || *p == 'L') conversion += *p++;
    if (*p == '\0') return "";
    conversion += *p;
    found = conversion;
    ++conversions;
  }
  // Each caller passes exactly one argument, so a format with two conversions would read one that
  // is not there, and a format with none would not show the value.
  return conversions == 1 ? found : "";
}

// Must run before print_to_text: the formats come from column descriptions, where the compiler
// cannot compare them with the arguments, and a mismatch is undefined behaviour in snprintf.
void check_conversion(const char* format, std::initializer_list<const char*> suitable, const char* what) {
  std::string conversion = format_conversion(format);
  for (const char* s : suitable)
    if (conversion == s) return;
  Mfatal("QX:format %s of a column does not suit %s", format, what);
}

template <class... Args>
std::string print_to_text(const char* format, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // The first call only measures, the second writes. The size passed is one more than the text's
  // because snprintf also writes a terminating null, for which std::string keeps room. A failed or
  // empty result gives an empty text.
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, format, args...);
#pragma GCC diagnostic pop
  return text;
}

bool ends_in_ld(const std::string& format) { return format.size() >= 2 && format.compare(format.size() - 2, 2, "ld") == 0; }

}  // namespace

std::string format_text(const char* format, const char* text) {
  check_conversion(format, {"s"}, "a text");
  return print_to_text(format, text);
}

// The argument's type must match the format: "ld" and "li" take the long itself, "d" and "i" an
// int. A value coming from store_value has already been held to the 16 or 32 bits of its member.
std::string format_whole(const char* format, long value) {
  std::string conversion = format_conversion(format);
  if (conversion == "ld" || conversion == "li") return print_to_text(format, value);
  check_conversion(format, {"d", "i"}, "a whole number");
  return print_to_text(format, static_cast<int>(value));
}

std::string format_decimal(const char* format, double value) {
  // The "l" forms are allowed because printf ignores that letter before f, e and g; the argument
  // is a double either way.
  check_conversion(format, {"f", "lf", "e", "le", "g", "lg"}, "a decimal number");
  return print_to_text(format, value);
}

// The mask is a set of classes, and a character needs to belong to just one of them: "DB" lets
// digits and blanks through in any order. The first character outside the set ends the check with
// a message.
bool mask_ok(const char* value, const char* mask) {
  if (no_text_rule(mask)) return true;
  auto holds = [mask](char letter) { return std::strchr(mask, letter) != nullptr; };
  // Read as unsigned char because the isdigit family is undefined for negative values other than
  // EOF.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p) {
    int c = *p;
    bool passes = (c >= 32 && c <= 126 && holds('P')) || (std::isdigit(c) && holds('D')) ||
                  (std::islower(c) && holds('a')) || (std::isupper(c) && holds('A')) || (c == ' ' && holds('B'));
    if (passes) continue;
    // The message lists the classes in the order of the mask, so "DB" reads "digit,blank".
    std::string words;
    for (const char* m = mask; *m != '\0'; ++m) {
      if (!words.empty()) words += ',';
      words += class_word(*m);
    }
    Muser("%c is not one of %s", c, words.c_str());
    return false;
  }
  return true;
}

// Tries the comma-separated alternatives from left to right until one holds. With "1-5,100" the
// value 50 fails 1-5, then fails 100, and the message quotes the whole range.
bool range_ok(const char* value, char type, const char* range) {
  if (no_text_rule(range)) return true;
  std::string_view rest = range;
  for (;;) {
    size_t comma = rest.find(',');
    std::string alternative(rest.substr(0, comma));
    bool holds = false;
    switch (type) {
      case 'c':
        // Only the first characters count: "NO" satisfies "Y,N" through its N.
        holds = !alternative.empty() && value[0] == alternative[0];
        break;
      case 's':
        // Exact match, capitals included; validate has already converted the value if the column
        // asks for it.
        holds = alternative == value;
        break;
      case 'd': {
        long v = 0;
        // Compared as numbers, so "07" lies in 1-9.
        holds = read_whole(value, &v) && in_number_alternative(alternative, v, read_whole);
        break;
      }
      case 'f': {
        double v = 0;
        holds = read_decimal(value, &v) && in_number_alternative(alternative, v, read_decimal);
        break;
      }
      default:
        break;
    }
    if (holds) return true;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  Muser("value must satisfy %s", range);
  return false;
}

// Derives the limit from the width W and precision P of the format. With "%5.2f" two decimals and
// the point leave 5 - 2 - 1 = 2 places, so a value must be below 10 to the power 2, which is 100.
// A negative value gives one place to its sign, so its limit is -10.
bool floating_range_ok(const char* value, const char* format) {
  if (format == nullptr || *format == '\0') return true;
  // Drops the percent sign and blanks the point and the f, so "%5.2f" becomes two numbers, 5 and
  // 2, for sscanf.
  std::string sizes = format + 1;
  for (char& c : sizes)
    if (c == 'f' || c == '.') c = ' ';
  int width = 0;
  int precision = 0;
  double v = 0;
  // A format without both numbers, such as "%f", sets no limit. A value that is no number is
  // accepted here because validate has refused it before.
  if (std::sscanf(sizes.c_str(), "%d %d", &width, &precision) != 2 || !read_decimal(value, &v)) return true;
  if (v < 0) --width;
  double widest = std::pow(10.0, width - precision - 1);
  if (-widest <= v && v < widest) return true;
  Muser("Value %s too wide, widest is %lf", value, v < 0 ? -widest : widest);
  return false;
}

// Compares with what the other rows show on the screen, not with their records. Blank fields and a
// lone "_" count as not filled in and may repeat.
bool is_unique(const char* value, const DataEntry* entry, const DataScreen* screen) {
  std::string mine = trim_trailing(value);
  if (mine.empty() || mine == "_") return true;
  char type = entry->column->type;
  for (const DataEntry* other : screen->order) {
    // The entry's own row is passed over, so entering the present value again is no duplicate.
    if (other->row == entry->row || other->column->col != entry->column->col) continue;
    std::string theirs = trim_trailing(other->shown);
    if (theirs.empty() || theirs == "_") continue;
    bool same = false;
    switch (type) {
      case 's':
        same = mine == theirs;
        break;
      case 'c':
        same = mine[0] == theirs[0];
        break;
      case 'd': {
        long a = 0;
        long b = 0;
        // Compared by value, so a typed "020" duplicates a shown " 20".
        same = read_whole(mine.c_str(), &a) && read_whole(theirs.c_str(), &b) && a == b;
        break;
      }
      case 'f': {
        double a = 0;
        double b = 0;
        same = read_decimal(mine.c_str(), &a) && read_decimal(theirs.c_str(), &b) && a == b;
        break;
      }
      default:
        Mfatal("Unknown type %c", type);
    }
    if (same) {
      // Rows are counted from 0 inside and from 1 in the message.
      Muser("Duplicate value %s, compare row %d", value, static_cast<int>(other->row) + 1);
      return false;
    }
  }
  return true;
}

// Reads the value again itself and writes through the pointer held in entry->member, whose kind
// must agree with the column's type; otherwise the program ends. A refusal leaves both the record
// and the shown text untouched.
StoreResult store_value(DataEntry* entry, const char* value) {
  const DataColumn& column = *entry->column;
  const char* format = column.format.c_str();
  std::string shown;
  switch (column.type) {
    case 's': {
      std::string** text = std::get_if<std::string*>(&entry->member);
      if (text == nullptr || *text == nullptr) Mfatal("QX:text field at column %d has no place to go", column.col);
      **text = value;
      shown = format_text(format, value);
      break;
    }
    case 'c': {
      char** character = std::get_if<char*>(&entry->member);
      if (character == nullptr || *character == nullptr)
        Mfatal("QX:character field at column %d has no place to go", column.col);
      **character = value[0];
      shown = value;
      break;
    }
    case 'd': {
      // Chooses the wording of the refusal only; the limits come from the kind of the member.
      bool long_format = ends_in_ld(column.format);
      long v = 0;
      int16_t** small = std::get_if<int16_t*>(&entry->member);
      int32_t** large = std::get_if<int32_t*>(&entry->member);
      if ((small == nullptr || *small == nullptr) && (large == nullptr || *large == nullptr))
        Mfatal("QX:number field at column %d has no place to go", column.col);
      // A number beyond what the record holds is refused, never cut.
      long lowest = small != nullptr ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
      long highest = small != nullptr ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
      // For a 16-bit member the highest value is 32767, so 70000 is refused even though it is a
      // whole number and may have passed the column's range.
      if (!read_whole(value, &v) || v < lowest || v > highest) {
        Muser(long_format ? "store cant scan %s for long integer" : "store cant scan %s for integer", value);
        return StoreResult::kRefused;
      }
      if (small != nullptr)
        **small = static_cast<int16_t>(v);
      else
        **large = static_cast<int32_t>(v);
      shown = format_whole(format, v);
      break;
    }
    case 'f': {
      double** decimal = std::get_if<double*>(&entry->member);
      if (decimal == nullptr || *decimal == nullptr)
        Mfatal("QX:decimal field at column %d has no place to go", column.col);
      double v = 0;
      if (!read_decimal(value, &v)) {
        Muser("store cant scan %s for decimal number", value);
        return StoreResult::kRefused;
      }
      **decimal = v;
      shown = format_decimal(format, v);
      break;
    }
    default:
      Mfatal("Invalid type");
  }
  if (shown == entry->shown) return StoreResult::kUnchanged;
  entry->shown = shown;
  return StoreResult::kChanged;
}

// Meant to follow edit_field, whose result in screen->edit_text is the text to check. Trims it,
// handles the empty case apart, and otherwise converts, checks and stores it. The record is
// written only after the checks have passed.
bool validate(DataEntry* entry, DataScreen* screen, const char* edit_text) {
  if (entry == nullptr) return true;
  const DataColumn& column = *entry->column;
  std::string value = trim_both(edit_text != nullptr ? edit_text : "");
  bool accepted = true;
  StoreResult stored = StoreResult::kUnchanged;
  if (value.empty()) {
    if (!column.nulls_ok) {
      Muser("Enter a value");
      accepted = false;
    } else if (column.type == 's') {
      // An empty text is a value of its own, so it is stored in the record like any other.
      stored = store_value(entry, "");
    } else {
      // An empty number or character stores nothing; the field shows blank.
      std::string blank(static_cast<size_t>(std::max<int>(column.len, 0)), ' ');
      stored = blank == entry->shown ? StoreResult::kUnchanged : StoreResult::kChanged;
      entry->shown = blank;
    }
  } else {
    // Must come before the checks, so that mask and range see capitals: "blue" then passes the
    // mask "A" and the range "RED,BLUE".
    if (column.convert)
      for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // These results are not used further; the reading here is for a message that suits the user,
    // before mask and range are asked.
    long whole = 0;
    double decimal = 0;
    switch (column.type) {
      case 's':
      case 'c':
        break;
      case 'd':
        if (!read_whole(value.c_str(), &whole)) {
          Muser("Fields value %s is not an integer", value.c_str());
          accepted = false;
        }
        break;
      case 'f':
        if (!read_decimal(value.c_str(), &decimal)) {
          Muser("Fields value %s is not decimal number", value.c_str());
          accepted = false;
        }
        break;
      default:
        Mfatal("Unknown format %c", column.type);
    }
    // The chain stops at the first refusal, so the user gets one message, and the application's
    // check only sees values that passed the column's own rules.
    accepted = accepted && mask_ok(value.c_str(), column.mask.c_str()) &&
               range_ok(value.c_str(), column.type, column.range.c_str()) &&
               (column.type != 'f' || floating_range_ok(value.c_str(), column.format.c_str())) &&
               (!column.is_uniq || is_unique(value.c_str(), entry, screen)) &&
               (column.val_fn == nullptr || column.val_fn(screen->entries, entry, value.c_str()));
    if (accepted) {
      stored = store_value(entry, value.c_str());
      // Storing can still refuse a number too large for the member, after the checks have accepted
      // it.
      accepted = stored != StoreResult::kRefused;
    }
  }
  if (!accepted) {
    // Puts the last accepted text back for the next edit; entry->shown has not been touched by a
    // refused value.
    screen->edit_text = entry->shown;
    draw_entry(screen, entry, Edit_Field);
    return false;
  }
  // Entering the same value again neither marks the screen as changed nor calls the application.
  if (stored == StoreResult::kChanged) {
    screen->changed = true;
    const DataApplication& application = data_application();
    if (application.data_change != nullptr)
      application.data_change(table_descriptor(screen->table).tablename.c_str());
  }
  // Drawn even when nothing changed, to replace the typed text by the formatted one and the
  // editing colour by the normal one.
  draw_entry(screen, entry, Other_Data_Fields);
  return true;
}

}  // namespace qx
