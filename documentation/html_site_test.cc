/*
 * Exports sites from documents made for each test and checks the written files as text. A test
 * writes its document, and sources where it needs them, under relative paths, runs write_html_site
 * through export_site or directly, and reads the folder back into a map from file name to content.
 * The helpers work on such maps: links are resolved against the ids found, pages are searched
 * together, and two sites are equal only when names and bytes agree. Screen state, colour table
 * and stretch size are globals, so whatever a test sets has to be put back.
 */
#include "documentation/html_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "documentation/site_files.h"
#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"
#include "screen/colour_table.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Read during static initialisation, before a fixture or a chdir can change the working directory;
// the path starts from QX_SOURCE_DIR for the same reason.
const std::string kSmallProgram =
    read_file(std::string(QX_SOURCE_DIR) + "/documentation/testdata/small-program.d/kelpixg.ht");

/// The pages of a site, by file name.
std::map<std::string, std::string> read_site(const std::string& folder) {
  // Ordered by name, so two sites compare with == whatever order the directory iteration gives.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = read_file(entry.path().string());
  return files;
}

/// Every link of every page leads to a file of the site and, with a
/// fragment, to an id of that file; nothing leads outside. Returns the
/// faults found.
std::vector<std::string> broken_links(const std::map<std::string, std::string>& site) {
  // The quote is optional because pages carry both forms: id="Functions" on a section and id=L6 on
  // a source line. A quote, a space or ">" ends the value.
  static const std::regex id_pattern(R"re(\bid="?([^" >]+))re");
  static const std::regex link_pattern(R"re(<(?:a|link|script)\b[^>]*\b(?:href|src)="?([^" >]+))re");
  // Ids of all files are gathered before a link is looked at, since a page may link to one that
  // comes later in the map.
  std::map<std::string, std::set<std::string>> ids;
  for (const auto& [name, text] : site)
    for (std::sregex_iterator it(text.begin(), text.end(), id_pattern), end; it != end; ++it)
      ids[name].insert((*it)[1]);
  std::vector<std::string> faults;
  for (const auto& [name, text] : site) {
    // The size is tested first because substr would throw on a position that wrapped below zero.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
    for (std::sregex_iterator it(text.begin(), text.end(), link_pattern), end; it != end; ++it) {
      std::string link = (*it)[1];
      // "s-main.c.html#L5" splits into the file s-main.c.html and the id L5; "#L6" leaves no file
      // name and so means the page that holds the link.
      size_t hash = link.find('#');
      std::string file = hash == std::string::npos ? link : link.substr(0, hash);
      if (file.empty()) file = name;
      // The file test comes first, so a link to a missing file gives one fault, not a second for
      // its fragment. A "/" or ":" would mean a folder or a scheme, which no link within one flat
      // folder needs.
      if (site.count(file) == 0 || file.find('/') != std::string::npos || file.find(':') != std::string::npos)
        faults.push_back(name + ": " + link + " leads to no file of the site");
      else if (hash != std::string::npos && ids[file].count(link.substr(hash + 1)) == 0)
        faults.push_back(name + ": " + link + " leads to no section");
    }
  }
  return faults;
}

/// The text of every page put together, for searching.
std::string all_pages(const std::map<std::string, std::string>& site) {
  std::string text;
  for (const auto& [name, page] : site)
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") text += page;
  return text;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes behind each match, so matches never overlap. The text looked for must not
  // be empty, or the position would stay where it is and the loop would not end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// GoogleTest builds a new fixture object for each test, so the folder and the summary start
// afresh, while the globals touched by SetUp do not and are reset in TearDown.
class HtmlSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    load_default_colours();
  }
  void TearDown() override {
    // Undoes what a test wrote into colour_table, as the style sheet test does, so that the order
    // of the tests does not matter.
    load_default_colours();
    TAVscreen_state = 'U';
  }
  /// Writes the document and its site; the site's files by name.
  std::map<std::string, std::string> export_site(const std::string& document) {
    // The names are relative and fixed: a second call in the same test replaces doc.ht and exports
    // over the former site, and a test that changes the working directory moves both.
    write_file("doc.ht", document);
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void. After a failure the caller still gets whatever the folder holds.
    EXPECT_TRUE(write_html_site("doc.ht", "site", &summary, &error)) << error;
    return read_site("site");
  }
  TempDir dir;
  SiteSummary summary;
};

TEST_F(HtmlSiteTest, EveryCardIsASectionAndEveryLinkLeadsToOne) {
  // The folder src exists but gets no util.c, so the module src/util.c has a card and no source to
  // show; the checks on s-src-util.c further down rest on this.
  fs::create_directory("src");
  write_file("main.c", "#include <stdio.h>\n\nint main(void) { return 0; }\n\n\nint x;\n");
  auto site = export_site(kSmallProgram);
  EXPECT_EQ(broken_links(site), std::vector<std::string>{});
  std::string pages = all_pages(site);
  // 17 cards; the mark card Xrefs is none.
  EXPECT_EQ(summary.cards, 17);
  // The whole-module page uses the same section class as a card, hence one more than the cards
  // counted in the summary.
  EXPECT_EQ(count(pages, "<section class=\"card"), 17u + 1u);  // and the one module text found
  for (const char* card : {"<h2>DOCUMENTATION</h2>", "<h2>main    (main.c    )</h2>", "<h2>*handler</h2>",
                           "<h2>BUFSIZ(/usr/include/stdio.h)</h2>", "<h2>Undefined functions</h2>"})
    EXPECT_EQ(count(pages, card), 1u) << card;
  EXPECT_EQ(pages.find("Xrefs"), std::string::npos);
  // Pages: the first card, a page a table, a page a module with its
  // functions and macros, the rest, and the module's text.
  for (const char* page : {"index.html", "modules.html", "functions.html", "macros.html", "m-main.c.html",
                           "m-src-util.c.html", "m-data.c.html", "undefined-functions.html",
                           "uncalled-functions.html", "functions-more.html", "macros-more.html", "s-main.c.html",
                           "kelpix.css", "kelpix.js", "search-m.js", SiteFiles::kListing})
    EXPECT_EQ(site.count(page), 1u) << page;
  // The twelve .html names of the list above; the style sheet, the scripts and the listing are
  // files but not pages.
  EXPECT_EQ(summary.pages, 12);
  // The module card leads to the module's text, the function card to the
  // line of its definition; keys of the terminal are named as such.
  const std::string& main_page = site["m-main.c.html"];
  EXPECT_NE(main_page.find("<a href=\"s-main.c.html\">ShowModule</a>"), std::string::npos);
  EXPECT_NE(main_page.find("<a href=\"s-main.c.html#L5\">main.c, line 5</a>"), std::string::npos);
  EXPECT_NE(main_page.find("Keys of the terminal browser: <kbd>F5</kbd> EditC <kbd>F6</kbd> ClipLines"),
            std::string::npos);
  // The last of the six lines written to main.c, two blank lines included, so a line skipped in
  // numbering would show here. The anchor is empty, its visible number coming from the style
  // sheet's counter.
  EXPECT_NE(site["s-main.c.html"].find("<a id=L6 href=#L6></a>int x;\n"), std::string::npos);
  // A module whose file is not here has no text and no link to one.
  EXPECT_EQ(site.count("s-src-util.c.html"), 0u);
  EXPECT_EQ(site["m-src-util.c.html"].find("s-src-util.c"), std::string::npos);
  // Buttons keep their text, padding included, as the link's text.
  EXPECT_NE(main_page.find("<a href=\"m-src-util.c.html#show\">show    (src/util.c)</a>"), std::string::npos);
  // The name index: every card under the first character of its name.
  EXPECT_NE(site["search-m.js"].find("\"m-main.c.html\""), std::string::npos);
  // The card is headed "main    (main.c    )", but its index entry drops the padding that the
  // heading and the buttons keep.
  EXPECT_NE(site["search-m.js"].find("[\"main (main.c)\",\"f\",1,\"main\"]"), std::string::npos);
  // A name that starts with neither a letter nor a digit, such as "*handler", is looked up in the
  // piece named "_".
  EXPECT_NE(site["search-_.js"].find("[\"*handler\",\"f\","), std::string::npos);
  EXPECT_NE(site["kelpix.js"].find("window.kelpixSearchPieces = [\"_\",\"b\",\"d\""), std::string::npos);
}

TEST_F(HtmlSiteTest, HostileNamesShowAsTextAndNameNoFileOutsideTheSite) {
  // Run two folders down, so that a card name climbing out of the site
  // would reach the test's folder.
  fs::create_directories("a/b");
  // From a/b the path ../../escape reaches the folder the test began in, so the checks below can
  // tell a file read through such a name from one written through it.
  ASSERT_EQ(chdir("a/b"), 0);
  write_file("../../escape", "int evil;\n");
  // The same awkward names serve as card names, as buttons and as a module's file name, since
  // headings, links, ids, page names and the index each treat them in their own way.
  const std::string document =
      "#DOCUMENTATION# HT 2 1 23 80 3 15\n"
      " #*<script>alert(1)</script>*#  #*a&b \"q\" 'x'*#  #*</script>*#  #*Modules*#\n"
      "#<script>alert(1)</script># HT 2 1 23 80 3 15\n"
      " <img src=x onerror=alert(2)> & \"quoted\" </pre></section>\n"
      "#a&b \"q\" 'x'# HT 2 1 23 80 3 15\n"
      " #*<script>alert(1)</script>*#\n"
      "#</script># HT 2 1 23 80 3 15\n"
      " body\n"
      "#Modules# HT 2 1 23 80 3 15\n"
      "  #*../../escape*#       1 lines\n"
      "#../../escape# HT 2 1 23 80 3 15\n"
      " #*<script>alert(1)</script>*#    1\n"
      "BEGIN KEYS\n"
      " F5  ShowModule C Cshow_module\n";
  auto site = export_site(document);
  // Back to the starting folder before the walk below, which must begin there to see files written
  // beside or above the site.
  ASSERT_EQ(chdir("../.."), 0);
  EXPECT_EQ(broken_links(site), std::vector<std::string>{});
  std::string pages = all_pages(site);
  // Equal counts mean that every "<script" in the pages is the site's own tag, with none coming
  // from a card name.
  EXPECT_EQ(count(pages, "<script"), count(pages, "<script src=\"kelpix.js\"></script>"));
  EXPECT_EQ(pages.find("<img"), std::string::npos);
  EXPECT_EQ(pages.find("</pre></section>\n#"), std::string::npos);
  EXPECT_NE(pages.find("<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>"), std::string::npos);
  EXPECT_NE(pages.find("&lt;img src=x onerror=alert(2)&gt; &amp; \"quoted\" &lt;/pre&gt;&lt;/section&gt;"),
            std::string::npos);
  EXPECT_NE(pages.find("<h2>a&amp;b \"q\" 'x'</h2>"), std::string::npos);
  for (const auto& [name, text] : site) {
    EXPECT_TRUE(name == SiteFiles::kListing || is_site_file_name(name)) << name;
    if (name.rfind("search-", 0) == 0) {
      EXPECT_EQ(text.find("</script"), std::string::npos) << name;
      EXPECT_EQ(text.find("<"), std::string::npos) << name;
    }
  }
  EXPECT_NE(site["search-_.js"].find("\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""), std::string::npos);
  // The module named by a climbing path is read, and its pages stay in the site.
  EXPECT_NE(all_pages(site).find("int evil;"), std::string::npos);
  // Collects everything that is not under a/b/site. Only the two folders, the document and the
  // source written by the test may remain; a page file made from the climbing name would add an
  // entry.
  std::set<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator("."))
    if (entry.path().string().rfind("./a/b/site", 0) != 0) outside.insert(entry.path().string());
  EXPECT_EQ(outside, (std::set<std::string>{"./a", "./a/b", "./a/b/doc.ht", "./escape"}));
}

TEST_F(HtmlSiteTest, HierarchyCardsAfterTheXrefsGetSectionsAndTheKeyLeadsThere) {
  // The text begins with a line break so that the first header starts a line of its own behind the
  // small program. Each card body then opens with an empty row.
  const std::string hierarchy =
      "\n#Hierarchy from main# HT 2 1 23 80 3 15\n"
      "\nmain                                                   (main.c    )"
      "\n    helper                                             (src/util.c)"
      "\n        printf                                         (not defined)"
      "\n    main                                                - see above"
      "\n#Hierarchy from show# HT 2 1 23 80 3 15\n"
      "\nshow                                                   (src/util.c)";
  auto site = export_site(kSmallProgram + hierarchy);
  EXPECT_EQ(broken_links(site), std::vector<std::string>{});
  // The 17 cards of the small program and the two hierarchies.
  EXPECT_EQ(summary.cards, 19);
  ASSERT_EQ(site.count("hierarchies.html"), 1u);
  const std::string& page = site["hierarchies.html"];
  // The header ends in "3 15", background before foreground, which gives the classes f15 and b3.
  // Two line breaks follow <pre> because a browser drops the first one; the second is the card's
  // own empty row.
  EXPECT_NE(page.find("<section class=\"card f15 b3\" id=\"Hierarchy-from-main\"><h2>Hierarchy from main</h2>\n"
                      "<pre>\n\nmain                                                   (main.c    )\n"
                      "    helper                                             (src/util.c)\n"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"Hierarchy-from-show\""), std::string::npos);
  // F7 on main's card leads to its hierarchy; show makes calls too but its
  // card was never given the key.
  EXPECT_NE(site["m-main.c.html"].find("<a href=\"hierarchies.html#Hierarchy-from-main\">Hierarchy</a>"),
            std::string::npos);
  EXPECT_NE(site["search-h.js"].find("[\"Hierarchy from main\",\"c\",2,\"Hierarchy-from-main\"]"), std::string::npos)
      << site["search-h.js"];
}

TEST_F(HtmlSiteTest, LongCardsAndModulesSpreadOverPagesThatLeadToEachOther) {
  std::string document = "#DOCUMENTATION# HT 2 1 23 80 3 15\n #*Functions*#\n#Functions# HT 2 1 23 80 3 15\n";
  for (int i = 1; i <= 6000; ++i) document += " #*f" + std::to_string(i) + "*#\n";
  document += "#Modules# HT 2 1 23 80 3 15\n  #*big.c*#  12000 lines\n#big.c# HT 2 1 23 80 3 15\n";
  document += " #*f6000*#  11000\n";
  for (int i = 1; i <= 6000; ++i) document += "#f" + std::to_string(i) + "# HT 2 1 23 80 3 15\n called\n";
  std::string source;
  for (int i = 1; i <= 12000; ++i) source += "line " + std::to_string(i) + "\n";
  write_file("big.c", source);
  auto site = export_site(document);
  EXPECT_EQ(broken_links(site), std::vector<std::string>{});
  // The table of 6000 rows: three pages, its section named on the first.
  for (const char* page : {"functions.html", "functions~p2.html", "functions~p3.html"})
    ASSERT_EQ(site.count(page), 1u) << page;
  EXPECT_EQ(site.count("functions~p4.html"), 0u);
  EXPECT_NE(site["functions.html"].find("id=\"Functions\""), std::string::npos);
  EXPECT_NE(site["functions~p2.html"].find("<h2>Functions (continued)</h2>"), std::string::npos);
  EXPECT_NE(site["functions~p2.html"].find(
                "<nav>Page 2 of 3 <a href=\"functions.html\" rel=\"prev\">previous</a>"
                "<a href=\"functions~p3.html\" rel=\"next\">next</a></nav>"),
            std::string::npos);
  // The module's 12000 lines on three pages; the function leads to its line
  // on the third.
  EXPECT_NE(site["s-big.c~p3.html"].find("<a id=L12000 href=#L12000></a>line 12000\n"), std::string::npos);
  // The third page starts after 10000 lines, so its counter begins at 10000 and the first line on
  // it shows as 10001.
  EXPECT_NE(site["s-big.c~p3.html"].find("counter-reset:line 10000"), std::string::npos);
  EXPECT_NE(site["m-big.c.html"].find("<a href=\"s-big.c~p3.html#L11000\">big.c, line 11000</a>"),
            std::string::npos);
  // No page is much larger than its share.
  EXPECT_LT(summary.largest_page_bytes, 300000);
}

TEST_F(HtmlSiteTest, StretchesReadApartGiveTheSiteOfOneReading) {
  std::string document = "#DOCUMENTATION# HT 2 1 23 80 3 15\n #*Functions*#\n#Functions# HT 2 1 23 80 3 15\n";
  for (int i = 1; i <= 3000; ++i) document += " #*f" + std::to_string(i) + "*#\n";
  for (int i = 1; i <= 3000; ++i)
    document += "#f" + std::to_string(i) + "# HT 2 1 23 80 3 15\n called\n #*f" + std::to_string(i % 7 + 1) +
                "*#\nBEGIN KEYS\n F5  EditC C Cedit_function\n";
  auto whole = export_site(document);
  set_site_stretch_bytes(4096);  // some sixty stretches
  auto apart = export_site(document);
  // A plain truth test, so that a failure does not print both sites in full.
  EXPECT_TRUE(whole == apart);
  // The first fault in the file is the one said, wherever the stretches end.
  std::string error;
  const std::string early = "#f10# HT 2 1 23 80 3 15\nBEGIN KEYS\n F11 Far C Cfar\n";
  const std::string late = "#f2990# HT 2 1 23 80 3\n";
  // With only the late fault present its own message must appear, which shows that the next case
  // could have reported it.
  write_file("bad.ht", document + late);
  EXPECT_FALSE(write_html_site("bad.ht", "site", &summary, &error));
  EXPECT_EQ(error, "Insufficient arguments 6 in HT 2 1 23 80 3");
  // The early fault goes in a third of the way through and the late one stays at the end.
  // Stretches read apart could meet either first, but the message must be the early one's.
  write_file("bad.ht", document.substr(0, document.size() / 3) + early + document.substr(document.size() / 3) + late);
  EXPECT_FALSE(write_html_site("bad.ht", "site", &summary, &error));
  EXPECT_EQ(error, "Invalid key F11, display Far, what C Cfar");
  // The size is kept outside the fixture and would carry over into later tests. The two failed
  // exports must also have left the site as it was, as the next check shows.
  set_site_stretch_bytes(0);
  EXPECT_EQ(read_site("site"), apart);
}

TEST_F(HtmlSiteTest, FileCardsLeadWithinTheDocumentAndOtherDocumentsStayText) {
  // The card Here names doc.ht, the very name export_site gives the document, so its target lies
  // in this site. Its button links straight to Target, without a stop at the card Here.
  auto site = export_site(
      "#DOCUMENTATION# HT 2 1 23 80 3 15\n #*Here*# #*There*# #*Act*# #*Nowhere*#\n"
      "#Here# FILE doc.ht CARD Target\n"
      "#There# FILE other.ht\n"
      "#Act# DOIT\nMESSAGE hello\n"
      "#Target# HT 2 1 23 80 3 15\n target\n");
  EXPECT_EQ(broken_links(site), std::vector<std::string>{});
  const std::string& index = site["index.html"];
  // Three outcomes in one row: Here and Act become links, while There, which leads to another
  // document, and Nowhere, which has no card, stay plain text.
  EXPECT_NE(index.find("<pre>\n <a href=\"cards.html#Target\">Here</a> There <a href=\"cards.html#Act\">Act</a> "
                       "Nowhere</pre>"),
            std::string::npos);
  const std::string& cards = site["cards.html"];
  EXPECT_NE(cards.find("Shows the card There of other.ht, a document this site does not hold."), std::string::npos);
  EXPECT_NE(cards.find("An action card: the terminal browser carries out its actions."), std::string::npos);
}

TEST_F(HtmlSiteTest, CardFaultsStopTheSiteWithTheEngineMessageAndKeepTheFormerOne) {
  auto former = export_site(kSmallProgram);
  // A faulty document and the exact message it must give.
  struct Case {
    const char* document;
    const char* error;
  };
  // The 6 in the first message counts the word HT together with the five numbers after it; a
  // complete header has seven parts.
  const Case cases[] = {
      {"#A# HT 2 1 23 80 3\n", "Insufficient arguments 6 in HT 2 1 23 80 3"},
      {"#A# HT 2 1 23 80 3 15\nrow\nBEGIN\n", "Incomplete BEGIN line BEGIN"},
      {"#A# HT 2 1 23 80 3 15\nBEGIN THINGS\n", "unknown BEGIN thing in BEGIN THINGS"},
      {"#A# HT 2 1 23 80 3 15\nBEGIN KEYS\n F11 Far C Cfar\n", "Invalid key F11, display Far, what C Cfar"},
      {"#A# HT 2 1 23 80 3 15\nBEGIN KEYS\n F5 Edit nothing\n", "Invalid key definition F5 Edit nothing"},
  };
  for (const Case& c : cases) {
    // The cases share the same assertion lines, so the trace is what tells which document failed.
    SCOPED_TRACE(c.document);
    write_file("bad.ht", c.document);
    std::string error;
    EXPECT_FALSE(write_html_site("bad.ht", "site", &summary, &error));
    EXPECT_EQ(error, c.error);
    // Compared after every case, and over the whole folder, so a changed page and a file left over
    // from the stopped export would both show.
    EXPECT_EQ(read_site("site"), former);
  }
}

TEST_F(HtmlSiteTest, TheStyleSheetTakesTheColourRolesAndCardsTheirOwnColours) {
  // Foreground 14 and background 4 are #ffff55 and #aa0000 in the palette, the two values looked
  // for in the hover rule below.
  colour_table[Active_Button] = ColourRole{14, 4};
  // Only the foreground is out of range, so only it falls back, to #000000; background 2 stays as
  // #00aa00. The header rule below must hold that mixture.
  colour_table[Top_line] = ColourRole{99, 2};  // no palette colour: the role's default
  auto site = export_site("#DOCUMENTATION# HT 2 1 23 80 1 14\n #*Other*#\n#Other# HT 2 1 23 80 -2 -2\n x\n");
  const std::string& css = site["kelpix.css"];
  EXPECT_NE(css.find("pre a:hover,pre a:focus,#kelpix\\~r a:focus,#kelpix\\~r a:hover{color:#ffff55;"
                     "background:#aa0000;"),
            std::string::npos);
  EXPECT_NE(css.find("header{color:#000000;background:#00aa00;}"), std::string::npos);
  // The numbers "1 14" at the end of the header line become b1 and f14.
  EXPECT_NE(site["index.html"].find("<section class=\"card f14 b1\" id=\"DOCUMENTATION\">"), std::string::npos);
  // -2 keeps the colours of the card before it on the page, here the
  // Generated_reports role.
  EXPECT_NE(site["cards.html"].find("<section class=\"card f15 b3\" id=\"Other\">"), std::string::npos);
}

}  // namespace
}  // namespace qx
