// What the analysis keeps free for the writer's card positions, against
// what the writer then takes for them.
#include "analyser/card_reserve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analyser/testdata/analysis_fixture.h"
#include "documentation/writer.h"
#include "hypertext/card_lookup.h"

namespace qx {
namespace {

class CardReserveTest : public analysis_testing::AnalysisTest {
 protected:
  void TearDown() override {
    free_card_positions();
    AnalysisTest::TearDown();
  }

  /// The bytes the card position list takes once the documentation is written.
  static uint64_t written_positions() {
    FILE* out = open_write_file("kelpixg.ht");
    Mprintf(out, "#DOCUMENTATION# HT 2 1 23 80 3 15");
    Mprintf(out, nullptr);
    write_documentation_file(out, "kelpixg.ht");
    uint64_t bytes = 0;
    for (CardPosition* e = ffilepos; e != nullptr; e = e->next) bytes += sizeof(CardPosition) + std::strlen(e->name) + 1;
    return bytes;
  }
};

TEST_F(CardReserveTest, HoldsTheWrittenPositionsAndLittleMore) {
  // Functions called before their definitions, one never defined, a long
  // name that widens every function's card, macros defined again in a
  // module of a longer name, and a module left out: each kind many times,
  // so that a card counted wrong shows beyond the margin.
  std::string first = "int first(int x)\n{\n  x += outside(x);\n";
  std::string later;
  for (int i = 1; i <= 20; ++i) {
    const std::string n = std::to_string(i);
    first = "#define TWICE_" + n + "(x) ((x) * 2)\n" + first + "  x += later_" + n + "(x);\n";
    later += "#define TWICE_" + n + "(x) ((x) + (x))\nint later_" + n + "(int x)\n{\n  return TWICE_" + n + "(x);\n}\n";
  }
  add_module("a.c", first + "  return x;\n}\n");
  add_module("a_module_of_a_much_longer_name.c",
             later + "static int a_function_whose_name_is_longer_than_the_others(void)\n{\n  return 0;\n}\n");
  add_missing_module("gone.c");
  analyse();
  const uint64_t reserve = card_reserve();
  const uint64_t written = written_positions();
  EXPECT_LE(written, reserve);
  // The difference is the cards that only some documents have.
  EXPECT_LE(reserve - written, 512u) << "reserve " << reserve << ", written " << written;
}

}  // namespace
}  // namespace qx
