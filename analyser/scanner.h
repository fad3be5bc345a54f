// The source scanner: reads each module into a sliding window of squeezed
// text (comments, strings and preprocessor statements removed, white space
// reduced to single blanks, every line break kept), walks the window counting
// lines, braces and parentheses, and reports faults of the analysed sources
// as lines of the documentation file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "analyser/program_model.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

inline constexpr int kScanWindow = 10000;
/// The characters that take no blank beside them in the squeezed text.
inline constexpr ByteSet kTightCharacters{",(){};&|!=+-<>[]"};
inline constexpr int kScanHalf = 5000;
/// A pending parenthesis this close to the window's start stops a shift, so
/// that the text in front of it stays readable.
inline constexpr int kShiftGuard = 6000;
/// Entries of the line position table. The window holds at most one line
/// per character, so this many can never be needed at once.
inline constexpr int kMaxPos = kScanWindow + 10;
/// The line reader delivers a physical line in pieces of at most this many
/// characters.
inline constexpr int kLinePiece = 299;
/// Below this much free heap after a module the remaining ones are left out.
inline constexpr uint32_t kModuleHeapReserve = 64000;

/// Analyses every module of module_list in order, writing analysis errors
/// into the open documentation file, then puts the program model in order.
void analyse_all_modules(FILE* documentation);
/// The most helper threads that read modules apart in an analysis of so
/// many (beside the main thread). A later pass over the modules takes as
/// many: their memory is still there, where more threads take more.
unsigned most_module_helpers(size_t modules);

/// Writes an analysis error as a new line of the documentation file and to
/// the trace; with a file name, also shows it in the error field.
void report_analysis_error(const char* text, const char* file_name);
/// Formats the error text, then reports it as above.
void analysis_error(const char* file_name, const char* format, ...) QX_PRINTF(2, 3);

/// The window of squeezed text: kScanWindow characters and a NUL.
char* scan_window();
/// Where the window's last character is passed: the next step shifts it.
extern thread_local char* scan_window_end;
extern thread_local bool reading_done;
/// The step at the window's end, which shifts the window.
char* next_character_shifting(char* p);
/// The position after p; at the window's end the window shifts by half and
/// the result lies in the moved text. At the end of the module's text the
/// result is the NUL. Returns nullptr when a shift is refused because the
/// pending parenthesis lies too near the window's start.
inline char* next_character(char* p) {
  if (*p == '\0') return p;
  char* q = p + 1;
  if (q < scan_window_end || reading_done) return q;
  return next_character_shifting(p);
}
/// The "(" under decision by the recognition; a shift moves it with the text.
extern thread_local char* pending_parenthesis;

/// The conditional statements of the module's own text that bound the
/// branches of a conditional.
enum class BranchMark : uint8_t {
  kOpens,   // #if, #ifdef, #ifndef
  kNext,    // #elif, #else
  kCloses,  // #endif
};
/// Notes such a statement where the squeezed text now being written stands.
/// While every branch is read, the walk starts each further branch from the
/// brace and parenthesis depths at its #if, and goes on after #endif from
/// the depths the first branch ended with.
void note_branch_mark(BranchMark mark, int32_t line);

/// File position of the start of module line n (true byte offset).
int32_t start_of_line(int32_t line);
/// Complete lines of the current module read so far.
int32_t module_line_counter();

/// Whether helper threads may read modules ahead (tests compare both ways;
/// on by default).
void allow_reading_apart(bool allowed);
/// Modules of the last analysis whose reading on a helper thread was taken.
int32_t modules_read_apart();

/// Observers for tests: when set, `written` receives the squeezed text of a
/// module exactly as it is written into the window (replacements included),
/// and `walked` the text as the walk passes over it.
struct ScanEcho {
  std::string* written = nullptr;
  std::string* walked = nullptr;
};
extern ScanEcho scan_echo;

}  // namespace qx
