// Replacing a file whole: the new contents written under a temporary name
// beside it, committed to disk and renamed over it, so that a crash, a
// signal or a full disk leaves either the old file or the new one.
#pragma once

#include <string>

namespace qx {

/// Makes the file at path hold exactly the bytes (a file that does not
/// exist yet is created). A symbolic link is followed and its target
/// replaced; the old file's permissions are kept. False, with the system's
/// reason in *error, when it could not be done; nothing is changed then and
/// no temporary file is left.
bool replace_file_contents(const std::string& path, const std::string& bytes, std::string* error);

/// A new empty file of a name no other file has, made from the prefix (a
/// path; six random characters are added); empty when none can be made.
std::string make_unique_file(const std::string& prefix);

}  // namespace qx
