// Benchmark of finding a text on the Functions card and of jumping to a card
// by name, on a documentation file browsed in the engine over the headless
// terminal. Keys are given as the engine waits for them; each figure is the
// time from the Enter that answers the prompt to the engine's next wait,
// when the new view is on the screen.
//   qx_find_jump_bench DOCUMENTATION_FILE [LIST_TEXT...]
// The card positions are those the writer leaves (the line break before each
// head line, in file order). The search looks for the name on the last row
// of the Functions card and for a text that is nowhere; the jump goes to
// that name (the first jump makes the name index), and to each LIST_TEXT,
// whose matches make a list card.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/card_jump.h"
#include "hypertext/card_lookup.h"
#include "platform/headless_terminal.h"
#include "platform/key_decoder.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {
namespace {

using Clock = std::chrono::steady_clock;

/// Records the cards' positions from the head lines; the last body row of
/// the Functions card goes to *last_row.
int64_t record_positions(const char* document, std::string* last_row) {
  FILE* in = open_read_file(document);
  DocumentLine line;
  int64_t at = 0;
  int64_t cards = 0;
  bool in_functions = false;
  while (read_document_line(in, &line)) {
    if (is_head_line(line.text)) {
      in_functions = false;
      if (auto head = split_head_line(line.text)) {
        // The position is that of the line break before the head line.
        add_filepos_entry(at == 0 ? 0 : static_cast<int32_t>(at - 1), head->name.c_str());
        ++cards;
        in_functions = head->name == "Functions";
      }
    } else if (in_functions && !line.text.empty()) {
      *last_row = line.text;
    }
    at += line.stored_length;
  }
  finish_input_file(in);
  Mreverse(&ffilepos);
  card_positions_changed();
  return cards;
}

/// The keys given to the engine, some of them marked: the time from a marked
/// key to the next wait is kept under its label.
class Driver {
 public:
  void keys(const std::string& text) {
    for (unsigned char c : text) script_.push_back({PcKey{c, us_scan_code(c), false}, ""});
  }
  void key(int character, int scan, const std::string& timed = "") {
    script_.push_back({PcKey{character, scan, false}, timed});
  }
  void enter(const std::string& timed = "") { key(kCharEnter, kScanEnter, timed); }
  void esc() { key(kCharEsc, kScanEsc); }
  /// Times what happens from now to the next wait.
  void begin(const std::string& timed) {
    timing_ = timed;
    start_ = Clock::now();
  }

  void on_wait(HeadlessTerminal& t) {
    if (!timing_.empty()) {
      times_[timing_].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
      order_.push_back(timing_);
      timing_.clear();
    }
    // When the script is done, Esc leaves every card.
    Step step = script_.empty() ? Step{PcKey{kCharEsc, kScanEsc, false}, ""} : script_.front();
    if (!script_.empty()) script_.pop_front();
    timing_ = step.timed;
    t.push_key(step.key.character, step.key.scan, false);
    start_ = Clock::now();
  }

  void print() const {
    std::vector<std::string> seen;
    for (const std::string& label : order_) {
      if (std::find(seen.begin(), seen.end(), label) != seen.end()) continue;
      seen.push_back(label);
      const std::vector<double>& t = times_.at(label);
      std::printf("  %-58s %8.1f ms", label.c_str(), *std::min_element(t.begin(), t.end()));
      if (t.size() > 1) std::printf("  (best of %zu, worst %.1f)", t.size(), *std::max_element(t.begin(), t.end()));
      std::printf("\n");
    }
  }

 private:
  struct Step {
    PcKey key;
    std::string timed;
  };
  std::deque<Step> script_;
  std::string timing_;
  Clock::time_point start_;
  std::map<std::string, std::vector<double>> times_;
  std::vector<std::string> order_;
};

int run(const char* document, const std::vector<std::string>& list_texts) {
  TAVscreen_state = 'T';
  load_default_colours();
  Clock::time_point start = Clock::now();
  std::string last_row;
  int64_t cards = record_positions(document, &last_row);
  documentation_file_name = document;
  set_jump_card_filter(is_item_card);
  std::printf("%s: %lld cards, positions read in %.2f s\n", document, static_cast<long long>(cards),
              std::chrono::duration<double>(Clock::now() - start).count());
  size_t open = last_row.find("#*");
  size_t close = last_row.find("*#", open);
  if (open == std::string::npos || close == std::string::npos) {
    std::printf("no function on the Functions card\n");
    return 1;
  }
  const std::string last_card(trim_back_white(last_row.substr(open + 2, close - open - 2)));
  const std::string name(jump_key_of(last_card));
  std::printf("the Functions card's last function: %s\n", last_card.c_str());

  constexpr int kRuns = 5;
  Driver driver;
  // Finding: the last row's name, found again with "n" (from the top), and
  // a text that is on no row, whose message box is the next wait.
  for (int i = 0; i < kRuns; ++i) {
    driver.keys("/" + name);
    driver.enter("find \"" + name + "\" (the last row)");
    driver.key('n', us_scan_code('n'), "find it again with \"n\" (round the card)");
    driver.keys("/no such text");
    driver.enter("find a text on no row (every row read)");
    driver.enter();  // the message
  }
  // Jumping: the first jump makes the name index.
  driver.keys("j" + name);
  driver.enter("first jump to \"" + name + "\" (the name index made)");
  driver.esc();
  for (int i = 0; i < kRuns; ++i) {
    driver.keys("j" + name);
    driver.enter("jump to \"" + name + "\"");
    driver.esc();
    driver.keys("jno such name");
    driver.enter("jump to a name that matches nothing");
    driver.enter();
    for (const std::string& text : list_texts) {
      driver.keys("j" + text);
      driver.enter("jump to \"" + text + "\" (a list card)");
      driver.esc();
    }
  }

  use_headless_terminal().on_wait([&driver](HeadlessTerminal& t) { driver.on_wait(t); });
  Mopen_screen();
  Mopen_title_and_status("bench");
  std::printf("Enter to the new view:\n");
  driver.begin("open the Functions card");
  tavht(document, "Functions");
  use_headless_terminal().on_wait(nullptr);
  driver.print();
  for (const std::string& text : list_texts) {
    JumpMatches m = find_jump_matches(document, text);
    std::printf("  \"%s\": %lld matches, %lld of them beginning with it, %zu listed\n", text.c_str(),
                static_cast<long long>(m.total), static_cast<long long>(m.leading), m.cards.size());
  }
  return 0;
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DOCUMENTATION_FILE [LIST_TEXT...]\n", argv[0]);
    return 2;
  }
  return qx::run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
