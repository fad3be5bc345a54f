// The stages of KELPIX's run, each carried out by the part of the program
// that owns it; the main program calls them in order.
#pragma once

#include <cstdio>
#include <string>

namespace qx {

// Start-up.
void read_colour_file();

// Work.
void register_c_functions();
void build_module_list();
void summarise_inputs();
void read_exclusion_files();
void write_first_card_head(FILE* documentation);
std::string read_rerun_header(const char* documentation_file);
void load_former_documentation(const char* documentation_file);
void analyse_modules(FILE* documentation);
void extract_comments();
/// Writes the cards and closes the documentation file.
void write_documentation(FILE* documentation, const char* name);
/// Writes the web site of the complete documentation file.
void write_site(const char* documentation_file, const char* folder);

// Display.
void show_card_until_left(const char* file, const char* card);
bool ask_yes_or_no(const char* question);

}  // namespace qx
