// Binds each stage of the run to the code that carries it out. A stage whose
// code has not been written yet says so plainly instead of pretending.
#include "analyser/kelpix_stages.h"

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "analyser/scanner.h"
#include "documentation/comments.h"
#include "documentation/loader.h"
#include "documentation/writer.h"
#include "analyser/run_settings.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {
[[noreturn]] void not_built(const char* stage) { Mfatal("%s is not built yet", stage); }
}  // namespace

void read_colour_file() { TAVread_colors(); }
bool colour_file_missing() { return colour_file_missing_flag; }

bool enter_window_mode(const char* title) {
  use_real_terminal();
  if (!Mopen_screen()) return false;
  Mopen_title_and_status(title);
  return true;
}

// Until the card engine turns clicks into keys, a click is only recorded.
void stuff_keys_for_click(int, int) {}

void register_c_functions() {}

void build_module_list() { build_modules_from_arguments(); }
void summarise_inputs() { add_summary_of_inputs(); }
void read_exclusion_files() { load_exclusion_files(); }
void write_first_card_head(FILE* documentation) { write_documentation_head(documentation); }
std::string read_rerun_header(const char* documentation_file) { return rerun_header_text(documentation_file); }
void load_former_documentation(const char* documentation_file) { load_stuff(documentation_file); }
void analyse_modules(FILE* documentation) { analyse_all_modules(documentation); }
void extract_comments() { extract_all_comments(); }

void write_documentation(FILE* documentation, const char* name) { write_documentation_file(documentation, name); }

void show_card_until_left(const char*, const char*) { not_built("The hypertext browser"); }
bool ask_yes_or_no(const char*) { not_built("The yes/no prompt"); }

}  // namespace qx
