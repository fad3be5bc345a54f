// Test fixture for browsing: the engine fixture, and what the user saw at
// each wait for a key.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/strings.h"
#include "hypertext/testdata/engine_fixture.h"
#include "screen/colour_table.h"

namespace qx::testing_support {

/// What the user saw at one wait: the first row of the card's window, the
/// button shown active, and the key bar.
struct Seen {
  std::string top;
  std::string active;
  std::string bar;
};

class NavigationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    keys().on_each_wait([this](HeadlessTerminal& t) {
      if (before_wait_) before_wait_(seen_.size());
      Seen s;
      s.top = std::string(trim_back_white(t.row_text(1)));
      int active = attribute_of(Active_Button);
      for (int r = 1; r < 24 && s.active.empty(); ++r)
        for (int c = 0; c < 80; ++c) {
          if (t.attr_at(c, r) != active) {
            if (!s.active.empty()) break;
            continue;
          }
          s.active += static_cast<char>(t.char_at(c, r));
        }
      s.bar = std::string(trim_back_white(t.row_text(24).substr(0, 76)));
      seen_.push_back(s);
    });
  }
  /// The top rows and active buttons seen, one pair per wait.
  std::vector<std::pair<std::string, std::string>> views() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Seen& s : seen_) out.emplace_back(s.top.substr(0, 4), s.active);
    return out;
  }
  std::vector<Seen> seen_;
  std::function<void(size_t wait)> before_wait_;
};

}  // namespace qx::testing_support
