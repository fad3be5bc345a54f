// The message family, the trace file and TAVcleanup, the one way out.
#include "foundation/messages.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/ordered_work.h"
#include "foundation/replacement.h"
#include "foundation/stop_signals.h"
#include "foundation/strings.h"

namespace qx {

char TAVscreen_state = 'U';
FILE* Mtrace_file = nullptr;
char Mtrace_name[20] = "";
int16_t Mtrace_level = 0;
char Mmessage_buffer[kMessageBufferSize];
ListCell<char>* Mpending = nullptr;

namespace {

constexpr const char* kBusy = "|/-\\";
int busy_phase = 0;

MessageScreen* the_screen = nullptr;
const char* program_name = "KELPIX";
void (*program_cleanup)(const char*) = nullptr;
int cleanup_depth = 0;

ssize_t read_key_byte(unsigned char* byte);

/// The stack the signal handlers run on: a stack overflow leaves none.
constexpr size_t kSignalStackSize = 64 * 1024;

// The keyboard and speaker outside window mode: one key from standard input.
class TextConsole final : public MessageConsole {
 public:
  int read_key(int* scan) override {
    unsigned char byte = 0;
    bool tty = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty && tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    } else {
      tty = false;
    }
    std::fflush(stdout);
    ssize_t got;
    {
      WaitingForInput waiting;
      got = read_key_byte(&byte);
    }
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (got <= 0) {
      // Input has ended: nothing will ever answer, so the run ends here
      // (while ending already, the wait just counts as answered).
      if (cleanup_depth == 0) TAVcleanup(kInputEnded);
      if (scan != nullptr) *scan = 28;
      return 13;
    }
    if (scan != nullptr) *scan = 0;
    if (byte == '\n') {
      if (scan != nullptr) *scan = 28;
      return 13;
    }
    return byte;
  }
  int flush_keys() override {
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
    return 0;
  }
  void tone(int hertz) override {
    if (hertz > 0 && isatty(STDERR_FILENO)) {
      ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
      (void)ignored;
    }
  }
  void delay(int ticks) override {
    if (ticks <= 0 || std::getenv("QXNODELAY") != nullptr) return;
    double seconds = ticks / 18.2;
    timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

TextConsole text_console;
MessageConsole* the_console = &text_console;

void show_in_role(int role, char* text) {
  int fg = 15, bg = 0;
  the_screen->role_colours(role, &fg, &bg);
  Mshow_message(fg, bg, text);
}

bool window_mode() { return TAVscreen_state == 'W' && the_screen != nullptr; }

/// Formats into Mmessage_buffer, never past its end.
void format_message(const char* format, va_list args) {
  std::vsnprintf(Mmessage_buffer, sizeof Mmessage_buffer, format, args);
}

/// Writes one trace entry; a failed write abandons the trace and ends the run.
/// A trace write failed: the trace is given up and the run ends.
[[noreturn]] void abandon_trace(const char* routine) {
  FILE* dead = Mtrace_file;
  Mtrace_file = nullptr;
  std::fclose(dead);
  Mfatal("%s:Disk may be full", routine);
}

void trace_write(const char* prefix, const char* format, va_list args, const char* routine) {
  bool ok = std::fputs(prefix, Mtrace_file) >= 0;
  if (ok) ok = std::vfprintf(Mtrace_file, format, args) >= 0;
  if (!ok || std::ferror(Mtrace_file) != 0) abandon_trace(routine);
}

void trace_text(const char* prefix, const char* text, const char* routine, bool commit) {
  if (Mtrace_file == nullptr) return;
  bool ok = std::fputs(prefix, Mtrace_file) >= 0 && std::fputs(text, Mtrace_file) >= 0;
  if (ok && commit) {
    ok = std::fflush(Mtrace_file) == 0;
    if (ok) fsync(fileno(Mtrace_file));
  }
  if (!ok || std::ferror(Mtrace_file) != 0) abandon_trace(routine);
}

void commit_trace_if_level() {
  if (Mtrace_file != nullptr && Mtrace_level != 0) flush_and_commit(Mtrace_file);
}

void print_line(const char* prefix, const char* text) {
  std::fputs(prefix, stdout);
  std::fputs(text, stdout);
  // A terminal shows each line at once; a file or a pipe takes them in
  // blocks (a run prints a line or two per module). Whatever waits for a
  // key, runs a program or ends the run flushes first.
  static const bool to_terminal = isatty(STDOUT_FILENO) != 0;
  if (to_terminal) std::fflush(stdout);
}

// Signals. The handlers call only what is async-signal-safe. A stop signal
// (one that asks the program to end) is noted and the run ends through
// TAVcleanup at the next safe point, or at once when the program waits for
// input, whose wait the note wakes. A fault, or any signal that comes once
// the way out has begun or while a stop is still pending, ends the process
// from the handler: terminal restored, unfinished replacements removed, the
// closing line written, _exit.
volatile sig_atomic_t stop_signal_pending = 0;
volatile sig_atomic_t way_out_begun = 0;
int wake_pipe[2] = {-1, -1};
void (*volatile terminal_restore_hook)() = nullptr;

/// The signals that end the process by default, but for the faults below.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
/// Faults: the interrupted code cannot go on.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

bool is_fault_signal(int sig) {
  for (int s : kFaultSignals)
    if (s == sig) return true;
  return false;
}

/// The closing text of a signal.
const char* signal_text(int sig) {
  switch (sig) {
    case SIGABRT: return "abort";
    case SIGINT: return "Ctl C";
    case SIGILL: return "illegal instruction";
    case SIGSEGV: return "Segment violation";
    case SIGTERM: return "SIGTERM ??exit";
    case SIGHUP: return "Hangup";
    case SIGFPE: return "floating point";
    default: break;
  }
  const char* described = sigdescr_np(sig);
  return described != nullptr ? described : "Unknown trigger of catch_dead";
}

/// The text of a floating-point error's kind, or none.
const char* fpe_kind(int code) {
  switch (code) {
    case FPE_INTOVF: return "INTO with OF flag set";
    case FPE_INTDIV: return "Integer divide";
    case FPE_FLTINV: return "Invalid operation";
    case FPE_FLTDIV: return "Zero divide";
    case FPE_FLTOVF: return "Numeric overflow";
    case FPE_FLTRES: return "Precision";
    case SI_USER:
    case SI_TKILL: return "user raise";
    default: return nullptr;
  }
}

void write_safely(int fd, const char* text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

/// Ends the process from a signal handler (async-signal-safe).
[[noreturn]] void end_at_once(const char* before, const char* text) {
  way_out_begun = 1;
  if (terminal_restore_hook != nullptr) terminal_restore_hook();
  if (before != nullptr) write_safely(STDOUT_FILENO, before);
  write_safely(STDOUT_FILENO, "\n\n\nTermination:");
  write_safely(STDOUT_FILENO, text);
  abandon_all_replacements(true);
  write_safely(STDOUT_FILENO, "\n");
  if (Mtrace_file != nullptr) {
    const int fd = fileno(Mtrace_file);
    write_safely(fd, "\nD:TAVcleanup ");
    write_safely(fd, text);
    write_safely(fd, ", ended at once");
    fsync(fd);
  }
  _exit(1);
}

void catch_dead(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (is_fault_signal(sig) || way_out_begun != 0 || stop_signal_pending != 0) {
    if (sig == SIGFPE) {
      // The serious message and the kind, as plain lines: no box can wait
      // for a key here.
      char before[80] = "\nSERIOUS:Floating point error";
      const char* kind = fpe_kind(info != nullptr ? info->si_code : 0);
      if (kind != nullptr) {
        std::strcat(before, "\n");
        std::strcat(before, kind);
      }
      end_at_once(before, signal_text(sig));
    }
    end_at_once(nullptr, signal_text(sig));
  }
  stop_signal_pending = sig;
  if (wake_pipe[1] >= 0) {
    ssize_t ignored = ::write(wake_pipe[1], "s", 1);
    (void)ignored;
  }
  errno = saved_errno;
}

/// Reads one byte of standard input, waking for a stop signal: the byte
/// count read(2) gives.
ssize_t read_key_byte(unsigned char* byte) {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return -1;
    act_on_stop_signal();
    if (ready <= 0 || fds[0].revents == 0) continue;
    ssize_t got = ::read(STDIN_FILENO, byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got;
  }
}

}  // namespace

namespace {
thread_local bool on_helper_thread = false;
}  // namespace

void mark_helper_thread() { on_helper_thread = true; }

void act_on_stop_signal() {
  // Called at every safe point, so most often with nothing to do: the wake
  // pipe holds a byte only once a stop signal is pending.
  if (stop_signal_pending == 0 || on_helper_thread) return;
  if (wake_pipe[0] >= 0) {
    char drain[16];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (way_out_begun != 0 || messages_held()) return;
  Mtrace_level = 1;
  TAVcleanup(signal_text(stop_signal_pending));
}

int stop_signal_wake_fd() { return wake_pipe[0]; }

void set_terminal_restore_on_signal(void (*restore)()) { terminal_restore_hook = restore; }

WaitingForInput::WaitingForInput() { act_on_stop_signal(); }
WaitingForInput::~WaitingForInput() = default;

void prepare_thread_for_faults() {
  // A fault on this thread reaches the handler, on a stack of its own.
  static thread_local std::vector<char> stack;
  stack_t current{};
  // One the thread has already (a sanitizer gives threads their own) stays.
  const bool has_one = sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
  if (stack.empty() && !has_one) {
    stack.resize(kSignalStackSize);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
  }
  sigset_t faults;
  sigemptyset(&faults);
  for (int sig : kFaultSignals) sigaddset(&faults, sig);
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

void set_message_screen(MessageScreen* screen) { the_screen = screen; }
MessageScreen* message_screen() { return the_screen; }
void set_message_console(MessageConsole* console) { the_console = console != nullptr ? console : &text_console; }
MessageConsole& message_console() { return *the_console; }

void set_program_identity(const char* name_in_capitals, void (*cleanup_hook)(const char*)) {
  program_name = name_in_capitals;
  program_cleanup = cleanup_hook;
}

void flush_and_commit(FILE* stream) {
  if (stream == nullptr) return;
  std::fflush(stream);
  fsync(fileno(stream));
}

__thread HeldMessages* thread_held_messages = nullptr;

namespace {

/// Keeps a message of a thread that holds its messages.
void hold(char kind, const char* format, int flag, char tick, std::string text) {
  thread_held_messages->push_back(HeldMessage{kind, format, flag, tick, std::move(text)});
}
std::string held_text(const char* format, va_list args) {
  return format != nullptr ? Mvformat(format, args) : std::string();
}
}  // namespace

MessageHold::MessageHold(HeldMessages* held) : before_(thread_held_messages) { thread_held_messages = held; }
MessageHold::~MessageHold() { thread_held_messages = before_; }
size_t held_message_count() { return thread_held_messages != nullptr ? thread_held_messages->size() : 0; }

bool Mtrace_wanted(int flag) { return Mtrace_file != nullptr && (flag != 0 || Mtrace_level != 0); }

void Mtrace(int flag, const char* format, ...) {
  if (thread_held_messages != nullptr) {
    // A line that would not be written is not kept either: the trace file
    // and level stay as they are while helpers work.
    if (!Mtrace_wanted(flag)) return;
    va_list args;
    va_start(args, format);
    hold('T', format, flag, 0, held_text(format, args));
    va_end(args);
    return;
  }
  if (!Mtrace_wanted(flag)) return;
  va_list args;
  va_start(args, format);
  trace_write("\nT:", format, args, "Mtrace");
  va_end(args);
  commit_trace_if_level();
}

void MDUMP(const char* format, ...) {
  if (thread_held_messages != nullptr) {
    va_list args;
    va_start(args, format);
    hold('D', format, 0, 0, held_text(format, args));
    va_end(args);
    return;
  }
  Mtick(' ');
  if (Mtrace_file == nullptr) return;
  va_list args;
  va_start(args, format);
  trace_write("\nD:", format, args, "MDUMP");
  va_end(args);
  commit_trace_if_level();
}

namespace {

/// The three message kinds: formatted into Mmessage_buffer, traced (flushed
/// for USER and SERIOUS), then shown in their box or printed as a line.
struct MessageKind {
  const char* trace_prefix;
  const char* text_prefix;
  const char* routine;
  int role;
  bool commit;
};

constexpr MessageKind kOk{"\nOK: ", "\n", "Mok", kRoleOk, false};
constexpr MessageKind kUser{"\nUSER: ", "\nUSER:", "Muser", kRoleUser, true};
constexpr MessageKind kSerious{"\nSERIOUS:", "\nSERIOUS:", "Mserious", kRoleSerious, true};

/// Delivers the message in Mmessage_buffer.
void deliver_buffer(const MessageKind& kind) {
  trace_text(kind.trace_prefix, Mmessage_buffer, kind.routine, kind.commit);
  if (window_mode())
    show_in_role(kind.role, Mmessage_buffer);
  else if (&kind == &kSerious && TAVscreen_state == 'U')
    Mfatal("S%s", Mmessage_buffer);
  else
    print_line(kind.text_prefix, Mmessage_buffer);
}

void deliver(const MessageKind& kind, const char* format, va_list args) {
  format_message(format, args);
  deliver_buffer(kind);
}

void deliver_text(const MessageKind& kind, const std::string& text) {
  std::snprintf(Mmessage_buffer, sizeof Mmessage_buffer, "%s", text.c_str());
  deliver_buffer(kind);
}

}  // namespace

void Mok(const char* format, ...) {
  if (format == nullptr || *format == '\0') return;
  if (thread_held_messages != nullptr) {
    va_list args;
    va_start(args, format);
    hold('O', format, 0, 0, held_text(format, args));
    va_end(args);
    return;
  }
  va_list args;
  va_start(args, format);
  deliver(kOk, format, args);
  va_end(args);
}

void Muser(const char* format, ...) {
  if (thread_held_messages != nullptr) {
    va_list args;
    va_start(args, format);
    hold('U', format, 0, 0, held_text(format, args));
    va_end(args);
    return;
  }
  the_console->flush_keys();
  if (format == nullptr || *format == '\0') return;
  va_list args;
  va_start(args, format);
  deliver(kUser, format, args);
  va_end(args);
}

namespace {
/// Internal diagnostics ("QX:...") raised over and over by large inputs are
/// shown a few times; the rest go to the trace only.
constexpr int kShownRepeats = 3;
std::unordered_map<const char*, int> serious_repeats;

bool quiet_repeat(const char* format, const std::string& text) {
  if (std::strncmp(format, "QX:", 3) != 0 || TAVscreen_state == 'U') return false;
  int seen = ++serious_repeats[format];
  if (seen <= kShownRepeats) return false;
  if (Mtrace_file != nullptr) trace_text("\nSERIOUS:", text.c_str(), "Mserious", true);
  if (seen == kShownRepeats + 1) Muser("More messages like \"%.40s\" are written to the trace only", format);
  return true;
}

/// A serious message: a tone, and the text unless it is one more repeat.
void serious_text(const char* format, const std::string& text) {
  if (format != nullptr && *format != '\0' && quiet_repeat(format, text)) return;
  if (format != nullptr && *format != '\0' && window_mode() && the_screen != nullptr &&
      the_screen->collects(text.c_str())) {
    deliver_text(kSerious, text);
    return;
  }
  the_console->tone(450);
  the_console->delay(9);
  the_console->tone(0);
  the_console->flush_keys();
  if (format == nullptr || *format == '\0') return;
  deliver_text(kSerious, text);
}

}  // namespace

void Mserious(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = held_text(format, args);
  va_end(args);
  if (thread_held_messages != nullptr) {
    hold('S', format, 0, 0, std::move(text));
    return;
  }
  serious_text(format, text);
}

void give_out(const HeldMessages& held) { give_out(held, 0, held.size()); }

void give_out(const HeldMessages& held, size_t from, size_t to) {
  to = std::min(to, held.size());
  for (size_t i = from; i < to; ++i) {
    // Another thread wrote the messages, most often long before: they and
    // their texts are fetched a few ahead.
    if (i + 8 < to) __builtin_prefetch(&held[i + 8]);
    if (i + 4 < to) __builtin_prefetch(held[i + 4].text.data());
    const HeldMessage& m = held[i];
    switch (m.kind) {
      case 'T':
        if (!Mtrace_wanted(m.flag)) break;
        trace_text("\nT:", m.text.c_str(), "Mtrace", false);
        commit_trace_if_level();
        break;
      case 'D':
        MDUMP("%s", m.text.c_str());
        break;
      case 'O':
        Mok("%s", m.text.c_str());
        break;
      case 'U':
        if (m.format == nullptr || *m.format == '\0')
          Muser(m.format);
        else
          Muser("%s", m.text.c_str());
        break;
      case 'S':
        serious_text(m.format, m.text);
        break;
      case 'P':
        Mdisplay_progress("%s", m.text.c_str());
        break;
      case 'X':
        Mdisplay_extra_progress(m.text.c_str());
        break;
      case 'Y':
        Mdisplay_extra_progress(nullptr);
        break;
      case 'K':
        Mtick(m.tick);
        break;
      default:
        break;
    }
  }
}

void Mfatal(const char* format, ...) {
  char text[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (thread_held_messages != nullptr) throw HeldFatal{text};
  std::memcpy(Mmessage_buffer, text, sizeof text);
  MDUMP("E: %s", text);
  TAVcleanup(text);
}

void Mshow_message(int foreground, int background, char* text) {
  if (std::strlen(text) >= static_cast<size_t>(kMessageBufferSize)) Mfatal("message too long");
  if (!window_mode()) {
    print_line("\n", text);
    return;
  }
  the_screen->show_message(foreground, background, text);
}

std::vector<std::string> split_message_lines(char* text) {
  Mtail_trim(text);
  const char* p = Mtrim_front(text);
  std::vector<std::string> lines;
  std::string line;
  int count = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '\n' || (*p == ' ' && count > 70)) {
      lines.push_back(line);
      line.clear();
      count = 0;
      continue;
    }
    line += *p;
    ++count;
  }
  lines.push_back(line);
  return lines;
}

void Mdisplay_title(const char* text) {
  MDUMP("Mdisplay_title %s", text);
  if (TAVscreen_state != 'W' || the_screen == nullptr) {
    print_line("\n", text);
    return;
  }
  if (!the_screen->has_title()) {
    Mserious("display_title:Null window,%s", text);
    return;
  }
  the_screen->title_clear();
  the_screen->title_write(0, text, kRoleTop);
}

void Mdisplay_error(const char* text) {
  MDUMP("Mdisplay_error %s", text);
  if (TAVscreen_state != 'W' || the_screen == nullptr) {
    print_line("\n", text);
    return;
  }
  if (!the_screen->has_title()) {
    Mserious("display_error:Null window,%s", text);
    return;
  }
  the_screen->title_write(40, text, kRoleTop);
}

void Mdisplay_progress(const char* format, ...) {
  if (format == nullptr || *format == '\0') return;
  va_list args;
  va_start(args, format);
  // Progress texts carry file names, which may be long: the text grows, and
  // the status line shows what fits.
  std::string text = Mvformat(format, args);
  va_end(args);
  if (thread_held_messages != nullptr) {
    hold('P', nullptr, 0, 0, std::move(text));
    return;
  }
  act_on_stop_signal();
  MDUMP("Mdisplay_progress %s", text.c_str());
  if (TAVscreen_state != 'W' || the_screen == nullptr) {
    print_line("\n", text.c_str());
    return;
  }
  if (!the_screen->has_status()) {
    Mserious("display_progress:Null window,%.700s", text.c_str());
    return;
  }
  std::string padded = text;
  if (padded.size() < 75) padded.resize(75, ' ');
  the_screen->status_write(0, padded.c_str(), kRoleTop);
}

void Mdisplay_extra_progress(const char* text) {
  if (thread_held_messages != nullptr) {
    hold(text != nullptr ? 'X' : 'Y', nullptr, 0, 0, text != nullptr ? text : "");
    return;
  }
  MDUMP("Mdisplay_extra_progress %s", text != nullptr ? text : "");
  if (TAVscreen_state != 'W' || the_screen == nullptr) {
    if (text != nullptr) print_line("\n", text);
    return;
  }
  if (!the_screen->has_status()) {
    Mserious("display_progress:Null window,%s", text != nullptr ? text : "");
    return;
  }
  if (text == nullptr) return;
  char cut[41];
  std::snprintf(cut, sizeof cut, "%-40.40s", text);
  the_screen->status_write(30, cut, kRoleTop);
}

void Mtick(char c) {
  if (thread_held_messages != nullptr) {
    hold('K', nullptr, 0, c, std::string());
    return;
  }
  act_on_stop_signal();
  if (TAVscreen_state == 'W') {
    if (the_screen == nullptr || !the_screen->has_status()) return;
    char cell[2] = {c, '\0'};
    if (c == ' ') {
      cell[0] = kBusy[busy_phase];
      busy_phase = (busy_phase + 1) % 4;
      the_screen->status_write(76, cell, kRoleTicker);
    } else {
      the_screen->status_write(75, cell, kRoleTicker);
    }
  } else if (TAVscreen_state == 'T') {
    std::fputc(c == ' ' ? '.' : c, stdout);
  }
}

namespace {
/// Writes the decimal digits of n (below 1000) at out; returns the end.
char* put_digits(char* out, unsigned n) {
  if (n >= 100) *out++ = static_cast<char>('0' + n / 100);
  if (n >= 10) *out++ = static_cast<char>('0' + n / 10 % 10);
  *out++ = static_cast<char>('0' + n % 10);
  return out;
}
}  // namespace

void memory_figure(uint64_t bytes, char out[4]) {
  // By hand: in window mode it is shown at every counted allocation.
  char* end = out;
  const uint64_t k = bytes / 1024;
  const uint64_t m = k / 1024;
  const uint64_t g = m / 1024;
  if (k <= 999) {
    end = put_digits(out, static_cast<unsigned>(k));
    while (end < out + 3) *end++ = ' ';
  } else if (m <= 99) {
    end = put_digits(out, static_cast<unsigned>(m));
    *end++ = 'M';
  } else if (g == 0) {
    *end++ = '.';  // tenths of a gigabyte
    end = put_digits(end, static_cast<unsigned>(m * 10 / 1024));
    *end++ = 'G';
  } else {
    end = put_digits(out, static_cast<unsigned>(g > 99 ? 99 : g));
    *end++ = 'G';
  }
  *end = '\0';
}

void Mshow_memory() {
  if (TAVscreen_state != 'W' || the_screen == nullptr || !the_screen->has_status()) return;
  char figure[4];
  memory_figure(free_heap(), figure);
  the_screen->status_write(77, figure, kRoleMemory);
}

void Madd_pending(const char* format, ...) {
  if (format == nullptr || *format == '\0') return;
  va_list args;
  va_start(args, format);
  // Pending lines name files and may be as long as their names.
  std::string text = Mvformat(format, args);
  va_end(args);
  ListCell<char>* cell = make_record<ListCell<char>>();
  Mpending = Mappend(cell, Mpending);
  cell->data = Mcopyof(text.c_str());
}

int show_pending() {
  MDUMP("show_pending");
  if (Mpending == nullptr) return 0;
  for (ListCell<char>* c = Mpending; c != nullptr; c = c->next) MDUMP("P:%s", c->data);
  if (!window_mode()) {
    for (ListCell<char>* c = Mpending; c != nullptr; c = c->next) print_line("\n", c->data);
    return 1;
  }
  the_screen->show_pending_pages(Mpending);
  Mfree_pending();
  return 1;
}

void Mfree_pending() {
  while (Mpending != nullptr) {
    ListCell<char>* next = Mpending->next;
    Mfree_copy(Mpending->data);
    free_record(Mpending);
    Mpending = next;
  }
}

void TAVcleanup(const char* message) {
  // The main thread may be doing a helper's share with its messages held
  // when a signal ends the run: the way out speaks and frees for itself.
  thread_held_messages = nullptr;
  way_out_begun = 1;
  ++cleanup_depth;
  if (cleanup_depth > 3) {
    // Failing over and over inside the way out: leave at once.
    if (the_screen != nullptr) the_screen->close_screen();
    abandon_all_replacements(true);
    std::_Exit(1);
  }
  char text[kMessageBufferSize] = "";
  bool have_message = message != nullptr;
  if (have_message) std::snprintf(text, sizeof text, "%s", message);

  if (Mtrace_file != nullptr) {
    Mtrace_level = 1;
    MDUMP("TAVcleanup %s, TAVscreen_state %c", have_message ? text : "TAVcleanup and terminate", TAVscreen_state);
  }
  if (TAVscreen_state == 'W' && the_screen != nullptr) {
    MessageScreen* screen = the_screen;
    the_screen = nullptr;  // a second entry finds nothing left to restore
    screen->close_screen();
  }
  TAVscreen_state = 'T';
  if (have_message)
    std::printf("\n\n\nTermination:%s", text);
  else
    std::printf("\n\nCompletion of %s.\n", program_name);
  report_unfinished_replacements();
  if (Mtrace_name[0] != '\0') std::printf("\nTrace output is in %s", Mtrace_name);
  std::fflush(stdout);
  if (open_files_report()) {
    std::printf("\nWarning - FILES WERE OPEN\n");
    std::printf("\nHit enter to continue");
    std::fflush(stdout);
    int scan = 0;
    Mgetkey(&scan);
  }
  Mmemory_report();
  if (Mtrace_file != nullptr) flush_and_commit(Mtrace_file);
  close_all_open_files();
  abandon_all_replacements(false);
  if (program_cleanup != nullptr) {
    void (*hook)(const char*) = program_cleanup;
    program_cleanup = nullptr;
    hook(have_message ? text : nullptr);
  }
  if (Mtrace_file != nullptr) {
    FILE* trace = Mtrace_file;
    Mtrace_file = nullptr;
    std::fclose(trace);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Helper threads may still read what the destructors of static objects
  // would take away.
  if (helper_threads_at_work()) std::_Exit(1);
  std::exit(1);
}

void Mcatch_signals() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  prepare_thread_for_faults();
  struct sigaction dead {};
  dead.sa_sigaction = catch_dead;
  sigemptyset(&dead.sa_mask);
  // No SA_RESTART: a wait for input wakes for the signal.
  dead.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kFaultSignals) sigaction(sig, &dead, nullptr);
  auto catch_unless_ignored = [&dead](int sig) {
    // Interrupt and termination always end the run through the way out (a
    // shell starts a job in the background with Ctrl-C ignored); another
    // signal ignored by whoever started the program stays so, as a hang-up
    // under nohup.
    struct sigaction before {};
    const bool always = sig == SIGINT || sig == SIGTERM;
    if (!always && sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
    sigaction(sig, &dead, nullptr);
  };
  for (int sig : kStopSignals) catch_unless_ignored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_unless_ignored(sig);
}

}  // namespace qx
