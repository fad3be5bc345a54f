// The style sheet of the web site, built from the colour roles.
#include "documentation/html_style.h"

#include <cstdio>

namespace qx {

namespace {

// The text-mode palette as the PC shows it.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

/// A role's colours; a number outside the palette (a damaged colour file)
/// takes the role's built-in colour.
struct RoleColours {
  // Both are "#rrggbb" and never empty once role_colours has returned, so rule can write them
  // without a test.
  std::string fore;
  std::string back;
};

// Each half falls back separately: for {99, 2} the foreground comes from the role's definition
// while the background stays #00aa00. The role indexes the array directly and must be below
// kColourRoleCount.
RoleColours role_colours(const ColourRole (&roles)[kColourRoleCount], int role) {
  const ColourRoleDefinition& definition = colour_role_definition(role);
  RoleColours c{palette_colour(roles[role].foreground), palette_colour(roles[role].background)};
  if (c.fore.empty()) c.fore = palette_colour(definition.default_foreground);
  if (c.back.empty()) c.back = palette_colour(definition.default_background);
  // Reached only when the built-in number is outside the palette too; grey on black then keeps the
  // declaration from having an empty value.
  if (c.fore.empty()) c.fore = kPalette[7];
  if (c.back.empty()) c.back = kPalette[0];
  return c;
}

// The extra declarations go inside the braces behind the closing semicolon, so they are passed
// without one: "outline:none" ends as ";outline:none}".
std::string rule(const char* selector, const RoleColours& c, const char* more = "") {
  return std::string(selector) + "{color:" + c.fore + ";background:" + c.back + ";" + more + "}\n";
}

}  // namespace

// The empty string is how role_colours learns that a number has no colour, so it must not become a
// default here.
std::string palette_colour(int colour) {
  if (colour < 0 || colour > 15) return std::string();
  return kPalette[colour];
}

std::string site_style_sheet(const ColourRole (&roles)[kColourRoleCount]) {
  RoleColours report = role_colours(roles, Generated_reports);
  RoleColours top = role_colours(roles, Top_line);
  RoleColours bottom = role_colours(roles, Bottom_line);
  RoleColours keys = role_colours(roles, Function_keys);
  RoleColours button = role_colours(roles, Inactive_buttons);
  RoleColours active = role_colours(roles, Active_Button);
  RoleColours field = role_colours(roles, Edit_Field);
  RoleColours text_fields = role_colours(roles, Text_Fields);

  // Layout only; the colours follow from the roles. The ids of the search box and its results hold
  // a "~", which safe_name never produces, so no section id made by it alone can equal them. In a
  // selector a bare "~" is a combinator, hence the backslash.
  std::string css =
      "/* The colours of the colour file's roles; cards in their own colours. */\n"
      "html{font-family:monospace;font-size:15px}\n"
      "body{margin:0}\n"
      "pre{margin:0;padding:0.3em 1ch;font:inherit;tab-size:8;-moz-tab-size:8;line-height:1.25;"
      "overflow-x:auto}\n"
      "a{text-decoration:none}\n"
      "main{padding:0 0 1em 0}\n"
      ".card{display:block;margin:0.8em 0;min-width:82ch;width:fit-content}\n"
      ".card h2{font:inherit;font-weight:bold;margin:0;padding:0 1ch;white-space:pre}\n"
      ".card p{margin:0;padding:0.2em 1ch}\n"
      "header,nav{padding:0.25em 1ch}\n"
      "header a,nav a{margin-right:2ch}\n"
      "header{position:sticky;top:0;z-index:1}\n"
      "#kelpix\\~q{font:inherit;width:36ch;margin-left:2ch;border:0;padding:0 0.5ch}\n"
      "#kelpix\\~r{list-style:none;margin:0;padding:0;position:absolute;max-height:70vh;"
      "overflow-y:auto;min-width:60ch}\n"
      "#kelpix\\~r li{padding:0 1ch;white-space:pre}\n"
      "#kelpix\\~r .kind{opacity:0.8}\n"
      ".src a{display:inline-block;min-width:6ch;text-align:right;margin-right:1ch;counter-increment:line}\n"
      ".src a::before{content:counter(line)}\n";
  css += rule("body", report);
  css += rule("header", top);
  // Browsers give links a colour of their own instead of the parent's, so the header and the
  // navigation line repeat their colours for the links in them.
  css += rule("header a", top);
  css += rule("nav", bottom);
  css += rule("nav a", bottom);
  css += rule(".card h2", button);
  // The card a link has led to gets the title line's colours on its heading; the added :target
  // outweighs the plain .card h2 rule.
  css += rule(".card:target h2", top);
  css += rule("pre a", button);
  css += rule("pre a:hover,pre a:focus,#kelpix\\~r a:focus,#kelpix\\~r a:hover", active, "outline:none");
  css += rule(".keys", bottom);
  css += rule(".keys kbd,.keys a", keys, "font:inherit");
  css += rule("#kelpix\\~q", field);
  css += rule("#kelpix\\~r li,#kelpix\\~r a", text_fields);
  css += rule(".src a", button);
  css += rule(".src a:target", active);
  // The longest pair, with a two-digit class number, takes 45 characters and so fits.
  char buffer[96];
  for (int c = 0; c < 16; ++c) {
    // These colour the section itself. Headings and links inside it keep their role colours, as
    // they have rules of their own.
    std::snprintf(buffer, sizeof buffer, ".f%d{color:%s}\n.b%d{background:%s}\n", c, kPalette[c], c, kPalette[c]);
    css += buffer;
  }
  return css;
}

}  // namespace qx
