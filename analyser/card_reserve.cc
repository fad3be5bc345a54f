// The count of the cards the documentation will have, and the memory their
// positions will take.
#include "analyser/card_reserve.h"

#include <algorithm>
#include <cstring>

#include "analyser/program_model.h"
#include "foundation/memory.h"
#include "hypertext/card_lookup.h"

namespace qx {

namespace {

/// One card position: its record and the name copy's terminating zero.
constexpr uint64_t kPerCard = sizeof(CardPosition) + 1;
/// The cards that are not a module's, function's or macro's: the first
/// card, the tables, the undefined and uncalled functions, the place finder.
constexpr uint64_t kFixedCards = 8 * (kPerCard + 24);

struct CardCount {
  uint64_t module_cards = 0;  // positions of the module cards, names included
  uint64_t module_width = 0;
  uint64_t function_width = 0;
  uint64_t functions = 0;
  uint64_t defined = 0;
  /// The names of the functions without a home: their card names are the
  /// names alone, the padding being trailing blanks.
  uint64_t undefined_names = 0;
  uint64_t macros = 0;
  uint64_t macro_width = 0;
  uint64_t macro_file_width = 0;
};

CardCount count;

}  // namespace

void begin_card_reserve() {
  count = CardCount{};
  for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
    const uint64_t length = m->name != nullptr ? std::strlen(m->name) : 0;
    count.module_cards += kPerCard + length;
    count.module_width = std::max(count.module_width, length);
  }
}

void note_function_card(size_t name_length, bool defined) {
  ++count.functions;
  count.function_width = std::max<uint64_t>(count.function_width, name_length);
  if (defined)
    ++count.defined;
  else
    count.undefined_names += name_length;
}

void note_function_defined(size_t name_length) {
  ++count.defined;
  count.undefined_names -= std::min<uint64_t>(count.undefined_names, name_length);
}

void note_macro_card(size_t name_length, size_t file_length, bool is_new) {
  if (is_new) ++count.macros;
  count.macro_width = std::max<uint64_t>(count.macro_width, name_length);
  count.macro_file_width = std::max<uint64_t>(count.macro_file_width, file_length);
}

uint64_t card_reserve() {
  // A defined function's or macro's card is named "name(file)", each part
  // padded to the longest of its kind.
  const uint64_t function_card = kPerCard + count.function_width + count.module_width + 2;
  const uint64_t macro_card = kPerCard + count.macro_width + count.macro_file_width + 2;
  const uint64_t undefined = count.functions - std::min(count.functions, count.defined);
  return kFixedCards + count.module_cards + count.defined * function_card + undefined * kPerCard +
         count.undefined_names + count.macros * macro_card;
}

uint32_t free_heap_before_writing() {
  const uint64_t free = free_heap();
  const uint64_t reserve = card_reserve();
  return free > reserve ? static_cast<uint32_t>(free - reserve) : 0;
}

}  // namespace qx
