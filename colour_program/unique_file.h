// Files of names no other file has.
#pragma once

#include <string>

namespace qx {

/// A new empty file of a name no other file has, made from the prefix (a
/// path; six random characters are added); empty when none can be made.
std::string make_unique_file(const std::string& prefix);

}  // namespace qx
