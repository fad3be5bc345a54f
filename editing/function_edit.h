// Editing a function or macro in place: its lines loaded from its source
// file into the line editor, the saved text written to its function file,
// spliced back into the source file with a backup of the original, and the
// model and the documentation file brought up to date without a new
// analysis.
#pragma once

#include <cstdint>
#include <string>

#include "analyser/program_model.h"
#include "editing/line_editor.h"

namespace qx {

/// F5 on a function or macro card: runs a whole edit of the record the
/// card names.
void Cedit_function(const char* card_name);

/// A new editor buffer for the record (none, with the user told, when memory
/// is short).
EditorBuffer* buffer_for_function(FunctionRecord* f);

/// Loads the record's lines into the buffer; the number of lines loaded, 0
/// when nothing could be (the user is told why).
int32_t load_function(EditorBuffer* buffer, FunctionRecord* f);

/// The editor's save routine: writes the function file.
void save_function(EditorBuffer* buffer);

/// Puts the saved text into the source file after "OK to replace"; true when
/// the file was replaced (the later records are then adjusted and the card
/// revised).
bool save_complete_module(FunctionRecord* f);

/// Backs the file up once per run, before its first replacement; a backup
/// that cannot be written ends the program with the file unchanged.
void do_backup(const char* file_name);

/// Whether the record lies after the edited one in the same file.
bool needs_adjusting_for(const FunctionRecord* f, const FunctionRecord* edited);

/// The name of the function file of a record: its name's first 8
/// characters and ".QXT".
std::string function_file_name(const FunctionRecord* f);
/// The backup name of a file: its own name up to its first "." and ".QXB".
std::string backup_name_of(const std::string& file_name);


/// Forgets the files backed up in this run and the edit state (tests).
void reset_function_edit();

/// The last completed save's figures, for tests: lines and bytes the saved
/// text has more than the text loaded.
struct EditIncrease {
  int32_t lines = 0;
  int64_t bytes = 0;
};
EditIncrease last_edit_increase();

}  // namespace qx
