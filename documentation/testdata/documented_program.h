// Test helper: source modules documented as a run of KELPIX documents them
// (module list, analysis, comments, writer), and checks that a documentation
// file still has every card at its recorded position.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "documentation/comments.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/card_lookup.h"

namespace qx::testing_support {

/// Documents the modules into the documentation file, which becomes the
/// run's; the model and the card positions stay for the test.
inline void document_modules(const std::vector<std::string>& names, const char* documentation = "kelpixg.ht") {
  settings = RunSettings{};
  for (const std::string& name : names) {
    ListCell<char>* cell = make_record<ListCell<char>>();
    cell->data = Mcopyof(name.c_str());
    settings.argument_list = Mappend(cell, settings.argument_list);
  }
  build_modules_from_arguments();
  FILE* doc = open_replacement_file(documentation, "The documentation file");
  write_documentation_head(doc);
  analyse_all_modules(doc);
  extract_all_comments();
  write_documentation_file(doc, documentation);
  while (settings.argument_list != nullptr) {
    ListCell<char>* next = settings.argument_list->next;
    Mfree_copy(settings.argument_list->data);
    free_record(settings.argument_list);
    settings.argument_list = next;
  }
}

/// Forgets the model, the card positions and the run's documentation file.
inline void forget_documented_program() {
  free_model();
  free_card_positions();
  card_positions_changed();
  documentation_file_name.clear();
}

/// Every card of ffilepos still begins at its position.
inline void expect_cards_at_their_positions(const std::string& documentation) {
  std::string bytes = read_file(documentation);
  int cards = 0;
  for (const CardPosition* e = ffilepos; e != nullptr; e = e->next, ++cards) {
    std::string head = (e->offset == 0 ? "#" : "\n#") + std::string(e->name) + "#";
    EXPECT_EQ(bytes.compare(static_cast<size_t>(e->offset), head.size(), head), 0) << "card " << e->name;
  }
  EXPECT_GT(cards, 5);
}

/// The line of the document that begins with the text, or "".
inline std::string line_starting(const std::string& bytes, const std::string& start, size_t from = 0) {
  size_t at = bytes.find("\n" + start, from);
  if (at == std::string::npos) return "";
  size_t end = bytes.find('\n', at + 1);
  return bytes.substr(at + 1, end - at - 1);
}

}  // namespace qx::testing_support
