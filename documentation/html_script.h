// The search script of the web site: it looks names up in the pieces of the
// name index as the user types, loading each piece from the site's own
// files when it is first needed, with no network and nothing from outside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

/// The file name of the piece of the name index that holds the names whose
/// first character has that key.
std::string search_piece_file(const std::string& key);

/// The key of a name's piece: its first letter or digit in lower case, "_"
/// for any other first character.
std::string search_piece_key(std::string_view name);

/// The script, told which pieces the site has.
std::string site_search_script(const std::vector<std::string>& piece_keys);

}  // namespace qx
