// The call hierarchy card: the tree below a function, built in memory with
// an explicit stack, appended to the documentation file as one piece and
// recorded in the card position list only once it is all on disk.
#include "documentation/hierarchy.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/whole_append.h"
#include "hypertext/card_display.h"
#include "hypertext/card_format.h"
#include "hypertext/card_lookup.h"
#include "screen/colour_table.h"
#include "screen/message_screen.h"

namespace qx {

namespace {

constexpr const char* kHintCard = "Xrefs";

bool has_home(const FunctionRecord* f) { return f->home != nullptr || f->macro_home != nullptr; }

/// Writes the record's line at the level; true when its callees follow.
bool put_line(std::string* text, FunctionRecord* f, int64_t level) {
  const size_t start = text->size() + 1;
  text->push_back('\n');
  if (level < kIndentedLevels) {
    text->append(static_cast<size_t>(4 * level), ' ');
  } else {
    text->append(4 * kIndentedLevels, ' ');
    text->push_back('[');
    text->append(std::to_string(level));
    text->append("] ");
  }
  text->append(f->name != nullptr ? f->name : "");
  const size_t used = text->size() - start;
  if (used < kAnnotationColumn) text->append(kAnnotationColumn - used, ' ');
  if (f->mark != 0) {
    text->append(" - see above");
    return false;
  }
  if (!has_home(f)) {
    text->append("(not defined)");
    return false;
  }
  text->push_back('(');
  text->append(filename_of_module(f));
  text->push_back(')');
  f->mark = 1;
  return true;
}

void clear_marks() {
  for (FunctionRecord* list : {function_list, macro_list})
    for (FunctionRecord* f = list; f != nullptr; f = f->next) f->mark = 0;
}

std::string head_line(const std::string& card) {
  const ColourRole& colours = colour_table[Generated_reports];
  return "\n#" + card + "# HT 2 1 23 80 " + std::to_string(colours.background) + " " +
         std::to_string(colours.foreground);
}

}  // namespace

std::string hierarchy_card_name(const FunctionRecord* f) {
  return std::string("Hierarchy from ") + (f->name != nullptr ? f->name : "");
}

std::string hierarchy_tree_text(FunctionRecord* root) {
  std::string text = "\n";
  // Each frame is an expanded record's next callee to write, at its level.
  struct Frame {
    ListCell<FunctionRecord>* next;
    int64_t level;
  };
  std::vector<Frame> stack;
  if (put_line(&text, root, 0)) stack.push_back({root->calls, 1});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == nullptr) {
      stack.pop_back();
      continue;
    }
    FunctionRecord* callee = top.next->data;
    const int64_t level = top.level;
    top.next = top.next->next;
    if (put_line(&text, callee, level)) stack.push_back({callee->calls, level + 1});
  }
  return text;
}

std::string hierarchy_card_text(FunctionRecord* root) {
  return head_line(hierarchy_card_name(root)) + hierarchy_tree_text(root);
}

void Chierarchy(const char* card_name) {
  const std::string name(trim_back_white(card_name != nullptr ? card_name : ""));
  FunctionRecord* f = function_with_fullname(name.c_str());
  if (f == nullptr) {
    Mserious("No function %s", name.c_str());
    return;
  }
  const char* document = documentation_file_name.c_str();
  if (documentation_file_name.empty() || !Mfile_exists(document)) {
    Mserious("QX:No documentation file to hold the hierarchy of %s", name.c_str());
    return;
  }
  clear_marks();
  const std::string card = hierarchy_card_name(f);
  if (Mhave_card(document, card.c_str(), kHintCard) < 0) {
    const std::string text = hierarchy_card_text(f);
    int64_t start = 0;
    if (!append_whole(document, text, &start)) Mfatal("Mprintf:file error");
    // A card beyond the reach of a position is found by reading.
    if (start <= INT32_MAX) add_filepos_entry(static_cast<int32_t>(start), card.c_str());
  }
  tavht(document, card.c_str());
  Mdisplay_banner();
}

}  // namespace qx
