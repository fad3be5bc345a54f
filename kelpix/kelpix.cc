// KELPIX's main program: start-up in order, the command line into the run
// settings, the run flow from the module list to the display, and the
// program's cleanup hook.
#include "kelpix/kelpix.h"

#include <limits.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "editing/pick_lines.h"
#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/ordered_work.h"
#include "foundation/strings.h"
#include "hypertext/program_start.h"
#include "kelpix/kelpix_stages.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {

constexpr int kMainTrace = 0;
constexpr const char* kTraceFile = "kelpix.trc";
constexpr const char* kDefaultOutput = "kelpixg.ht";
constexpr const char* kDefaultSiteFolder = "kelpix-html";
constexpr size_t kEchoLimit = 120;

constexpr const char* kUsage[] = {
    "\nKELPIX [-E]  file1 [file2] [file3]..  [-S[M][F]]  [-Xexclude1 -Xexcl2.. ]",
    "\n         [-N[C][D][A]]  [-I[Q][C]] [-T] [-Rdocfile] [-Ooutfile] [-Ffile] [-Hdir]",
    "\n  Command line is case insensitive.  Arguments can be in any order",
    "\n  All filex will be analysed and documented.  Wild * and ? are expanded.",
    "\n\n -E Echo inputs",
    "\n -S Sort options",
    "\n -X Exclude some functions from the analysis",
    "\n -N Suppress some defaults",
    "\n -I Include file options",
    "\n -T Create Trace file",
    "\n -R Rerun",
    "\n -O Output file",
    "\n -F File of files to be analysed",
    "\n -D Define a constant for every module: -Dname or -Dname=value",
    "\n -H Web site of the documentation in dir (default kelpix-html)",
    "\n\nUse KELPIX ? for COMPLETE documentation in Hypertext",
    "\n\nSimple use: KELPIX *.c",
    "\n",
};

constexpr const char* kBanner = "KELPIX v1.2  C program documentation: functions, calls, callers and macros";

bool trace_flags_requested = false;  // some -Y argument was given
std::string build_stamp_date;
std::string build_stamp_time;
std::string program_path;
std::string program_dir;

bool contains_after(const std::string& upper, size_t from, char letter) {
  return upper.find(letter, from) != std::string::npos;
}

