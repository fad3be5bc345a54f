// Files replaced whole: the new contents are written under a temporary name
// beside the file, committed to disk and renamed over it only once complete,
// so that a failure, a signal or a full disk leaves the file as it was. The
// file registry opens and finishes such files (open_replacement_file); what
// is here keeps the temporary names where the way out, a signal handler
// included, can remove them.
#pragma once

#include <string>
#include <string_view>

namespace qx {

/// Writes all n bytes to the descriptor, again after an interruption; false
/// with errno set when a write fails.
bool write_whole(int fd, const char* data, size_t n);
/// Commits a directory's entries to disk, so that a rename in it lasts; 0 or
/// the system's reason. sync_directory_of commits the directory that holds
/// the path.
int sync_directory(const char* directory);
int sync_directory_of(const char* path);

/// Makes the file hold exactly the bytes, through a replacement: created
/// when missing, a symbolic link followed and its target replaced, the old
/// file's permissions kept. False with the system's reason in *error when it
/// could not be done; the file is then as it was and no temporary file is
/// left. label is as for begin_replacement.
bool replace_file_with(const char* target, std::string_view bytes, const char* label, std::string* error);

/// Called first in main, with main's arguments. A former file of many
/// megabytes is held open across the rename, since the system frees its
/// blocks when its last name and descriptor go, which takes a while. Once
/// this has been called, it is held by a keeper: the program started again
/// with an argument of its own, which holds the file until the replacement
/// ends (or this process does) and then frees it, with nobody waiting for
/// that. Started so, the call keeps the file it is given, lets go of it when
/// told to, and ends the process; otherwise it returns at once.
void keep_former_file_if_asked(int argc, char** argv);

/// Creates the temporary file beside target (which may or may not exist)
/// with the target's permissions and returns its descriptor, with the
/// replacement's number in *slot; or -1 with errno set. label names the file
/// in the closing message of a run that ends before the replacement is
/// complete ("The documentation file"); it must outlive the replacement.
int begin_replacement(const char* target, const char* label, int* slot);
/// The name the replacement is written under, and the name it replaces (a
/// symbolic link followed).
const char* replacement_temporary(int slot);
const char* replacement_target(int slot);
/// Renames the complete (synced and closed) temporary file over the target
/// and commits the directory; returns 0 or the system's reason. When the
/// rename fails the replacement stays under way (for the way out to remove).
int complete_replacement(int slot);
/// Removes the temporary file; the target stays as it was.
void abandon_replacement(int slot);

/// Writes a line for each replacement under way, saying its file was not
/// replaced (or not written, when it did not exist), to standard output.
void report_unfinished_replacements();
/// Removes the temporary file of every replacement under way. Uses only
/// async-signal-safe calls; with report set it also writes the lines of
/// report_unfinished_replacements, through write(2).
void abandon_all_replacements(bool report);

}  // namespace qx
