// The call hierarchy: the tree of calls below a function, written once as a
// card at the end of the documentation file and shown from there.
#pragma once

#include <string>

#include "analyser/program_model.h"

namespace qx {

/// Levels shown by indentation alone, 4 columns each. A line deeper than
/// this stays at the indentation of this level and names its level as
/// "[n] " before the name, so that a chain thousands of calls deep makes
/// lines of a readable width instead of a card of quadratic size.
inline constexpr int kIndentedLevels = 16;
/// The column annotations are padded to.
inline constexpr int kAnnotationColumn = 55;

/// "Hierarchy from " and the record's name (not its qualified name).
std::string hierarchy_card_name(const FunctionRecord* f);

/// The body of the record's hierarchy card: an empty line, then one line per
/// record of the tree, depth first in the order of the calls. Each record is
/// expanded once; its mark is set when its line is written, so a later
/// occurrence reads " - see above". Records without a home are never marked
/// and read "(not defined)". Works with a stack of its own, whatever the
/// depth. The caller clears the marks first.
std::string hierarchy_tree_text(FunctionRecord* root);

/// The whole card as appended to the documentation file: its head line in
/// the colours of generated reports, then the tree.
std::string hierarchy_card_text(FunctionRecord* root);

/// F7 "Hierarchy": finds the function of the card, writes its hierarchy card
/// after Xrefs when the documentation file does not hold one of that name
/// yet, and shows it.
void Chierarchy(const char* card_name);

}  // namespace qx
