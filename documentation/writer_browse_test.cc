// Browsing a documentation file through the engine: the card positions the
// writer records serve every card shown, and a module card's key shows the
// module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "hypertext/testdata/navigation_fixture.h"

namespace qx {
namespace {

using testing_support::NavigationTest;
using testing_support::write_file;

void show_through_engine(const char* document, const char* card) { tavht(document, card); }

TEST_F(NavigationTest, ADocumentationFileIsBrowsedThroughItsCardPositions) {
  std::string bytes = testing_support::read_file(QX_SOURCE_DIR "/hypertext/testdata/card_documentation.ht");
  ASSERT_FALSE(bytes.empty());
  write_file("kelpixg.ht", bytes);
  write_file("main.c", "int main(void) { return 0; }\n");
  documentation_file_name = "kelpixg.ht";
  // The positions as the writer records them: the line break before each
  // head line, the first card at 0.
  FILE* doc = open_read_file("kelpixg.ht");
  for (size_t at = 0; at != std::string::npos; at = bytes.find("\n#", at + 1)) {
    size_t head = at == 0 ? 0 : at + 1;
    std::fseek(doc, static_cast<long>(at), SEEK_SET);
    add_printf_filepos(at == 0 ? nullptr : doc, split_head_line(bytes.substr(head, bytes.find('\n', head) - head))->name.c_str());
  }
  finish_input_file(doc);
  Mreverse(&ffilepos);
  // A head line of main.c's name put in place before that card: found only
  // by a reader that starts at the beginning.
  size_t functions_body = bytes.find('\n', bytes.find("#Functions#")) + 1;
  const std::string fake = "#main.c# HT 2 1 23 80 4 4";
  bytes.replace(functions_body, fake.size(), fake);
  write_file("kelpixg.ht", bytes);
  int32_t positions = list_count(ffilepos);
  static const CFunctionEntry functions[] = {{"Cshow_module", Cshow_module}};
  TAVset_Cfunctions(functions, 1);
  set_card_display(show_through_engine);

  keys().enter().enter().key(0, 63).esc().esc().esc().esc();
  EXPECT_EQ(tavht("kelpixg.ht", "DOCUMENTATION"), 1);
  set_card_display(nullptr);
  ASSERT_EQ(seen_.size(), 7u);
  EXPECT_EQ(seen_[0].top.substr(0, 13), "DOCUMENTATION");
  EXPECT_EQ(seen_[1].top.substr(0, 7), "Modules");
  EXPECT_EQ(seen_[2].top.substr(0, 6), "main.c");
  EXPECT_NE(screens()[2].find("Include Files"), std::string::npos);
  EXPECT_NE(screens()[3].find("int main(void) { return 0; }"), std::string::npos);
  EXPECT_EQ(list_count(ffilepos), positions);
}

}  // namespace
}  // namespace qx
