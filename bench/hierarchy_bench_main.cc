// Benchmark of the call hierarchy: loads a documentation file as a rerun
// does, finds the function whose tree has the most lines, and times writing
// its hierarchy card into a copy of the file and opening that card in the
// engine (headless), beside opening the largest table card.
//   qx_hierarchy_bench DOCUMENTATION_FILE WORK_COPY
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "documentation/hierarchy.h"
#include "documentation/loader.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/whole_append.h"
#include "hypertext/card_display.h"
#include "hypertext/card_lookup.h"
#include "platform/headless_terminal.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"
#include "screen/window.h"

namespace qx {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool defined(const FunctionRecord* f) { return f->home != nullptr || f->macro_home != nullptr; }

/// A tree has one line for its root and one for every call of every defined
/// record it reaches (each is expanded once), so its size depends only on
/// what the root reaches. That is found for every root at once over the
/// strongly connected components, as bit sets of the components that make
/// calls.
FunctionRecord* root_of_largest_tree(int64_t* lines) {
  std::vector<FunctionRecord*> records;
  std::unordered_map<const FunctionRecord*, int32_t> number;
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next)
      if (defined(f)) {
        number.emplace(f, static_cast<int32_t>(records.size()));
        records.push_back(f);
      }
  const int32_t n = static_cast<int32_t>(records.size());
  std::vector<std::vector<int32_t>> out(n);
  std::vector<int64_t> weight(n, 0);
  for (int32_t i = 0; i < n; ++i)
    for (ListCell<FunctionRecord>* c = records[i]->calls; c != nullptr; c = c->next) {
      ++weight[i];
      auto it = number.find(c->data);
      if (it != number.end()) out[i].push_back(it->second);
    }
  // Tarjan's components without recursion; they come out callees first.
  std::vector<int32_t> index(n, -1), low(n, 0), component(n, -1), stack;
  std::vector<bool> on_stack(n, false);
  std::vector<std::pair<int32_t, size_t>> work;
  int32_t next_index = 0, components = 0;
  for (int32_t s = 0; s < n; ++s) {
    if (index[s] >= 0) continue;
    work.push_back({s, 0});
    while (!work.empty()) {
      auto& [v, edge] = work.back();
      if (edge == 0 && index[v] < 0) {
        index[v] = low[v] = next_index++;
        stack.push_back(v);
        on_stack[v] = true;
      }
      if (edge < out[v].size()) {
        int32_t w = out[v][edge++];
        if (index[w] < 0) {
          work.push_back({w, 0});
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        for (int32_t w = -1; w != v;) {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component[w] = components;
        }
        ++components;
      }
      const int32_t done = v;
      work.pop_back();
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
    }
  }
  std::vector<int64_t> component_weight(components, 0);
  for (int32_t i = 0; i < n; ++i) component_weight[component[i]] += weight[i];
  // Bits only for the components that make calls; the others add nothing.
  std::vector<int32_t> bit(components, -1);
  int32_t bits = 0;
  for (int32_t c = 0; c < components; ++c)
    if (component_weight[c] > 0) bit[c] = bits++;
  const size_t words = (static_cast<size_t>(bits) + 63) / 64;
  std::vector<std::vector<int32_t>> component_out(components);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t w : out[i])
      if (component[w] != component[i]) component_out[component[i]].push_back(component[w]);
  std::vector<std::vector<uint64_t>> reach(components);
  std::vector<int64_t> reach_weight(components, 0);
  std::vector<int32_t> bit_component(bits);
  for (int32_t c = 0; c < components; ++c)
    if (bit[c] >= 0) bit_component[bit[c]] = c;
  int32_t best = -1;
  for (int32_t c = 0; c < components; ++c) {
    std::vector<uint64_t>& r = reach[c];
    r.assign(words, 0);
    if (bit[c] >= 0) r[bit[c] / 64] |= uint64_t{1} << (bit[c] % 64);
    for (int32_t d : component_out[c])
      for (size_t k = 0; k < words; ++k) r[k] |= reach[d][k];
    int64_t total = 0;
    for (size_t k = 0; k < words; ++k)
      for (uint64_t word = r[k]; word != 0; word &= word - 1)
        total += component_weight[bit_component[static_cast<int32_t>(k * 64 + __builtin_ctzll(word))]];
    reach_weight[c] = total;
    if (best < 0 || total > reach_weight[best]) best = c;
  }
  if (best < 0) return nullptr;
  *lines = reach_weight[best] + 1;
  for (int32_t i = 0; i < n; ++i)
    if (component[i] == best) return records[i];
  return nullptr;
}

/// Opens the card as the engine does before browsing it and closes it again.
double open_card_seconds(const char* document, const char* name) {
  const Clock::time_point start = Clock::now();
  std::string remainder;
  FILE* doc = open_card(document, name, &remainder);
  if (doc == nullptr) return -1;
  CardRecord* card = new_card(document, name);
  const bool ready = make_ht_window(card, doc, remainder);
  finish_input_file(doc);
  free_the_card(card);
  return ready ? seconds_since(start) : -1;
}

int run(const char* source, const char* copy) {
  TAVscreen_state = 'T';
  load_default_colours();
  Clock::time_point start = Clock::now();
  // The loader's progress ticks would bury the figures.
  std::fflush(stdout);
  const int kept = dup(1);
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, 1);
  load_stuff(source);
  std::fflush(stdout);
  dup2(kept, 1);
  close(quiet);
  close(kept);
  compute_widths();
  std::printf("loaded %s in %.2f s\n", source, seconds_since(start));

  start = Clock::now();
  int64_t lines = 0;
  FunctionRecord* root = root_of_largest_tree(&lines);
  if (root == nullptr) {
    std::printf("no function makes calls\n");
    return 1;
  }
  std::printf("largest tree: %s (%s), %lld lines, found in %.2f s\n", root->name, filename_of_module(root),
              static_cast<long long>(lines), seconds_since(start));

  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next) f->mark = 0;
  start = Clock::now();
  const std::string card = hierarchy_card_name(root);
  const std::string text = hierarchy_card_text(root);
  int64_t at = 0;
  if (!append_whole(copy, text, &at)) {
    std::printf("cannot write %s\n", copy);
    return 1;
  }
  const double written = seconds_since(start);
  // Every line of the card begins with its line break.
  int64_t written_lines = 0;
  size_t widest = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) end = text.size();
    widest = std::max(widest, end - at - 1);
    ++written_lines;
    at = end;
  }
  std::printf("hierarchy card written in %.3f s: %lld tree lines, %zu bytes, widest line %zu\n", written,
              static_cast<long long>(written_lines - 2), text.size(), widest);

  use_headless_terminal();
  Mopen_screen();
  Mopen_title_and_status("bench");
  documentation_file_name = copy;
  add_filepos_entry(static_cast<int32_t>(at), card.c_str());
  // The largest table card of the document, for comparison.
  std::printf("opening the card: %.3f s (Functions: %.3f s)\n", open_card_seconds(copy, card.c_str()),
              open_card_seconds(copy, "Functions"));
  return 0;
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DOCUMENTATION_FILE WORK_COPY\n", argv[0]);
    return 2;
  }
  return qx::run(argv[1], argv[2]);
}
