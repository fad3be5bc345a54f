// Showing cards: the lookup and dispatch by kind, the windows of a display
// card with its title row, rows and buttons, the segment choice for cards
// too large to hold, and the release of a card.
#include "hypertext/card_display.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/files.h"
#include "foundation/lists.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "hypertext/card_lookup.h"
#include "hypertext/navigation.h"
#include "hypertext/panels.h"
#include "platform/text_encoding.h"
#include "screen/colour_table.h"

namespace qx {

int16_t ht_nesting_depth = 0;
CardColours ht_last_colours{-2, -2};

namespace {

constexpr int kTitleMarksColumn = 50;
constexpr int kMostTitleMarks = 20;
constexpr int kMostSegments = 21;

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

int32_t cells_of(const std::string& text) {
  size_t n = decode_text(text.c_str()).size();
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

/// Places one body line at a virtual row: plain text in the card's colours,
/// buttons in those of Inactive_buttons, each recorded at the front of the
/// card's button list.
void add_the_row(CardRecord* card, int32_t virtual_row, const std::string& line) {
  BodyRow row = parse_body_row(line, card->whole_file);
  const ColourRole& inactive = colour_table[Inactive_buttons];
  for (const RowPiece& piece : row.pieces) {
    if (!piece.button) {
      // A text reaching past the card's width is cut there by the layer.
      vwindow_write_text(card->vwindow, piece.column, virtual_row, card->foreground, card->background,
                         piece.text.c_str());
      continue;
    }
    vwindow_write_text(card->vwindow, piece.column, virtual_row, inactive.foreground, inactive.background,
                       piece.text.c_str());
    // No card name comes near one block: such a button is shown, and leads nowhere.
    if (piece.text.size() >= static_cast<size_t>(kMaxBlock)) {
      Muser("Button too long (%zu characters) on card %.60s, row %d: %.40s...", piece.text.size(),
            text_or_empty(card->card), static_cast<int>(virtual_row), piece.text.c_str());
      continue;
    }
    CardButton* button = make_record<CardButton>();
    button->name = Mcopyof(piece.text.c_str());
    button->row = virtual_row;
    button->column = piece.column;
    button->cells = cells_of(piece.text);
    card->buttons = Mcons(button, card->buttons);
  }
}

/// Reads the body from the document's position and places the rows from
/// first row to last row. Comment lines take no row. The definition block is
/// read also when the rows shown end before it, so that a segment of a card
/// keeps the card's keys; a whole file has no block and ends at the last row.
void place_body(CardRecord* card, FILE* document) {
  int32_t rows = 0;
  DocumentLine line;
  while (read_document_line(document, &line)) {
    BodyLineKind kind = classify_body_line(line.text, card->whole_file);
    if (kind == BodyLineKind::kNextCard) break;
    if (kind == BodyLineKind::kComment) continue;
    if (kind == BodyLineKind::kBegin) {
      cope_with_begin(document, card, line.text.c_str());
      break;
    }
    if (rows == INT32_MAX) break;
    ++rows;
    if (rows > card->last_row) {
      if (card->whole_file) break;
      continue;
    }
    if (rows >= card->first_row) add_the_row(card, rows - card->first_row + 1, line.text);
  }
}

void release_card_record(CardRecord* card) {
  Mfree_copy(card->button_document);
  Mfree_copy(card->document);
  Mfree_copy(card->card);
  free_record(card);
}

}  // namespace

CardRecord* new_card(const char* document, const char* card) {
  CardRecord* record = make_record<CardRecord>();
  record->document = Mcopyof(text_or_empty(document));
  record->card = Mcopyof(text_or_empty(card));
  return record;
}

const char* document_of_buttons(const CardRecord* card) {
  return card->button_document != nullptr ? card->button_document : card->document;
}

int tavht(const char* document, const char* card) { return TAVshow_ht(new_card(document, card), 0, nullptr); }

char* TAVpick(const char* document, const char* card) {
  char* chosen = nullptr;
  TAVshow_ht(new_card(document, card), 1, &chosen);
  return chosen;
}

int TAVshow_ht(CardRecord* card, int picking, char** chosen) {
  if (chosen != nullptr) *chosen = nullptr;
  std::string remainder;
  FILE* document = open_card(card->document, card->card, &remainder);
  if (document == nullptr) {
    // The mark belongs to the card a file card leads to, found or not.
    ht_no_attach = false;
    release_card_record(card);
    return 0;
  }
  ++ht_nesting_depth;
  bool attached = false;
  if (!starts_with(remainder, "DOIT") && ht_action_depth == 0 && !ht_no_attach) {
    attach_thread(card);
    attached = true;
  }
  ht_no_attach = false;
  remainder = std::string(trim_back_white(remainder));
  int result = 1;
  switch (card_kind_or_fatal(card->card, card->document, remainder)) {
    case CardKind::kDisplay: {
      bool ready = make_ht_window(card, document, remainder);
      finish_input_file(document);
      if (ready) {
        build_card_key_bar(card, picking != 0);
        mouse_pointer(0);
        // A file card the user follows from here begins a chain of its own.
        const int chain = file_card_chain;
        file_card_chain = 0;
        char* picked = listen_ht_window(card, picking);
        file_card_chain = chain;
        if (chosen != nullptr)
          *chosen = picked;
        else
          Mfree_copy(picked);
      } else {
        // A card that is not shown is not part of the way the user came.
        if (attached) remove_thread();
        result = 0;
      }
      free_the_card(card);
      break;
    }
    case CardKind::kAction:
      ++ht_action_depth;
      do_the_card(document, card->card);
      --ht_action_depth;
      release_card_record(card);
      break;
    case CardKind::kFile:
      finish_input_file(document);
      // The file card's entry stands for the card it leads to; when that
      // card cannot be shown, nothing will take the entry away again.
      result = change_file(card, remainder.c_str(), picking);
      if (result == 0 && attached) remove_thread();
      release_card_record(card);
      break;
  }
  --ht_nesting_depth;
  return result;
}

bool make_ht_window(CardRecord* card, FILE* document, const std::string& remainder) {
  card->whole_file = is_whole_file_card(card->card);
  std::string title = card->whole_file ? card->document : card->card;
  card->size = measure_card(document, title, card->whole_file);

  DisplayHead head = display_head_or_fatal(remainder);
  card->screen_row = head.row - 1;
  card->screen_column = head.column - 1;
  int code = window_create(&card->window, head.width, head.height);
  if (code < 0) {
    card->window = 0;
    Muser("No window memory for %s return %d", card->card, code);
    return false;
  }
  card->window_columns = head.width;
  card->window_rows = head.height;

  CardColours colours =
      choose_card_colours(head, ht_last_colours,
                          card->own_colours || is_own_working_file(card->document, documentation_file_name));
  ht_last_colours = colours;
  card->foreground = static_cast<int16_t>(colours.foreground);
  card->background = static_cast<int16_t>(colours.background);
  card->colours = ColourPair{card->foreground, card->background};
  window_clear(card->window, &card->colours, card->foreground, card->background, -1);

  // The title row holds the nesting marks from column 50, however narrow
  // the card's lines are.
  int32_t marks = std::min<int32_t>(std::max<int32_t>(ht_nesting_depth, 0), kMostTitleMarks);
  card->virtual_columns = std::max<int32_t>(card->size.width, kTitleMarksColumn + marks);
  int64_t rows = int64_t{card->size.height} + 1;
  code = rows > INT_MAX ? -2 : vwindow_create(&card->vwindow, card->virtual_columns, static_cast<int>(rows));
  if (code == -2) {
    card->vwindow = 0;
    choose_card_segment(card);
    if (card->first_row == -1) {
      Muser("Aborting attempt to show %s", card->card);
      window_destroy(&card->window);
      return false;
    }
    rows = int64_t{card->last_row} - card->first_row + 2;
    code = vwindow_create(&card->vwindow, card->virtual_columns, static_cast<int>(rows));
  }
  if (code < 0) {
    card->vwindow = 0;
    Muser("No memory at all to view %s", card->card);
    window_destroy(&card->window);
    return false;
  }
  card->virtual_rows = static_cast<int32_t>(rows);

  vwindow_clear(card->vwindow, nullptr, card->foreground, card->background, -1);
  vwindow_attach(card->window, card->vwindow, 0, 0);
  card->view_column = 0;
  card->view_row = 0;
  mouse_pointer(1);
  window_show(card->window, card->screen_column, card->screen_row, 1);
  write_title_row(card, true);
  place_body(card, document);
  return true;
}

void choose_card_segment(CardRecord* card) {
  Mtick('S');
  int64_t total = int64_t{card->size.height} + 1;
  int divisor = 2;
  bool fits = false;
  for (; divisor <= 17; ++divisor) {
    int64_t n = total / divisor;
    if (n < 1 || n > INT_MAX) continue;
    int trial = 0;
    if (vwindow_create(&trial, card->virtual_columns, static_cast<int>(n)) > 0) {
      vwindow_destroy(&trial);
      fits = true;
      break;
    }
  }
  if (!fits) {
    Muser("Insufficient memory to view");
    card->first_row = -1;
    return;
  }
  divisor += 2;
  int64_t length = std::max<int64_t>(total / divisor, 1);
  int64_t last = card->size.height;

  std::vector<std::pair<int32_t, int32_t>> segments;
  int64_t start = 1;
  int64_t end = std::min(length, last);
  for (;;) {
    segments.emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(end));
    if (end >= last || static_cast<int>(segments.size()) == kMostSegments) break;
    start = end + 1;
    end = start + length - 1;
    if (last - end < 10) end = last;
    end = std::min(end, last);
  }