/// "-Dname" or "-Dname=value", name and value as typed: false unless the
/// text begins with a C name followed by nothing or "=".
bool take_command_define(const char* typed) {
  // It stands for a "#define" line, which the scanner reads in pieces of
  // kLinePiece characters: a longer one is left out.
  if (std::strlen(typed) >= static_cast<size_t>(kLinePiece)) {
    settings.arguments_too_long.push_back(std::string("-D") + typed);
    return true;
  }
  const char* end = typed;
  while (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_') ++end;
  if (end == typed || std::isdigit(static_cast<unsigned char>(*typed)) || (*end != '\0' && *end != '=')) return false;
  CommandDefine define;
  define.typed = typed;
  define.name.assign(typed, end);
  define.value = *end == '=' ? end + 1 : "1";
  settings.command_defines.push_back(std::move(define));
  return true;
}

void append_argument(const char* argument) {
  // No file name reaches PATH_MAX.
  if (std::strlen(argument) >= PATH_MAX) {
    settings.arguments_too_long.push_back(argument);
    return;
  }
  ListCell<char>* cell = make_record<ListCell<char>>();
  cell->data = Mcopyof(argument);
  settings.argument_list = Mappend(cell, settings.argument_list);
}

void kelpix_cleanup(const char* message) {
  if (message != nullptr && std::strcmp(message, "Usage") == 0) print_usage();
}

void show_documentation_and_end() {
  if (TAVscreen_state == 'W') {
    std::string found;
    Mlook_for_path_to("kelpix.doc", &found, program_dir.c_str());
    if (found.empty())
      Muser("Missing file kelpix.use");
    else
      show_card_until_left(found.c_str(), "KELPIX Documentation");
  }
  TAVcleanup("Usage");
}

void release_argument_list() {
  while (settings.argument_list != nullptr) {
    ListCell<char>* next = settings.argument_list->next;
    Mfree_copy(settings.argument_list->data);
    free_record(settings.argument_list);
    settings.argument_list = next;
  }
}

/// Names the documentation file in the closing lines of a run that ends
/// before it is replaced.
constexpr const char* kDocumentationLabel = "The documentation file";

/// A rerun reads a text file KELPIX wrote; one holding a zero byte is none,
/// and the run ends before anything is written.
void refuse_document_holding_nul(const char* name) {
  int64_t position = 0;
  int32_t line = 0;
  if (find_nul_byte(name, &position, &line))
    Mfatal("The documentation file %s is not a text file (NUL byte in line %d), not rerun", name, static_cast<int>(line));
}

/// Ends the run before anything is written when the output file is one of
/// the files the run reads: a module, a file list or an exclusion file
/// would be lost under the documentation. (A rerun may write the file it
/// reads: the new file replaces it only once complete.)
/// Whether the name is that of a C source or header: ".c" or ".h" at its end.
bool names_c_source(const std::string& name) {
  const size_t n = name.size();
  return n > 2 && name[n - 2] == '.' && (name[n - 1] == 'c' || name[n - 1] == 'h' || name[n - 1] == 'C' || name[n - 1] == 'H');
}

void refuse_output_over_inputs() {
  const char* output = settings.output_file.c_str();
  if (!Mfile_exists(output)) return;
  // The output is looked at once, each input once.
  FileIdentity output_id{};
  if (!file_identity(output, &output_id)) return;
  auto refuse_if_same = [output, output_id](const char* input, const char* kind) {
    FileIdentity input_id{};
    if (input != nullptr && file_identity(input, &input_id) && input_id == output_id)
      Mfatal("The output file %s is %s %s; name another with -O", output, kind, input);
  };
  // A run documents thousands of modules: they are looked at in pieces
  // apart, and the first of them that is the output is named.
  std::vector<const ModuleRecord*> modules;
  for (const ModuleRecord* m = module_list; m != nullptr; m = m->next) modules.push_back(m);
  std::vector<char> is_output(modules.size(), 0);
  constexpr size_t kModulesPerPiece = 512;
  for_each_piece_apart(modules.size(), kModulesPerPiece, [&modules, &is_output, output_id](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      FileIdentity id{};
      is_output[i] = file_identity(modules[i]->name, &id) && id == output_id ? 1 : 0;
    }
  });
  for (size_t i = 0; i < modules.size(); ++i)
    if (is_output[i] != 0) refuse_if_same(modules[i]->name, "the module");
  for (ListCell<char>* a = settings.argument_list; a != nullptr; a = a->next)
    if (a->data[0] == '-' && (a->data[1] == 'F' || a->data[1] == 'f')) refuse_if_same(a->data + 2, "the file list");
  for (ListCell<char>* x = settings.exclusion_file_list; x != nullptr; x = x->next)
    refuse_if_same(x->data, "the exclusion file");
  // A header the modules include is no module, yet just as much the user's
  // source: no existing C file is replaced by documentation.
  if (names_c_source(settings.output_file)) Mfatal("The output file %s is a C source file; name another with -O", output);
}

