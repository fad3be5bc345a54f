// The message family: trace file, messages on the screen or standard output,
// the busy indicator, the pending message list, and the one way out of the
// programs, TAVcleanup.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/lists.h"

#define QX_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace qx {

/// 'U' nothing set up yet, 'W' window mode, 'T' text mode.
extern char TAVscreen_state;
extern FILE* Mtrace_file;
extern char Mtrace_name[20];
extern int16_t Mtrace_level;
inline constexpr int kMessageBufferSize = 800;
extern char Mmessage_buffer[kMessageBufferSize];

/// The way out when no key will ever come (input has ended).
inline constexpr const char* kInputEnded = "End of keyboard input";

/// The pending message list: text copies in order.
extern ListCell<char>* Mpending;

/// What the message family needs from the window layer. Window mode calls
/// these; text mode and state 'U' never do. The window layer installs its own
/// implementation when it enters window mode.
class MessageScreen {
 public:
  virtual ~MessageScreen() = default;
  /// The colours of a colour role (its number in the colour table).
  virtual void role_colours(int role, int* foreground, int* background) = 0;
  /// Message box (window mode): shows the text, waits for a key, hides it.
  virtual void show_message(int foreground, int background, char* text) = 0;
  /// Whether a serious message of this text would be collected for later,
  /// not shown in a box now: it then comes without its tone and pause.
  virtual bool collects(const char* /*text*/) { return false; }
  virtual bool has_title() = 0;
  virtual bool has_status() = 0;
  virtual void title_clear() = 0;
  /// Writes on the title line (row 0) or the status line (row 24) in a role's colours.
  virtual void title_write(int column, const char* text, int role) = 0;
  virtual void status_write(int column, const char* text, int role) = 0;
  /// The pending-message pages.
  virtual void show_pending_pages(ListCell<char>* lines) = 0;
  /// TAVcleanup's restore: pointer hidden, lines off the screen, cursor back,
  /// screen cleared, full-screen mode left.
  virtual void close_screen() = 0;
  /// Around a command whose output is shown: full-screen mode left, then
  /// restored and repainted.
  virtual void leave_full_screen() = 0;
  virtual void restore_full_screen() = 0;
};

/// The keyboard and loudspeaker as the message family uses them, in every
/// screen state.
class MessageConsole {
 public:
  virtual ~MessageConsole() = default;
  /// Waits for a key: the character code, and the scan code in *scan.
  virtual int read_key(int* scan) = 0;
  virtual int flush_keys() = 0;
  virtual void tone(int hertz) = 0;
  virtual void delay(int ticks) = 0;
};

/// Colour roles the message family draws with.
enum MessageRole : int {
  kRoleOk = 8,
  kRoleUser = 9,
  kRoleSerious = 10,
  kRoleTop = 11,
  kRoleBottom = 12,
  kRoleTicker = 14,
  kRoleMemory = 15,
};

/// The message box's lines: the text trimmed, split at newlines and at the
/// first blank after 70 characters.
std::vector<std::string> split_message_lines(char* text);

void set_message_screen(MessageScreen* screen);
MessageScreen* message_screen();
void set_message_console(MessageConsole* console);
MessageConsole& message_console();

/// The program's name in capitals ("KELPIX") and its cleanup hook.
void set_program_identity(const char* name_in_capitals, void (*cleanup_hook)(const char* message));

void Mtrace(int flag, const char* format, ...) QX_PRINTF(2, 3);
/// Whether Mtrace with the flag writes a line: asked first where making
/// the line's arguments costs, or a line is traced for each of many.
bool Mtrace_wanted(int flag);
void MDUMP(const char* format, ...) QX_PRINTF(1, 2);
void Mok(const char* format, ...) QX_PRINTF(1, 2);
void Muser(const char* format, ...) QX_PRINTF(1, 2);
void Mserious(const char* format, ...) QX_PRINTF(1, 2);
[[noreturn]] void Mfatal(const char* format, ...) QX_PRINTF(1, 2);
void Mshow_message(int foreground, int background, char* text);
void Mdisplay_title(const char* text);
void Mdisplay_error(const char* text);
void Mdisplay_progress(const char* format, ...) QX_PRINTF(1, 2);
void Mdisplay_extra_progress(const char* text);
void Mtick(char c);
void Mshow_memory();
/// The status line's 3-column memory figure: K up to 999, then M, then G.
void memory_figure(uint64_t bytes, char out[4]);
void Madd_pending(const char* format, ...) QX_PRINTF(1, 2);
int show_pending();
void Mfree_pending();
[[noreturn]] void TAVcleanup(const char* message);
void Mcatch_signals();

/// Messages of a helper thread. While a thread holds its messages, what it
/// would say (ticks, progress, serious and user messages, trace and dump
/// lines) is kept in order instead, and a fatal error ends its work by
/// throwing HeldFatal; the main thread gives them out later, at the point
/// where the work would have said them. Such a thread also may not take
/// memory through the accounting.
struct HeldMessage {
  char kind;
  const char* format;  // the format of a serious message, for its repeat count
  int flag;            // of a trace line
  char tick;
  std::string text;
};
using HeldMessages = std::vector<HeldMessage>;
struct HeldFatal {
  std::string text;
};
/// Holds the calling thread's messages in the list until the hold ends.
class MessageHold {
 public:
  explicit MessageHold(HeldMessages* held);
  ~MessageHold();
  MessageHold(const MessageHold&) = delete;
  MessageHold& operator=(const MessageHold&) = delete;

 private:
  HeldMessages* before_;
};
/// The held messages of the calling thread, none when it gives them out:
/// asked before every counted allocation, so it is read in place.
extern __thread HeldMessages* thread_held_messages;
/// Whether the calling thread holds its messages.
inline bool messages_held() { return thread_held_messages != nullptr; }
/// Gives out held messages in their order (main thread).
void give_out(const HeldMessages& held);
/// Gives out the held messages from index from up to before index to.
void give_out(const HeldMessages& held, size_t from, size_t to);
/// How many messages the calling thread holds so far (0 when it holds none).
size_t held_message_count();

/// Flushes the stream and commits its data to disk.
void flush_and_commit(FILE* stream);

/// Pointer plausibility as memory accounting judges it (no termination).
bool Mpointer_plausible(const void* block);

}  // namespace qx
