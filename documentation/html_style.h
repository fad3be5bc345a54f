// The style sheet of the web site: the terminal's sixteen colours and the
// colour roles of the colour table, so that the pages look like the cards
// in the terminal browser, in fixed-width text.
#pragma once

#include <string>

#include "screen/colour_table.h"

namespace qx {

/// "#rrggbb" of a palette colour (0 to 15); any other number gives "".
std::string palette_colour(int colour);

/// The style sheet for the colour table as it stands: classes f0 to f15 and
/// b0 to b15 for a card's own colours, and the roles for the title line,
/// buttons, the active button and card, key notes and the search box.
std::string site_style_sheet(const ColourRole (&roles)[kColourRoleCount]);

}  // namespace qx
