// The search script of the web site.
#include "documentation/html_script.h"

#include <cctype>

#include "documentation/html_text.h"

namespace qx {

namespace {

// Results go into the page through textContent only, so no name can become
// markup. Names that begin with the text come first, from the one piece of
// their first character; from three characters on, names that hold it
// elsewhere follow, from every piece.
constexpr const char kSearch[] = R"js(
(function () {
  "use strict";
  var pieces = window.kelpixSearchPieces || [];
  var loaded = {}, requested = {};
  var kinds = {m: "module", f: "function", d: "macro", c: "card"};
  var limit = 200;
  var box = document.getElementById("kelpix~q");
  var list = document.getElementById("kelpix~r");
  if (!box || !list) return;
  function key(text) {
    var c = text.charAt(0).toLowerCase();
    return /[a-z0-9]/.test(c) ? c : "_";
  }
  function load(k) {
    if (requested[k] || pieces.indexOf(k) < 0) return;
    requested[k] = true;
    var s = document.createElement("script");
    s.src = "search-" + k + ".js";
    document.head.appendChild(s);
  }
  window.kelpixIndex = function (k, pages, entries) {
    // The name as searched, and the part of it that the search within names
    // looks at: a function's or macro's own name, not its module's.
    for (var i = 0; i < entries.length; i++) {
      var lower = entries[i][0].toLowerCase(), module = lower.indexOf(" (");
      entries[i].push(lower, module > 0 ? lower.slice(0, module) : lower);
    }
    loaded[k] = {pages: pages, entries: entries};
    show();
  };
  function add(found, piece, e) {
    found.push({name: e[0], kind: kinds[e[1]] || "card", href: piece.pages[e[2]] + "#" + e[3]});
  }
  function show() {
    var q = box.value.replace(/^\s+|\s+$/g, "").toLowerCase();
    list.textContent = "";
    if (!q) return;
    var k = key(q), found = [], i, e;
    load(k);
    var first = loaded[k];
    if (first)
      for (i = 0; i < first.entries.length && found.length < limit; i++) {
        e = first.entries[i];
        if (e[4].lastIndexOf(q, 0) === 0) add(found, first, e);
      }
    if (q.length >= 3 && found.length < limit) {
      pieces.forEach(load);
      pieces.forEach(function (p) {
        var piece = loaded[p];
        if (!piece) return;
        for (var j = 0; j < piece.entries.length && found.length < limit; j++) {
          var f = piece.entries[j];
          if (f[5].indexOf(q) > 0) add(found, piece, f);
        }
      });
    }
    found.forEach(function (r) {
      var li = document.createElement("li");
      var a = document.createElement("a");
      a.href = r.href;
      a.textContent = r.name;
      var kind = document.createElement("span");
      kind.className = "kind";
      kind.textContent = "  " + r.kind;
      li.appendChild(a);
      li.appendChild(kind);
      list.appendChild(li);
    });
  }
  function links() { return list.getElementsByTagName("a"); }
  box.addEventListener("input", show);
  // "index.html?q=name" opens with that search.
  var asked = /[?&]q=([^&]*)/.exec(window.location.search);
  if (asked) {
    // A malformed escape ("?q=%") is taken as typed rather than stopping
    // the script before its keys are set up.
    var text = asked[1].replace(/\+/g, " ");
    try { text = decodeURIComponent(text); } catch (e) {}
    box.value = text;
    show();
  }
  box.addEventListener("keydown", function (ev) {
    var l = links();
    if (ev.key === "Enter" && l.length) { window.location.href = l[0].href; ev.preventDefault(); }
    else if (ev.key === "ArrowDown" && l.length) { l[0].focus(); ev.preventDefault(); }
    else if (ev.key === "Escape") { box.value = ""; show(); }
  });
  list.addEventListener("keydown", function (ev) {
    var l = Array.prototype.slice.call(links()), i = l.indexOf(document.activeElement);
    if (ev.key === "ArrowDown" && i + 1 < l.length) { l[i + 1].focus(); ev.preventDefault(); }
    else if (ev.key === "ArrowUp") { (i > 0 ? l[i - 1] : box).focus(); ev.preventDefault(); }
    else if (ev.key === "Escape") { box.focus(); }
  });
})();
)js";

}  // namespace

// The page script builds the same name for itself in its load function, from "search-", the key
// and ".js", so the two must change together. The key goes in unchanged and should be one that
// search_piece_key returned, which is a single lower-case letter, digit or "_".
std::string search_piece_file(const std::string& key) { return "search-" + key + ".js"; }

// The script's own key function applies the same rule to the typed text. If the two differed, a
// search would load a piece that does not hold the names beginning with that text. "Main" goes to
// "m", "9patch" to "9", and "_init" and "*fp" both to "_".
std::string search_piece_key(std::string_view name) {
  // An empty name counts as "_" without its first character being read. The cast to unsigned char
  // is needed because std::isalnum and std::tolower are undefined for negative values, which a
  // plain char can have for bytes above 127.
  unsigned char c = name.empty() ? '_' : static_cast<unsigned char>(name[0]);
  if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
  return "_";
}

// Puts the list of pieces in front of the fixed search code, which reads that list once as it
// starts. The script's load function ignores keys missing from the list, so a first character that
// no name has causes no request for a file. The order of the keys is also the order in which
// matches inside names are gathered. With the keys "_" and "m" the list reads ["_","m"], and with
// none it is [], so nothing is loaded.
std::string site_search_script(const std::vector<std::string>& piece_keys) {
  // The line break after the opening script comment is needed, as otherwise the assignment would
  // belong to the comment.
  std::string script = "// Search over the names of the documentation.\nwindow.kelpixSearchPieces = [";
  for (size_t i = 0; i < piece_keys.size(); ++i) {
    if (i > 0) script += ',';
    append_script_string(piece_keys[i], &script);
  }
  // The semicolon must stay. The search code begins with a parenthesis, and without it JavaScript
  // would take the list and that parenthesis together as a function call, since a line break does
  // not end the statement there.
  script += "];";
  script += kSearch;
  return script;
}

}  // namespace qx
