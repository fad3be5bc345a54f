// Line answers typed on the plain console: menu numbers and yes/no questions.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace qx {

/// Longest console line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kSetupLineLength = 99;

/// Reads one line from `in` (its line end and a CR before it dropped).
/// Empty when the input has ended before any character of a new line.
std::optional<std::string> setup_read_line(std::istream& in);

/// The line's leading decimal number (after blanks, with an optional sign);
/// 0 when the line does not start with one. Values beyond int are clamped.
int setup_menu_number(const std::string& line);

/// Prints `question` with " (Y/N)?" and reads lines until one starts with
/// Y or N in either case. Empty when the input ends first.
std::optional<bool> setup_ask_yes_no(std::istream& in, std::ostream& out,
                                     const std::string& question);

/// Prints `menu` and reads lines until one's number lies in [low, high].
/// Empty when the input ends first.
std::optional<int> setup_ask_menu(std::istream& in, std::ostream& out,
                                  const std::string& menu, int low, int high);

}  // namespace qx
