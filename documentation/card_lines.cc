/*
 * Marks comment text line by line for a function card and takes the marks off again; both
 * directions ask needs_mark, so they agree on which lines carry one.
 */
#include "documentation/card_lines.h"

namespace qx {

namespace {

bool begins(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool needs_mark(std::string_view line) {
  return begins(line, "#") || begins(line, "!") || begins(line, "BEGIN") || begins(line, ".");
}

}  // namespace

bool is_calls_line(std::string_view line) {
  return begins(line, " CALLS:-") || begins(line, " Makes no calls to other functions.");
}

std::string comment_on_card(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (needs_mark(line)) out += '.';
    out += line;
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

std::string_view comment_line_from_card(std::string_view line) {
  // The dot goes only if the rest would have needed it: "..two" becomes ".two", but ".plain"
  // stays, as "plain" needs no mark.
  if (begins(line, ".") && needs_mark(line.substr(1))) line.remove_prefix(1);
  return line;
}

}  // namespace qx
