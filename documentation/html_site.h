// The documentation as a static web site: every card of a card document
// becomes a section of a page that a browser can link to, every button a
// link, whole modules pages with numbered lines, and a search over the
// names, all in one folder that opens from the disk or a web server.
//
// The cards are read with the engine's own card reader. Pages stay small:
// the first card on index.html, each table on pages of its own, each module
// with its functions and macros on its pages, the rest in pages of cards,
// a long card split over several pages, and the name index in pieces.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

struct SiteSummary {
  int32_t cards = 0;
  int32_t pages = 0;     // HTML pages, whole-module pages included
  int32_t files = 0;     // every file written
  int64_t bytes = 0;     // of every file written
  std::string largest_page;
  int64_t largest_page_bytes = 0;
};

/// Writes the site of the document into the folder (made when missing).
/// The pages of a former site there stay whole until the new site is
/// complete; files the site never wrote are left alone. False with *error
/// (a fault in a card as the engine names it, or a file that cannot be
/// written), and the former site as it was.
bool write_html_site(const std::string& document, const std::string& folder, SiteSummary* summary,
                     std::string* error);

/// The least size of a stretch of the document read apart from the others
/// (0: the usual size); tests make stretches of small documents with it.
void set_site_stretch_bytes(int64_t bytes);

/// After the documentation file is complete: writes its site and tells the
/// user where it is, or why it could not be written.
void export_documentation_site(const char* document, const char* folder);

}  // namespace qx
