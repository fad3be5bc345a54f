// Text for the pages of the web site: HTML and script escaping, and names
// for section ids and page files made safe from any card or file name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace qx {

/// Appends the text as HTML character data: "&", "<" and ">" as
/// references; valid UTF-8 as it is; any other byte as its code page 437
/// character and control codes as their PC glyphs, as the terminal shows
/// them (a tab stays a tab).
void append_html_text(std::string_view text, std::string* out);
std::string html_text(std::string_view text);
/// The same for a quoted attribute value: the quotes as references too.
void append_html_attribute(std::string_view text, std::string* out);

/// Appends the text as a quoted script string that no byte of it can end
/// early or turn into markup: backslash, quotes, "<", ">", "&", control
/// codes and the two Unicode line separators are escaped.
void append_script_string(std::string_view text, std::string* out);

/// A name made of letters, digits, "_", "-" and "." only, from any text:
/// each run of other bytes becomes one "-", a leading "." or "-" becomes
/// "_" (no hidden file, no ".."), an empty result is "x", and a long one is
/// cut and given a hash of the whole text, so that it stays a short file
/// name. Never holds "/" or "~".
std::string safe_name(std::string_view text);

/// Hands out names that differ from every name handed out before: a name
/// already taken gets "~2", "~3", ... (safe_name never makes a "~", so these
/// never meet a name of its own). With fold_case, names that differ only in
/// case count as the same, as on a file system that ignores case.
class UniqueNames {
 public:
  explicit UniqueNames(bool fold_case) : fold_case_(fold_case) {}
  std::string take(const std::string& name);

 private:
  bool fold_case_;
  std::unordered_set<std::string> taken_;
};

}  // namespace qx
