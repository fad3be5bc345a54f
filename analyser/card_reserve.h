// What the documentation file's writer will take from the budget for the
// model analysed so far: one card position (the entry and a copy of the
// card's name, padded as the documentation writes it) for every module,
// function and macro. The analysis and the comment pass keep that much free,
// so that a run whose analysis finished also writes its documentation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

/// Begins the count for an analysis: the cards of module_list's modules and
/// the fixed cards; no function or macro yet.
void begin_card_reserve();
/// A new function record; defined when it has a home module.
void note_function_card(size_t name_length, bool defined);
/// A function record made earlier without a home has got one.
void note_function_defined(size_t name_length);
/// A macro defined in the file; is_new for a new macro record (a macro
/// defined again may name another file).
void note_macro_card(size_t name_length, size_t file_length, bool is_new);

/// The bytes the writer's card positions will take for the model so far.
uint64_t card_reserve();
/// The free heap less card_reserve(): what the analysis and the comment
/// pass may still take.
uint32_t free_heap_before_writing();

}  // namespace qx
