// Line answers typed on the plain console: menu numbers and yes/no questions.
#include "setup/console_input.h"

#include <cctype>
#include <climits>
#include <istream>
#include <ostream>

namespace qx {

// Turns typed lines into answers: the two asking functions print their prompt, read a line here
// and repeat until it is acceptable or the input ends. A last line without a line end still
// counts, and only the call after it returns nullopt. An empty optional therefore means the end of
// input, while an empty string means a blank line.
std::optional<std::string> setup_read_line(std::istream& in) {
  std::string line;
  bool got_any = false;
  char c;
  while (in.get(c)) {
    got_any = true;
    if (c == '\n') break;
    // A line of any length is taken whole from the input, but only its
    // head matters to an answer, so memory stays bounded.
    if (line.size() < kSetupLineLength) line.push_back(c);
  }
  if (!got_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int setup_menu_number(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
       ++i) {
    // Stops growing once past INT_MAX, so value stays below about 2.2e10 and cannot overflow;
    // further digits are skipped and the clamps below settle the result.
    if (value <= INT_MAX) value = value * 10 + (line[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<bool> setup_ask_yes_no(std::istream& in, std::ostream& out,
                                     const std::string& question) {
  for (;;) {
    out << question << " (Y/N)?" << std::flush;
    std::optional<std::string> line = setup_read_line(in);
    if (!line) return std::nullopt;
    if (line->empty()) continue;
    // Blanks are not skipped, so " y" is asked again.
    char first = static_cast<char>(
        std::toupper(static_cast<unsigned char>((*line)[0])));
    if (first == 'N') return false;
    if (first == 'Y') return true;
  }
}

std::optional<int> setup_ask_menu(std::istream& in, std::ostream& out,
                                  const std::string& menu, int low, int high) {
  for (;;) {
    out << menu << std::flush;
    std::optional<std::string> line = setup_read_line(in);
    if (!line) return std::nullopt;
    // A line without a number counts as 0, so a range that includes 0 would accept a blank line.
    int answer = setup_menu_number(*line);
    if (answer >= low && answer <= high) return answer;
  }
}

}  // namespace qx
