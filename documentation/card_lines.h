// Lines of a function card that its readers (the rerun loader, the in-place
// rewriter) recognise, and the form in which comment text stands on a card.
#pragma once

#include <string>
#include <string_view>

namespace qx {

/// The line that ends a function card's comments: its calls heading, or
/// the line that says it makes none.
bool is_calls_line(std::string_view line);

/// The comment text as it stands on a card: a line that the card syntax
/// would read as something else (a card head "#", a hidden "!" line, a
/// "BEGIN" block) gets a "." before it, which shows as a blank; so does a
/// line that begins with "." already, so that reading back is exact.
std::string comment_on_card(std::string_view text);
/// A comment line of a card as the comment text had it.
std::string_view comment_line_from_card(std::string_view line);

}  // namespace qx