  // The panel has a row per segment and ten more with its frame; a list
  // that would pass the status line starts higher, and what still does
  // not fit cannot be chosen, like the rows after the last segment.
  int panel_row = 3;
  int room = kKeyBarRow;  // screen rows above the status line
  int count = static_cast<int>(segments.size());
  if (panel_row + count + 10 > room) panel_row = std::max(0, room - (count + 10));
  if (count + 10 > room) count = room - 10;

  Mtick('C');
  CustomScreen* panel = Mcreate_custom_screen(panel_row, 10, count + 8, 55);
  std::string text;
  if (card->whole_file) {
    text = "File " + std::string(card->document) + " too large";
    add_custom_text(panel, text.c_str(), 1, 1);
  } else {
    text = "The card " + std::string(card->card);
    add_custom_text(panel, text.c_str(), 1, 1);
    add_custom_text(panel, "is too large to view", 2, 1);
  }
  add_custom_text(panel, "Choose from segments below:", 3, 1);
  for (int k = 0; k < count; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "Segment %d - Rows %4d to %4d", k + 1, static_cast<int>(segments[k].first),
                  static_cast<int>(segments[k].second));
    add_custom_text(panel, line, k + 4, 2);
  }
  add_custom_text(panel, "Your choice?", count + 6, 1);
  CustomEntry* entry = add_custom_entry(panel, "", count + 6, 15, 2, nullptr, nullptr, nullptr);
  Mtick('S');
  int done = custom_data_entry(panel);
  int choice = 0;
  bool chosen = done == 0 && std::sscanf(entry->value, "%d", &choice) == 1 && choice >= 1 && choice <= count;
  free_custom_screen(panel);
  if (!chosen) {
    card->first_row = -1;
    return;
  }
  card->first_row = segments[static_cast<size_t>(choice - 1)].first;
  card->last_row = segments[static_cast<size_t>(choice - 1)].second;
}

