// Putting an edited source file in place: a backup copy, and the new file
// assembled from the old one and the saved text. Each is written under a
// temporary name in the file's own directory, synced and renamed into place,
// so that a crash at any moment leaves either the whole old file or the
// whole new one, and a backup that exists is complete.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

/// The name the new file is assembled under, in the module's directory.
inline constexpr const char kAssemblyFile[] = "funtemp.QXT";

/// The directory part of a path ("" for a name without "/"), with its "/".
std::string directory_part(const std::string& path);

/// Writes the bytes to the file (created or emptied), synced. False with the
/// reason in *error; a file left half written is removed.
bool write_synced_file(const std::string& name, const std::string& bytes, std::string* error);

/// Copies the source to the backup name, through a temporary file beside the
/// backup that is synced before it is renamed. False with the reason; no
/// backup is then made.
bool write_backup(const std::string& source, const std::string& backup, std::string* error);

/// Replaces bytes [start, end) of the module by the bytes of the text file:
/// the new module is assembled in kAssemblyFile in the module's directory,
/// given the module's permission bits, synced and renamed over the module.
/// False with the reason; the module is then untouched and the temporary
/// file gone.
bool splice_module(const std::string& module, int64_t start, int64_t end, const std::string& text_file,
                   std::string* error);

/// The steps of a replacement, for tests that stop the program at one.
enum class ReplaceStep { kBackupWritten, kBackupInPlace, kAssemblyWritten, kAssemblySynced, kModuleInPlace };
using ReplaceStepHook = void (*)(ReplaceStep step);
void set_replace_step_hook(ReplaceStepHook hook);

/// Test hook: writes fail as on a full disk once this many more bytes have
/// been written; -1 turns it off.
void fail_writes_after(int64_t bytes);

}  // namespace qx
