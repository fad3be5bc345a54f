// Test helper for the hypertext engine: a private directory, window mode
// over the headless terminal with scripted keys, and the engine's state
// reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "hypertext/keys_actions.h"
#include "hypertext/navigation.h"
#include "screen/colour_table.h"
#include "screen/testing/scripted_keys.h"

namespace qx::testing_support {

/// Resets what the engine keeps between cards.
inline void reset_engine_state() {
  free_card_positions();
  card_positions_changed();
  forget_other_card_positions();
  free_thread_list();
  ht_nesting_depth = 0;
  ht_action_depth = 0;
  ht_no_attach = false;
  ht_last_colours = CardColours{-2, -2};
  replay_index = -1;
  reenter_name = Mfree_copy(reenter_name);
  documentation_file_name.clear();
  TAVset_Cfunctions(nullptr, 0);
  set_data_edit_hook(nullptr);
  set_report_hook(nullptr);
  TAVmouse_row = TAVmouse_column = -1;
  set_mouse_key_bar(MouseKeyBar{});
}

/// A test in its own directory, in window mode, with keys given one at a
/// time as the engine waits for them.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QXNODELAY", "1", 1);
    // Help and data files are looked for here only.
    setenv("QXKIT", dir_.path().c_str(), 1);
    keys_ = std::make_unique<ScriptedKeys>();
    ASSERT_TRUE(keys_->opened());
    reset_engine_state();
  }
  void TearDown() override {
    reset_engine_state();
    set_heap_budget(0);
    keys_.reset();
    unsetenv("QXKIT");
  }

  ScriptedKeys& keys() { return *keys_; }
  /// Prepares a display card as the engine does before browsing it; the
  /// card stays on the screen until released with free_the_card.
  static CardRecord* prepare_card(const char* document, const char* name) {
    std::string remainder;
    FILE* doc = open_card(document, name, &remainder);
    if (doc == nullptr) return nullptr;
    CardRecord* card = new_card(document, name);
    bool ready = make_ht_window(card, doc, std::string(trim_back_white(remainder)));
    finish_input_file(doc);
    if (!ready) {
      free_the_card(card);
      return nullptr;
    }
    return card;
  }
  std::string row(int r) const { return keys_->row(r); }
  /// The attribute a role's colours make.
  static int attribute_of(int role) { return colour_table[role].foreground + 16 * colour_table[role].background; }
  /// The screens seen at each wait, in order.
  const std::vector<std::string>& screens() const { return keys_->screens(); }
  /// Row r of the screen seen at wait i.
  std::string screen_row(size_t i, int r) const {
    const std::string& all = keys_->screens().at(i);
    size_t start = 0;
    for (int k = 0; k < r; ++k) start = all.find('\n', start) + 1;
    return all.substr(start, all.find('\n', start) - start);
  }

  TempDir dir_;
  std::unique_ptr<ScriptedKeys> keys_;
};

}  // namespace qx::testing_support