void write_title_row(CardRecord* card, bool active) {
  if (card->vwindow == 0) return;
  const ColourRole& top = colour_table[Top_line];
  int marks = std::min<int>(std::max<int>(ht_nesting_depth, 0), kMostTitleMarks);
  if (marks > 0)
    vwindow_write_text(card->vwindow, kTitleMarksColumn, 0, top.foreground, top.background,
                       std::string(static_cast<size_t>(marks), '>').c_str());
  const ColourRole& role = colour_table[active ? Top_line : Inactive_buttons];
  vwindow_write_text(card->vwindow, 0, 0, role.foreground, role.background,
                     card->whole_file ? card->document : card->card);
}

void show_button(CardRecord* card, const CardButton* button, bool active) {
  if (button == nullptr) return;
  const ColourRole& role = colour_table[active ? Active_Button : Inactive_buttons];
  vwindow_write_text(card->vwindow, button->column, button->row, role.foreground, role.background, button->name);
}

void free_the_card(CardRecord* card) {
  if (card == nullptr) return;
  while (card->buttons != nullptr) {
    CardButton* next = card->buttons->next;
    Mfree_copy(card->buttons->name);
    free_record(card->buttons);
    card->buttons = next;
  }
  card->reading_order.clear();
  card->keys = free_key_definitions(card->keys);
  card->key_bar = free_key_bar(card->key_bar);
  if (card->window != 0 || card->vwindow != 0) {
    mouse_pointer(1);
    if (card->window != 0) {
      window_hide(card->window);
      window_destroy(&card->window);
    }
    vwindow_destroy(&card->vwindow);
    mouse_pointer(0);
  }
  release_card_record(card);
}

}  // namespace qx
