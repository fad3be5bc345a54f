// The navigation loop of a display card, the thread list, the replay queue
// and the following of file cards.
#include "hypertext/navigation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/pc_keys.h"
#include "foundation/strings.h"
#include "hypertext/card_format.h"
#include "hypertext/card_jump.h"
#include "hypertext/keys_actions.h"
#include "hypertext/printing.h"
#include "hypertext/prompts.h"
#include "screen/window.h"

namespace qx {

ThreadEntry* ht_thread_list = nullptr;
int16_t ht_action_depth = 0;
bool ht_no_attach = false;

int16_t replay_slots[kReplaySlots] = {0, 0, 0, 0};
int16_t replay_index = -1;
char* reenter_name = nullptr;

namespace {

constexpr const char* kHelpFile = "qxkit.hlp";

// The key a click off the key bar becomes, turned into a click on a button.
constexpr int kClick = kCharCtrlZ, kClickScan = kScanCtrlZ;
constexpr int kSideways = 8;
/// Searching the card on the screen: "/" asks for a text, "n" finds it again.
constexpr int kSearchKey = '/';
constexpr int kSearchAgainKey = 'n';
constexpr const char* kSearchQuestion = "Find on this card";
constexpr const char* kSearchPrompt = "Text:";
constexpr const char* kSearchNotFound = "\"%s\" is not on this card";
constexpr const char* kSearchWrapped = "Search went on from the top of the card";
std::string last_search;  // the text "n" looks for

int32_t last_visible_row(const CardRecord* card) {
  return card->view_row + std::max<int32_t>(card->window_rows, 1) - 1;
}

bool is_visible(const CardRecord* card, const CardButton* button) {
  return button != nullptr && button->row >= card->view_row && button->row <= last_visible_row(card);
}

/// The visible buttons are a run of the reading order, since it goes by row:
/// [*first, *end).
void visible_range(const CardRecord* card, size_t* first, size_t* end) {
  const auto& order = card->reading_order;
  auto lo = std::lower_bound(order.begin(), order.end(), card->view_row,
                             [](const CardButton* b, int32_t row) { return b->row < row; });
  auto hi = std::upper_bound(lo, order.end(), last_visible_row(card),
                             [](int32_t row, const CardButton* b) { return row < b->row; });
  *first = static_cast<size_t>(lo - order.begin());
  *end = static_cast<size_t>(hi - order.begin());
}

size_t order_of(const CardRecord* card, const CardButton* button) {
  // Buttons of one row are few; the row is found by halving.
  const auto& order = card->reading_order;
  auto it = std::lower_bound(order.begin(), order.end(), button->row,
                             [](const CardButton* b, int32_t row) { return b->row < row; });
  for (; it != order.end() && (*it)->row == button->row; ++it)
    if (*it == button) return static_cast<size_t>(it - order.begin());
  return order.size();
}

void put_in_reading_order(CardRecord* card) {
  Mreverse(&card->buttons);
  card->reading_order.clear();
  for (CardButton* b = card->buttons; b != nullptr; b = b->next) card->reading_order.push_back(b);
}

/// Moves the view to the row (the window layer keeps it within the card).
void view_to_row(CardRecord* card, int32_t row) {
  int top = window_scroll(card->window, row - card->view_row, -1, -1);
  if (top >= 0) card->view_row = top;
}

void view_to(CardRecord* card, int32_t column, int32_t row) {
  vwindow_attach(card->window, card->vwindow, column, row);
  // The layer clamps the view; scrolling by nothing reads the row back.
  card->view_column = std::max(0, window_scroll_columns(card->window, 0));
  card->view_row = std::max(0, window_scroll(card->window, 0, -1, -1));
}

bool rows_below(const CardRecord* card) {
  return int64_t{card->view_row} + card->window_rows < card->virtual_rows;
}

int32_t page_rows(const CardRecord* card) { return std::max<int32_t>(card->window_rows - 1, 1); }

void make_current(CardRecord* card, CardButton** current, CardButton* chosen) {
  if (chosen == *current) {
    show_button(card, chosen, true);
    return;
  }
  if (*current != nullptr) show_button(card, *current, false);
  *current = chosen;
  show_button(card, chosen, true);
}

/// Finds the next row after the current button (or the view's top row) that
/// holds the text, going on from the top after the last row; moves the view
/// to it and makes the row's first button current. The title row is not
/// searched.
void search_card(CardRecord* card, CardButton** current, const std::string& text) {
  if (text.empty()) return;
  int32_t rows = card->virtual_rows;
  int32_t from = *current != nullptr && is_visible(card, *current) ? (*current)->row : card->view_row;
  std::string row_text;
  int32_t found = -1;
  bool wrapped = false;
  for (int32_t step = 1; step < rows; ++step) {
    int32_t row = from + step;
    if (row >= rows) {
      row = row - rows + 1;
      wrapped = true;
    }
    if (!vwindow_row_text(card->vwindow, row, &row_text)) continue;
    if (row_text.find(text) != std::string::npos) {
      found = row;
      break;
    }
  }
  if (found < 0) {
    Muser(kSearchNotFound, text.c_str());
    return;
  }
  // The row found stands one row below the top of the window, when it can.
  if (found < card->view_row || found > last_visible_row(card)) view_to_row(card, std::max(0, found - 1));
  const auto& order = card->reading_order;
  auto it = std::lower_bound(order.begin(), order.end(), found,
                             [](const CardButton* b, int32_t row) { return b->row < row; });
  if (it != order.end() && (*it)->row == found) {
    make_current(card, current, *it);
  } else if (*current != nullptr) {
    show_button(card, *current, false);
    *current = nullptr;
  }
  draw_card_key_bar(card);
  if (wrapped || found <= from) Mdisplay_progress("%s", kSearchWrapped);
}

/// A click on the card: the button under the clicked cell becomes current.
/// False when the click was on the key bar, outside the window or beside
/// every button.
bool click_on_button(CardRecord* card, CardButton** current) {
  int row = TAVmouse_row;
  int column = TAVmouse_column;
  if (row == kKeyBarRow) return false;
  if (row < card->screen_row || row >= card->screen_row + card->window_rows || column < card->screen_column ||
      column >= card->screen_column + card->window_columns)
    return false;
  int32_t virtual_row = row - card->screen_row + card->view_row;
  int32_t virtual_column = column - card->screen_column + card->view_column;
  const auto& order = card->reading_order;
  auto it = std::lower_bound(order.begin(), order.end(), virtual_row,
                             [](const CardButton* b, int32_t r) { return b->row < r; });
  for (; it != order.end() && (*it)->row == virtual_row; ++it) {
    CardButton* b = *it;
    if (virtual_column >= b->column && virtual_column <= b->column + b->cells) {
      make_current(card, current, b);
      return true;
    }
  }
  return false;
}

void show_help(CardRecord* card, int picking) {
  std::string path;
  Mlook_for_path_to(kHelpFile, &path, program_directory().c_str());
  if (path.empty())
    Muser("Help file qxkit.hlp is missing");
  else
    tavht(path.c_str(), picking ? "Pick Help" : "HT Help");
  draw_card_key_bar(card);
}

bool has_key_bar_entry(const CardRecord* card, const char* key_name) {
  for (const KeyBarEntry* e = card->key_bar; e != nullptr; e = e->next)
    if (std::strcmp(e->key_name, key_name) == 0) return true;
  return false;
}

/// The next key: from the replay queue while it holds actions, else from
/// the keyboard. False when a replay slot held nothing to do.
bool next_key(CardRecord* card, CardButton** current, int* character, int* scan, bool* shift) {
  *shift = false;
  if (replay_index >= 0) {
    int16_t index = replay_index;
    int16_t action = index < kReplaySlots ? replay_slots[index] : 0;
    --replay_index;
    if (action == 1) {
      if (index == 3) {
        reenter_name = Mfree_copy(reenter_name);
        if (ht_thread_list != nullptr) reenter_name = Mcopyof(ht_thread_list->card);
      }
      *character = kCharEsc;
      *scan = kScanEsc;
      return true;
    }
    if (action == 2) {
      if (index == 0 && reenter_name != nullptr) {
        size_t n = std::strlen(reenter_name);
        for (CardButton* b : card->reading_order) {
          if (std::strncmp(b->name, reenter_name, n) == 0) {
            make_current(card, current, b);
            reenter_name = Mfree_copy(reenter_name);
            break;
          }
        }
      }
      *character = kCharEnter;
      *scan = kScanEnter;
      return true;
    }
    return false;  // only 1 and 2 are written; anything else is passed over
  }
  // Keys typed ahead are dropped: the user answers what is on the screen.
  message_console().flush_keys();
  *character = Mgetkey(scan);
  *shift = key_shift_state(0x03) != 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Thread list

void attach_thread(const CardRecord* card) {
  ThreadEntry* entry = make_record<ThreadEntry>();
  entry->document = Mcopyof(card->document);
  entry->card = Mcopyof(card->card);
  ht_thread_list = Mcons(entry, ht_thread_list);
}

void remove_thread() {
  ThreadEntry* entry = ht_thread_list;
  if (entry == nullptr) return;
  ht_thread_list = entry->next;
  Mfree_copy(entry->document);
  Mfree_copy(entry->card);
  free_record(entry);
}

int32_t thread_length() { return list_count(ht_thread_list); }

void free_thread_list() {
  while (ht_thread_list != nullptr) remove_thread();
}

// ---------------------------------------------------------------------------
// Choosing the current button

CardButton* adjust_current(CardRecord* card, CardButton* old, ButtonMove move) {
  if (old != nullptr) show_button(card, old, false);
  const auto& order = card->reading_order;
  if (order.empty()) return nullptr;
  size_t first = 0;
  size_t end = 0;
  visible_range(card, &first, &end);
  CardButton* chosen = nullptr;
  if (move == ButtonMove::kLastVisible || (move == ButtonMove::kPrevious && old == nullptr)) {
    if (end > first) chosen = order[end - 1];
  } else if (move == ButtonMove::kFirstVisible || (move == ButtonMove::kNext && old == nullptr)) {
    if (end > first) chosen = order[first];
  } else {
    size_t at = order_of(card, old);
    if (at < order.size()) {
      if (move == ButtonMove::kPrevious) {
        // The nearest visible one before the old button.
        if (at > 0) {
          size_t candidate = std::min(at - 1, end == 0 ? 0 : end - 1);
          if (end > first && candidate >= first && candidate < end) chosen = order[candidate];
        }
      } else {
        size_t candidate = std::max(at + 1, first);
        if (candidate < end) chosen = order[candidate];
      }
    }
  }
  if (chosen == nullptr && is_visible(card, old)) chosen = old;
  if (chosen != nullptr) show_button(card, chosen, true);
  return chosen;
}

// ---------------------------------------------------------------------------
// The loop

char* listen_ht_window(CardRecord* card, int picking) {
  cursor_off();
  draw_card_key_bar(card);
  put_in_reading_order(card);
  // The first button is current only when the user can see it; otherwise
  // the first move chooses among those in view.
  CardButton* current = nullptr;
  if (!card->reading_order.empty() && is_visible(card, card->reading_order.front())) {
    current = card->reading_order.front();
    show_button(card, current, true);
  }

  for (;;) {
    int character = 0;
    int scan = 0;
    bool shift = false;
    if (!next_key(card, &current, &character, &scan, &shift)) continue;

    if (character == kClick && scan == kClickScan) {
      if (!click_on_button(card, &current)) continue;
      character = kCharEnter;
      scan = kScanEnter;
    }
    if (character == kCharEnter && (scan == kScanEnter || scan == kScanKeypadEnter)) {
      if (picking) {
        if (current != nullptr) return Mcopyof(current->name);
        // Nothing to choose: the card is left as with Esc.
        if (ht_action_depth == 0) remove_thread();
        return nullptr;
      }
      if (current != nullptr) {
        std::string name = current->name;
        write_title_row(card, false);
        tavht(document_of_buttons(card), name.c_str());
        write_title_row(card, true);
        draw_card_key_bar(card);
      }
      continue;
    }
    if (character == kCharEsc && scan == kScanEsc) {
      if (ht_action_depth == 0) remove_thread();
      return nullptr;
    }

    if (scan == kScanPgUp) {
      if (card->view_row > 0) {
        view_to_row(card, std::max(0, card->view_row - page_rows(card)));
        draw_card_key_bar(card);
      }
      current = adjust_current(card, current, ButtonMove::kPrevious);
    } else if (scan == kScanPgDn) {
      if (rows_below(card)) {
        int32_t bottom = card->virtual_rows - card->window_rows;
        view_to_row(card, std::min(card->view_row + page_rows(card), bottom));
        draw_card_key_bar(card);
      }
      current = adjust_current(card, current, ButtonMove::kNext);
    } else if (scan == kScanCtrlPgUp && character == 0) {
      if (card->view_row > 0) {
        view_to(card, 0, 0);
        draw_card_key_bar(card);
      }
      current = adjust_current(card, current, ButtonMove::kFirstVisible);
    } else if (scan == kScanCtrlPgDn && character == 0) {
      if (rows_below(card)) {
        view_to(card, 0, card->virtual_rows - card->window_rows);
        draw_card_key_bar(card);
      }
      current = adjust_current(card, current, ButtonMove::kLastVisible);
    } else if (scan == kScanUp && (character == '8' || shift)) {
      if (card->view_row > 0) {
        view_to_row(card, card->view_row - 1);
        draw_card_key_bar(card);
      }
      current = adjust_current(card, current, ButtonMove::kPrevious);
    } else if (scan == kScanDown && (character == '2' || shift)) {
      // The layer keeps the view within the card, at row 0 for a card
      // shorter than its window.
      view_to_row(card, card->view_row + 1);
      draw_card_key_bar(card);
      current = adjust_current(card, current, ButtonMove::kNext);
    } else if (scan == kScanCtrlLeft) {
      card->view_column = std::max(0, window_scroll_columns(card->window, -kSideways));
    } else if (scan == kScanCtrlRight) {
      card->view_column = std::max(0, window_scroll_columns(card->window, kSideways));
    } else if (character == kSearchKey) {
      std::string text;
      get_anything(kSearchQuestion, kSearchPrompt, 40, "", &text, nullptr);
      draw_card_key_bar(card);
      if (!text.empty()) {
        last_search = text;
        search_card(card, &current, last_search);
      }
    } else if (character == kSearchAgainKey && !last_search.empty()) {
      search_card(card, &current, last_search);
    } else if (character == kJumpKeyName[0] && !picking) {
      jump_to_card(card);
      draw_card_key_bar(card);
    } else if (character != 0) {
      // Any other key with a character is not the card's.
    } else if (scan == kScanUp || scan == kScanLeft) {
      current = adjust_current(card, current, ButtonMove::kPrevious);
    } else if (scan == kScanDown || scan == kScanRight) {
      current = adjust_current(card, current, ButtonMove::kNext);
    } else if (scan == kScanF1 && has_key_bar_entry(card, "F1")) {
      show_help(card, picking);
    } else if (scan == kScanF2) {
      print_the_card(card);
      draw_card_key_bar(card);
    } else {
      for (const KeyDefinition* key = card->keys; key != nullptr; key = key->next) {
        if (key->scan_code != (scan & 0xFF)) continue;
        std::string name = card->card;
        do_function_for_key(key, name.c_str());
        draw_card_key_bar(card);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// File cards

int file_card_chain = 0;

int change_file(CardRecord* file_card, const char* remainder, int picking) {
  // File cards that lead on to file cards (one to itself, two to each
  // other) would be followed for ever: the chain is cut with a message.
  if (file_card_chain >= kLongestFileCardChain) {
    Muser(kFileCardChainTooLong, file_card->card, file_card->document, kLongestFileCardChain);
    return 0;
  }
  struct InChain {
    InChain() { ++file_card_chain; }
    ~InChain() { --file_card_chain; }
  } in_chain;
  FileCardTarget target = parse_file_card(remainder != nullptr ? remainder : "", file_card->card);
  std::string extra;
  if (Mis_full_path(file_card->document)) {
    const char* slash = std::strrchr(file_card->document, '/');
    extra.assign(file_card->document, static_cast<size_t>(slash - file_card->document) + 1);
  }
  std::string found;
  Mlook_for_path_to(target.document.c_str(), &found, extra.empty() ? nullptr : extra.c_str());
  if (found.empty()) {
    Muser("Unable to find file %s (not even from environment)", target.document.c_str());
    return 0;
  }
  ht_no_attach = true;
  if (target.named_card) {
    char* chosen = nullptr;
    int shown = TAVshow_ht(new_card(found.c_str(), target.card.c_str()), picking, &chosen);
    // What the other document offers is not the caller's to pick.
    Mfree_copy(chosen);
    return shown;
  }
  return tavht(found.c_str(), file_card->card);
}

}  // namespace qx
