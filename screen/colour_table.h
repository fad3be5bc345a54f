// The colour table: twenty screen roles, each a foreground and background
// colour number, with built-in defaults overwritten from the colour file.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

/// The roles, named by their labels in the colour file; the number is the
/// role's place in the colour table.
enum ColourRoleIndex : int {
  Active_Button = 0,
  Inactive_buttons = 1,
  Edit_Field = 2,
  Other_Data_Fields = 3,
  Headings = 4,
  Text_Fields = 5,
  Field_in_edit = 6,
  Data_Fields = 7,
  OK_messages = 8,
  USER_messages = 9,
  SERIOUS_messages = 10,
  Top_line = 11,
  Bottom_line = 12,
  Function_keys = 13,
  Ticker = 14,
  Memory_count = 15,
  Generated_reports = 16,
  External_HT_files = 17,
  Pick_Documentation = 18,
  Edit_C_function = 19,
};

inline constexpr int kColourRoleCount = 20;

/// One role's colours. -1 is meaningful only for External_HT_files: a card
/// of another document then keeps its own colours.
struct ColourRole {
  int16_t foreground = 0;
  int16_t background = 0;
};

/// Indexed by ColourRoleIndex.
extern ColourRole colour_table[kColourRoleCount];

/// What the system knows of a role: the key that finds its line in the
/// colour file (matched at column 22), the label files are written with,
/// and the built-in colours.
struct ColourRoleDefinition {
  int role;
  const char* key;
  const char* label;
  int16_t default_foreground;
  int16_t default_background;
};

/// The roles in the order of the colour file, where Data_Fields (7) stands
/// before Field_in_edit (6).
extern const ColourRoleDefinition colour_file_roles[kColourRoleCount];

/// The definition of a role, by its index.
const ColourRoleDefinition& colour_role_definition(int role);

/// Set by TAVread_colors when no colour file was found, so that the main
/// program can repeat the warning once the screen is up.
extern bool colour_file_missing_flag;
/// Once a program is on the full screen: tells the user when no colour file
/// was found and the default colours are used.
void say_when_default_colours_are_used();

/// Fills the colour table: the defaults, then qxcolor.dat (current
/// directory, program directory, home directory).
void TAVread_colors();

/// Loads the built-in colours into the whole table.
void load_default_colours();

/// One role line of the colour file: the label in 40 columns (blanks as
/// underscores), the foreground ending in column 43, the background in 54.
std::string colour_file_line(const char* label, int foreground, int background);

/// A whole colour file holding the defaults, as QXCOLOR saves it: header
/// with the date given, heading, the twenty role lines, each ending in LF.
std::string default_colour_file_text(const char* date);

}  // namespace qx
