// Jumping to a card by name: the names of a document's cards kept in an
// index (for the documentation file, made from the card position list), the
// matches of a typed name, and the jump itself, which opens the one card
// that matches or a card listing the matches as buttons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hypertext/card_display.h"

namespace qx {

/// The most matches the list card shows.
inline constexpr int kMostJumpMatches = 300;

/// Tells which cards of the documentation file a jump may name (the
/// program's documents have tables and marks besides their cards of
/// things); without a filter every card of the position list counts.
using JumpCardFilter = bool (*)(std::string_view card_name);
void set_jump_card_filter(JumpCardFilter filter);

/// The part of a card name a typed name is matched against: for a
/// qualified name (a C name, blanks, and the file in parentheses with
/// blanks before the ")"), the C name; otherwise the whole card name.
std::string_view jump_key_of(std::string_view card_name);

/// The cards of a document whose names hold the text: those whose name is
/// the text, then those whose name begins with it, then those holding it
/// elsewhere, each group in the document's order; at most `most` of them.
struct JumpMatches {
  std::vector<std::string> cards;  // the card names, as many as listed
  int64_t total = 0;               // every match, listed or not
  int64_t leading = 0;             // of them, named the text or beginning with it
};
/// For the documentation file the names come from the card position list
/// (the filter applied); for any other document from its head lines (its
/// display cards), read again only when the file changed.
JumpMatches find_jump_matches(const char* document, std::string_view text, int most = kMostJumpMatches);

/// The text of the card that lists the matches: a head with the colours
/// given, the count, and one button per card listed under "Beginning with"
/// and "Holding".
std::string jump_list_text(const std::string& card_name, std::string_view text, const JumpMatches& matches,
                           int background, int foreground);

/// The jump key on a card being browsed: asks for a name and opens the card
/// of the card's document that alone matches it, or a card listing the
/// matches, whose buttons lead into that document. When the line editor's
/// replay asks to read the card shown again, the jump stands where its
/// parent would and shows it again.
void jump_to_card(CardRecord* from);

}  // namespace qx
