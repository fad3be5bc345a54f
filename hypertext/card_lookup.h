// Finding a card's head line in a document: the card position list and its
// name index, the forward search from a remembered offset, and the lookup
// every display, print and action starts with.
//
// The list ffilepos serves the documentation file of the run, which fills it
// as it writes the cards; while no documentation file has been named it serves every
// document. Cards of other documents found by Mhave_card are remembered in a
// table of their own, so that an offset made for one document is never used
// to seek in another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qx {

/// One card of the documentation file: the offset of the line break before
/// its head line (0 for the first card) and its name as written in the head.
struct CardPosition {
  CardPosition* next = nullptr;
  int32_t offset = 0;
  char* name = nullptr;
};

/// The card position list, in file order once the documentation file has
/// been written.
extern CardPosition* ffilepos;

/// The documentation file of the run, kept for the rest of the run so that
/// the engine can tell its cards from those of other documents.
extern std::string documentation_file_name;

/// Flushes the shared output buffer into the stream and puts an entry for
/// the card at the front of ffilepos: the stream's position, 0 without one.
void add_printf_filepos(FILE* stream, const char* card_name);
/// Puts an entry for the card at the front of ffilepos.
void add_filepos_entry(int32_t offset, std::string_view card_name);
/// Releases every entry of ffilepos.
void free_card_positions();

/// Positions the open document at the offset ffilepos holds for the card
/// (trailing white space of the name removed): 1, or 0 with the position
/// unchanged when the list has no entry of that name.
int position_file(FILE* document, const char* card_name);

/// Reads forward from the document's position for the head line that begins
/// with the search text ("#" + name + "#"; trailing white space removed).
/// Returns the number of lines read, that line included, and the rest of the
/// head line after the search text in *remainder; 0 with the user message
/// "cannot find card %s on file %s" at the end of the document. The whole-file
/// card reads nothing: remainder " HT 2 1 23 80 -2 -2", result 1.
int32_t TAVfind_card(const char* document_name, FILE* document, const char* search_text, std::string* remainder);

/// Remembers the card's offset in ffilepos: the entry of that name gets the
/// offset, or a new entry goes to the front of the list.
void add_read_filepos(int32_t offset, const char* card_name);

/// The byte offset of the card's head line, or -1 when the document does not
/// hold it (no message, nothing remembered). Reading starts at the offset
/// remembered for the card, else at the one for the hint card (the card the
/// caller knows lies before it), else at the beginning; a card found is
/// remembered.
int32_t Mhave_card(const char* document_name, const char* card_name, const char* hint_name);

/// The lookup a card is shown or carried out with: the document made to exist
/// (one unarchive attempt, else the serious message "HT error - Unable to open
/// %s"), opened, positioned from what is remembered, and searched. Returns the
/// open document just after the head line, with *remainder holding the rest
/// of the head line without leading white space; nullptr (document closed)
/// when the card cannot be had.
FILE* open_card(const char* document_name, const char* card_name, std::string* remainder);

/// Tells the index that ffilepos was replaced or reordered behind its back
/// (released, rebuilt, reversed). Entries put at the front of the list are
/// noticed without it.
void card_positions_changed();

/// Builds the name index of ffilepos now, so that the first card looked up
/// does not wait for it. It only reads the list, and may run on a helper
/// thread while nothing changes the list or looks a card up.
void index_card_positions();

/// A number that changes whenever ffilepos gains, loses or reorders
/// entries, for indexes kept beside the list.
uint64_t card_positions_generation();

/// Forgets the offsets remembered for documents other than the one ffilepos
/// serves.
void forget_other_card_positions();
/// Forgets the offsets remembered for one such document (a scratch document
/// that is gone).
void forget_card_positions_of(const char* document);

}  // namespace qx
