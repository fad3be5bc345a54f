// The documentation file writer: turns the program model into the cards of
// the documentation file, records where each card stands, and names every
// function and macro by its qualified name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "analyser/program_model.h"
#include "hypertext/card_lookup.h"

namespace qx {

/// The widths qualified names are padded to. Computed before the cards are
/// written and kept, so that the names stay the same for the rest of the run.
struct DocumentWidths {
  int32_t module_name = 0;
  int32_t function_name = 0;
  int32_t macro_name = 0;
  int32_t macro_module = 0;
};
extern DocumentWidths document_widths;

/// The longest qualified name, table line or heading the writer accepts: a
/// path of the platform's own limit and 299 characters for name and type.
extern const int32_t kLongestDocumentText;

/// Sets document_widths from the model.
void compute_widths();

/// The record's qualified name as buttons carry it (trailing blanks kept).
const std::string& qualified_name(const FunctionRecord* f);
/// The qualified name less its trailing blanks: the name of the record's card.
std::string card_name_of(const FunctionRecord* f);
/// The function or macro a card name or button text names, or none (with a
/// serious message).
FunctionRecord* function_with_fullname(const char* text);
/// Why a button text named no record.
enum class FullnameFault { kNone, kScanProblem, kNotFound };
/// function_with_fullname without its messages, for helper threads while
/// the model does not change. When several functions share the name and
/// the module, the one whose atline is line (a caller's line as its button
/// shows it) is taken, or the first where no line is given (line < 0) or
/// none is at it. A function is looked for before a macro of the same name
/// and module, unless macro_first (a call marked as a macro's).
FunctionRecord* find_with_fullname(const char* text, int32_t line, bool macro_first, FullnameFault* fault);
/// The serious message function_with_fullname gives for the fault.
void report_fullname_fault(const char* text, FullnameFault fault);

/// Whether the record has a comment: its text, or, once the text has been
/// released, the mark kept in had_comment.
bool has_comments(const FunctionRecord* f);

/// Releases type, parms and comments (the memory-shortage text is never
/// released); had_comment keeps whether there was a comment.
void release_function_memory(FunctionRecord* f);
/// Checks every reference of the model and of ffilepos against the block
/// rule of memory accounting; returns how many failed (each is reported).
int check_model_references();

/// Writes the rest of the documentation file (the head of its first card is
/// already written), closes it and leaves ffilepos in file order.
void prepare_and_show_HT(FILE* documentation, const char* name);
/// The entry point the run flow binds: prepare_and_show_HT.
void write_documentation_file(FILE* documentation, const char* name);

/// Shows a document's card; the hypertext engine installs its card display
/// here (called with the document and "WHOLEFILE" for a whole file).
using CardDisplay = void (*)(const char* document, const char* card);
void set_card_display(CardDisplay display);

/// F5 on a module card: shows the module named by the card as a whole file.
void Cshow_module(const char* card_name);

/// True for the card of a function, macro or module; false for the
/// documentation file's summary and tables, its end mark and the hierarchy
/// cards.
bool is_item_card(std::string_view card_name);

}  // namespace qx
