// Test helper: window mode over the headless terminal, with keys handed to
// the program one at a time, each when it waits for one, and the screen as
// the user saw it at every wait.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "platform/headless_terminal.h"
#include "platform/key_decoder.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx::testing_support {

/// Thrown when the program waits for a key and the script has none left:
/// the program asked for more than the test expected.
struct ScriptRanOut {};

class ScriptedKeys {
 public:
  ScriptedKeys() {
    load_default_colours();
    reset_message_windows();
    term_ = &use_headless_terminal();
    opened_ = Mopen_screen();
    Mopen_title_and_status("Scripted test");
    // Keys are given only when the program waits, so that a message's
    // discarding of type-ahead does not swallow the rest of the script.
    term_->on_wait([this](HeadlessTerminal& t) {
      screens_.push_back(screen());
      if (look_) look_(t);
      if (keys_.empty()) throw ScriptRanOut{};
      PcKey k = keys_.front();
      keys_.pop_front();
      t.push_key(k.character, k.scan, k.shift);
    });
  }
  ~ScriptedKeys() {
    term_->on_wait(nullptr);
    reset_message_windows();
    TAVscreen_state = 'U';
  }
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  bool opened() const { return opened_; }
  HeadlessTerminal& terminal() { return *term_; }

  ScriptedKeys& key(int character, int scan) {
    keys_.push_back(PcKey{character, scan, false});
    return *this;
  }
  /// Printable characters, one key each, with their US scan codes.
  ScriptedKeys& type(const std::string& text) {
    for (unsigned char c : text) key(c, us_scan_code(c));
    return *this;
  }
  ScriptedKeys& enter() { return key(13, 28); }
  ScriptedKeys& esc() { return key(27, 1); }
  ScriptedKeys& up() { return key(0, 72); }
  ScriptedKeys& down() { return key(0, 80); }
  ScriptedKeys& left() { return key(0, 75); }
  ScriptedKeys& right() { return key(0, 77); }
  ScriptedKeys& del() { return key(0, 83); }
  ScriptedKeys& backspace() { return key(8, 14); }
  ScriptedKeys& f1() { return key(0, 59); }
  ScriptedKeys& ctrl_h() { return key(8, 35); }
  ScriptedKeys& ctrl_p() { return key(16, 25); }

  /// Called at every wait, after the screen was kept.
  void on_each_wait(std::function<void(HeadlessTerminal&)> look) { look_ = std::move(look); }

  size_t keys_left() const { return keys_.size(); }
  /// Forgets the keys the program did not ask for.
  void drop_keys() { keys_.clear(); }
  /// The screen at each wait, rows joined by newlines.
  const std::vector<std::string>& screens() const { return screens_; }
  bool seen(const std::string& text) const {
    for (const std::string& s : screens_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::string screen() const {
    std::string all;
    for (int r = 0; r < term_->rows(); ++r) all += term_->row_text(r) + "\n";
    return all;
  }
  std::string row(int r) const { return term_->row_text(r); }
  /// n cells from (column, row); characters beyond ASCII read as "?".
  std::string cells(int column, int row, int n) const {
    std::string out;
    for (int c = column; c < column + n; ++c) {
      char32_t ch = term_->char_at(c, row);
      out += ch < 128 ? static_cast<char>(ch) : '?';
    }
    return out;
  }
  int attr(int column, int row) const { return term_->attr_at(column, row); }

 private:
  HeadlessTerminal* term_ = nullptr;
  bool opened_ = false;
  std::deque<PcKey> keys_;
  std::vector<std::string> screens_;
  std::function<void(HeadlessTerminal&)> look_;
};

}  // namespace qx::testing_support
