// Small operations on whole files and on the keyboard: delete, copy, rename,
// commands, copying a data file without one table, key waiting and stuffing,
// the date stamp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qx {

int Mdelete(const char* name, const char* extension);
void Mcopy_file(const char* source, const char* target);
/// Replaces new_name by old_name's file: rename(2) within one directory,
/// else a copy and a delete.
void Mrename(const char* old_name, const char* new_name);
/// Runs the command through /bin/sh -c; show 0 discards its output.
int Msystem(const char* command, int show);
/// A file name quoted so the shell takes it as one word and interprets nothing.
std::string shell_quote(const char* name);
/// Runs a program without a shell, output discarded; returns its exit status
/// or -1 when it could not be run.
int run_program(const std::vector<std::string>& argv);
/// A file's identity: its device and inode, the same under every name.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};
/// The file's identity; false when it does not exist.
bool file_identity(const char* name, FileIdentity* id);
/// The same for a regular file only (what Mfile_exists finds), by one look
/// at the file; false for anything else.
bool regular_file_identity(const char* name, FileIdentity* id);
/// Whether the two names are one file (the same device and inode); false
/// when either does not exist.
bool same_file(const char* a, const char* b);
/// Whether the file holds a zero byte (which no text file does): then true,
/// with its byte offset and the number of its line. Uses neither counted
/// memory nor messages, so a helper thread may call it.
bool find_nul_byte(const char* name, int64_t* position, int32_t* line);
/// The same for an open file, from the byte offset from on (the lines are
/// counted from its start); the file's own position does not move.
bool find_nul_byte(int fd, int64_t from, int64_t* position, int32_t* line);
void Mcopy_except(FILE* input, FILE* output, const char* table_name, char marker);
[[noreturn]] void Mformat_error(const char* text, const char* name, int expected, int found);
int Mgetkey(int* scan);
void Mstuff_enter();
void put_function_key(const char* name);
int function_key_scan(const char* name);
void Mdate_string(char* buffer, size_t size);

/// Keyboard buffer access that the window layer provides; the message
/// console falls back to standard input without it.
class KeyStuffer {
 public:
  virtual ~KeyStuffer() = default;
  virtual int flush() = 0;
  virtual void push_front(int character, int scan) = 0;
};
void set_key_stuffer(KeyStuffer* stuffer);

}  // namespace qx
