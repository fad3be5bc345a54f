// Bringing the documentation file up to date after an edit without writing
// it again: the edited function's new comment into the room its card keeps,
// and the changed numbers into the table lines and module card lines. Text
// is only ever replaced by text of the same length, so every card keeps its
// position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analyser/program_model.h"

namespace qx {

/// The comment labels, each 35 characters, written on a card's marker line.
inline constexpr const char kLabelInserted[] = "Comments inserted:                 ";
inline constexpr const char kLabelInsertedCut[] = "Comments inserted(beg):            ";
inline constexpr const char kLabelDeleted[] = "Comments deleted                   ";
inline constexpr const char kLabelCut[] = "Comments (beg. only)               ";

/// Writes the new comment (none or empty: no comment) of an edited function
/// into its card, found by the card name, and the record's comment mark.
void revise_HTfunction_card(FunctionRecord* f, const char* card_name, const char* new_comment);

/// The text written into a comment room: the comment followed by blanks and
/// lines of blanks up to the room, or the comment cut at the room's end.
struct ReducedComment {
  std::string text;
  bool reduced = false;
};
ReducedComment reduced_comment(std::string_view text, int32_t room);

/// Rewrites the table lines and module card lines of every function and
/// macro whose mark is 0 or below; the mark then says what was found (-1
/// the table line, 1 both).
void rewriteht();

/// Test hook: the largest buffer the table rewrite may take (0: as memory
/// allows), so that a small document is read in several pieces.
void set_rewrite_buffer_limit(int32_t bytes);

}  // namespace qx
