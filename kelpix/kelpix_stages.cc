// Binds each stage of the run to the code that carries it out.
#include "kelpix/kelpix_stages.h"

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "documentation/comments.h"
#include "documentation/hierarchy.h"
#include "documentation/html_site.h"
#include "documentation/loader.h"
#include "documentation/writer.h"
#include "editing/function_edit.h"
#include "editing/line_editor.h"
#include "editing/pick_lines.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "hypertext/card_display.h"
#include "hypertext/card_jump.h"
#include "hypertext/keys_actions.h"
#include "hypertext/prompts.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {

namespace {
/// Cshow_module shows a module through the card display.
void show_card(const char* document, const char* card) { tavht(document, card); }
}  // namespace

void read_colour_file() { TAVread_colors(); }

void register_c_functions() {
  static const CFunctionEntry functions[] = {
      {"Cedit_function", Cedit_function},
      {"Cshow_module", Cshow_module},
      {"Cpick_from_card", Cpick_from_card},
      {"Chierarchy", Chierarchy},
  };
  TAVset_Cfunctions(functions, static_cast<int>(sizeof functions / sizeof functions[0]));
  set_card_display(show_card);
  // The line editor's F9 picks lines of the edit's card.
  set_clipboard_picker(Cpick_from_card);
  // The jump key names the cards of functions, macros and modules.
  set_jump_card_filter(is_item_card);
}

void build_module_list() { build_modules_from_arguments(); }
void summarise_inputs() { add_summary_of_inputs(); }
void read_exclusion_files() { load_exclusion_files(); }
void write_first_card_head(FILE* documentation) { write_documentation_head(documentation); }
// The former hierarchy cards are looked for while the document is loaded.
std::string read_rerun_header(const char* documentation_file) { return rerun_header_text(documentation_file, true); }
void load_former_documentation(const char* documentation_file) {
  load_stuff(documentation_file);
  save_former_hierarchy_found();
}
void analyse_modules(FILE* documentation) { analyse_all_modules(documentation); }
void extract_comments() { extract_all_comments(); }

void write_documentation(FILE* documentation, const char* name) { write_documentation_file(documentation, name); }
void write_site(const char* documentation_file, const char* folder) {
  export_documentation_site(documentation_file, folder);
}

void show_card_until_left(const char* file, const char* card) { tavht(file, card); }
bool ask_yes_or_no(const char* question) { return Mget_yes_or_no(question); }

}  // namespace qx