[[noreturn]] void run_flow() {
  if (settings.documentation_wanted) show_documentation_and_end();
  // A module name left out for its length was still given.
  const bool names_left_out =
      std::any_of(settings.arguments_too_long.begin(), settings.arguments_too_long.end(),
                  [](const std::string& argument) { return argument.rfind("-D", 0) != 0; });
  if (settings.argument_list == nullptr && !names_left_out && !settings.rerun) {
    if (TAVscreen_state == 'W' && ask_yes_or_no("No arguments: Proceed with *.c?"))
      append_argument("*.c");
    else
      TAVcleanup("Usage");
  }
  register_c_functions();
  if (settings.output_file.empty()) settings.output_file = kDefaultOutput;
  FILE* documentation = nullptr;
  if (settings.rerun) {
    summarise_inputs();
    // A rerun reads no module, so its constants cannot take effect.
    if (!settings.command_defines.empty())
      Muser("-D is not used with -R: a rerun analyses nothing, and the documentation keeps the constants of its analysis");
    if (!Mfile_exists(settings.rerun_file.c_str()))
      Mfatal("No analysis file called %s", settings.rerun_file.c_str());
    refuse_document_holding_nul(settings.rerun_file.c_str());
    std::string header = read_rerun_header(settings.rerun_file.c_str());
    begin_collecting_messages();
    load_former_documentation(settings.rerun_file.c_str());
    refuse_output_over_inputs();
    documentation = open_replacement_file(settings.output_file.c_str(), kDocumentationLabel);
    if (std::fputs(header.c_str(), documentation) < 0) Mfatal("APPLprogram:Disk may be full");
  } else {
    Mdelete(kClipboardFile, nullptr);
    if (settings.use_default_exclusions) {
      std::string exclusions;
      Mlook_for_path_to("c.exc", &exclusions, program_dir.c_str());
      if (!exclusions.empty()) {
        ListCell<char>* cell = make_record<ListCell<char>>();
        cell->data = Mcopyof(exclusions.c_str());
        settings.exclusion_file_list = Mcons(cell, settings.exclusion_file_list);
      }
    }
    build_module_list();
    if (module_list == nullptr) Mfatal("No modules found");
    summarise_inputs();
    read_exclusion_files();
    refuse_output_over_inputs();
    documentation = open_replacement_file(settings.output_file.c_str(), kDocumentationLabel);
    write_first_card_head(documentation);
    release_argument_list();
    begin_collecting_messages();
    analyse_modules(documentation);
    if (settings.search_documentation) extract_comments();
  }
  write_documentation(documentation, settings.output_file.c_str());
  if (!settings.site_folder.empty()) write_site(settings.output_file.c_str(), settings.site_folder.c_str());
  end_collecting_messages();
  if (TAVscreen_state == 'W') {
    do {
      show_card_until_left(settings.output_file.c_str(), "DOCUMENTATION");
    } while (!ask_yes_or_no("Sure you want to quit?"));
  } else {
    std::printf("\nDocumentation is on %s", settings.output_file.c_str());
  }
  TAVcleanup(nullptr);
}

}  // namespace

void print_usage() {
  for (const char* line : kUsage) std::fputs(line, stdout);
  std::fflush(stdout);
}

