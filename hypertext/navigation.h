// Browsing a display card: the navigation loop with its moves, buttons,
// mouse clicks, help, print and card keys; the thread list of cards from the
// first one shown to the current one; the replay queue through which the
// line editor has cards re-opened; and the following of file cards.
#pragma once

#include <cstdint>

#include "hypertext/card_display.h"

namespace qx {

/// One card reached: the document and card as given.
struct ThreadEntry {
  ThreadEntry* next = nullptr;
  char* document = nullptr;  // owned
  char* card = nullptr;      // owned
};

/// The thread list, newest entry first (the last card reached is its head).
extern ThreadEntry* ht_thread_list;
/// Action cards being carried out.
extern int16_t ht_action_depth;
/// Set by a file card for the card it leads to: that card is not added to
/// the thread list. Cleared by the next card looked up.
extern bool ht_no_attach;

void attach_thread(const CardRecord* card);
/// Removes the entry of the card reached last.
void remove_thread();
int32_t thread_length();
/// Releases the whole thread list (end of a run, tests).
void free_thread_list();

/// The replay queue: the actions in slots replay_index down to 0 are taken
/// before any key is read, 1 going back (Esc) and 2 following (Enter).
/// replay_index is -1 when the queue is empty. The line editor fills slots 3
/// and 2 with 1, slots 1 and 0 with 2, and sets the index to 3.
inline constexpr int kReplaySlots = 4;
extern int16_t replay_slots[kReplaySlots];
extern int16_t replay_index;
/// The card the replay re-opens (owned, made with Mcopyof), or nullptr.
extern char* reenter_name;

/// The loop of a display card whose windows and key bar are ready. In
/// picking mode returns the name of the button chosen with Enter (made with
/// Mcopyof), or nullptr; in browsing mode nullptr.
char* listen_ht_window(CardRecord* card, int picking);

/// The kinds of move that choose the current button.
enum class ButtonMove { kFirstVisible, kLastVisible, kPrevious, kNext };

/// Chooses the current button after a move: the old one is shown inactive,
/// the new one (or none) active. Works on the card's buttons in reading
/// order; the result is the new current button.
CardButton* adjust_current(CardRecord* card, CardButton* old, ButtonMove move);

/// Follows a file card whose head line remainder is given: its document is
/// looked for (beside the file card's own document when that is a full
/// path), and the card it names, or the card of its own name, is shown.
/// Non-zero when that card was found and shown; nothing chosen there is
/// returned to a picking caller.
int change_file(CardRecord* file_card, const char* remainder, int picking);
/// How many file cards may lead on one to another before a card is shown.
inline constexpr int kLongestFileCardChain = 32;
inline constexpr const char kFileCardChainTooLong[] =
    "File card %s in %s leads on through more than %d file cards; not followed";
/// The file cards being followed now, none of them shown yet; a display
/// card sets it to 0 while it is on the screen.
extern int file_card_chain;

}  // namespace qx
