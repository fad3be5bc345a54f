// The colour files qxsetup writes are read by the programs' colour table
// into the preset's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/testing/temp_dir.h"
#include "screen/colour_table.h"
#include "setup/colour_presets.h"

namespace qx {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

// For each monitor kind, writes the preset text to the colour file, extracts the expected number
// pairs from that same text, lets TAVread_colors load the file, and compares the table role by
// role. The pairs are matched by position, so the preset's lines must follow the order of
// colour_file_roles.
TEST(SetupPresetReadBack, EveryPresetReadsBackIntoTheColourTable) {
  TempDir dir;
  for (MonitorKind kind : {MonitorKind::kColour, MonitorKind::kGreyScale, MonitorKind::kMonochrome}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::string text = colour_preset_text(kind);
    write_file("qxcolor.dat", text);
    // The preset's own numbers: the last two on each role line, in file order.
    std::vector<std::pair<int, int>> want;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '*' || line[0] == '&') continue;
      int fg = 0, bg = 0;
      // Searching from the end keeps blanks inside a label harmless. In "Text 7 0" the three
      // positions are 6, 5 and 4, so sscanf starts at " 7 0" and reads 7 and 0.
      size_t last_blank = line.find_last_of(' ');
      size_t before = line.find_last_not_of(' ', last_blank);
      size_t first_number = line.find_last_of(' ', before);
      ASSERT_EQ(std::sscanf(line.c_str() + first_number, "%d %d", &fg, &bg), 2) << line;
      want.emplace_back(fg, bg);
    }
    // Must stop the test on a mismatch, because the loop below indexes want up to
    // kColourRoleCount.
    ASSERT_EQ(want.size(), static_cast<size_t>(kColourRoleCount));
    testing::internal::CaptureStdout();
    TAVread_colors();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(colour_file_missing_flag);
    for (int k = 0; k < kColourRoleCount; ++k) {
      int role = colour_file_roles[k].role;
      EXPECT_EQ(colour_table[role].foreground, want[k].first) << colour_file_roles[k].label;
      EXPECT_EQ(colour_table[role].background, want[k].second) << colour_file_roles[k].label;
    }
  }
  load_default_colours();
}

}  // namespace
}  // namespace qx