void interpret_argument(const char* argument) {
  if (settings.command_echo.size() + std::strlen(argument) + 1 <= kEchoLimit) {
    settings.command_echo += argument;
    settings.command_echo += ' ';
  }
  std::string upper = argument;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* rest = argument + (upper.size() >= 2 ? 2 : upper.size());  // the text after "-R", "-O", ...

  if (upper[0] == '?') {
    settings.documentation_wanted = true;
  } else if (upper.rfind("-N", 0) == 0) {
    if (contains_after(upper, 2, 'C')) settings.use_default_exclusions = false;
    if (contains_after(upper, 2, 'D')) settings.search_documentation = false;
    if (contains_after(upper, 2, 'A')) settings.analyse_all_code = false;
    if (contains_after(upper, 2, 'W')) settings.window_mode = false;
  } else if (upper == "-E") {
    settings.echo_inputs = true;
  } else if (upper == "-T") {
    settings.trace_wanted = true;
  } else if (upper.rfind("-I", 0) == 0) {
    if (upper.size() == 2) {
      settings.scan_quoted_includes = true;
    } else {
      if (contains_after(upper, 2, 'Q')) settings.scan_quoted_includes = true;
      if (contains_after(upper, 2, 'C')) settings.scan_c_includes = true;
    }
  } else if (upper.rfind("-S", 0) == 0) {
    if (upper.size() == 2) {
      settings.sort_modules = settings.sort_functions = true;
    } else {
      for (size_t i = 2; i < 4 && i < upper.size(); ++i) {
        if (upper[i] == 'M') settings.sort_modules = true;
        if (upper[i] == 'F') settings.sort_functions = true;
      }
    }
  } else if (upper.rfind("-Y", 0) == 0) {
    trace_flags_requested = true;
    if (upper.size() == 2) {
      settings.trace_all = true;
      trace_flags = TraceFlags{1, 1, 1, 1, 1, 1, 1, 1};
    } else {
      for (size_t i = 2; i < upper.size(); ++i) switch (upper[i]) {
          case 'D': trace_flags.analyser = 1; break;
          case 'P': trace_flags.preprocessor = 1; break;
          case 'R': trace_flags.rerun = 1; break;
          case 'B': trace_flags.module_list = 1; break;
          case 'C': trace_flags.comments = 1; break;
          case 'F': trace_flags.function_edit = 1; break;
          case 'E': trace_flags.line_editor = 1; break;
          case 'S': trace_flags.writer = 1; break;
          default: break;
        }
    }
  } else if (upper.size() >= 2 && upper[0] == '-' && (upper[1] == 'F' || upper[1] == 'X')) {
    if (upper[1] == 'X') {
      Mtrace(kMainTrace, "exclude %s", argument);
      std::string found;
      Mlook_for_path_to(rest, &found, program_dir.c_str());
      if (!found.empty()) {
        ListCell<char>* cell = make_record<ListCell<char>>();
        cell->data = Mcopyof(found.c_str());
        settings.exclusion_file_list = Mappend(cell, settings.exclusion_file_list);
      }
    } else {
      append_argument(argument);
    }
  } else if (upper.rfind("-H", 0) == 0) {
    settings.site_folder = *rest != '\0' ? rest : kDefaultSiteFolder;
  } else if (upper.rfind("-R", 0) == 0) {
    settings.rerun = true;
    settings.rerun_file = *rest != '\0' ? rest : kDefaultOutput;
  } else if (upper.size() >= 2 && upper[0] == '-' && upper[1] == 'O') {
    if (*rest != '\0') {
      settings.output_file = rest;
    } else {
      std::printf("\n-O option without filename, using KELPIXG.HT for output");
      settings.output_file = kDefaultOutput;
    }
  } else if (upper.rfind("-D", 0) == 0 && take_command_define(rest)) {
    // A constant for every module.
  } else if (upper[0] == '-') {
    std::printf("\nInvalid -%c in %s, hit any key", upper.size() > 1 ? argument[1] : ' ', argument);
    std::fflush(stdout);
    int scan = 0;
    Mgetkey(&scan);
    settings.documentation_wanted = true;
  } else {
    append_argument(argument);
  }
}

void kelpix_main(int argc, char** argv) {
  build_stamp_date = __DATE__;
  build_stamp_time = __TIME__;
  begin_program("KELPIX", kelpix_cleanup);
  program_path = argc > 0 ? argv[0] : "kelpix";
  program_dir = program_directory();
  for (int i = 1; i < argc; ++i) interpret_argument(argv[i]);
  if (argc <= 1) {
    print_usage();
    std::exit(1);
  }
  open_trace_file(kTraceFile, settings.trace_wanted || trace_flags_requested, settings.trace_all);
  read_colour_file();
  if (settings.window_mode && enter_window_mode(kBanner)) {
    say_when_default_colours_are_used();
  } else {
    TAVscreen_state = 'T';
    show_text_mode_banner(kBanner, build_stamp_date.c_str(), build_stamp_time.c_str());
  }
  install_mouse_routine(kMainTrace);
  Mmemory_report();
  run_flow();
}

}  // namespace qx
