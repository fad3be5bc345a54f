// Test helper: a small table of the tests' own for the data-table editor,
// "Parts": a locked name, a required quantity and a note that may be empty,
// read from and saved into parts.dat, in window mode over the headless
// terminal in a private directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "colour_program/data_file.h"
#include "colour_program/data_screen.h"
#include "colour_program/data_table.h"
#include "colour_program/field_validation.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"
#include "hypertext/testdata/engine_fixture.h"
#include "hypertext/keys_actions.h"
#include "screen/testing/scripted_keys.h"

namespace qx::testing_support {

struct Part : TableRecord {
  std::string name;
  int16_t quantity = 0;
  std::string note;
};

/// The table and its application, as an application declares them.
struct PartsTable {
  // The callbacks set up below capture nothing and reach their table through this pointer, so only
  // one PartsTable may live at a time. It is returned by reference for the constructor to set and
  // the destructor to clear.
  static PartsTable*& current() {
    static PartsTable* table = nullptr;
    return table;
  }

  PartsTable() {
    current() = this;
    table.tablename = "Parts";
    table.short_name = "Parts";
    table.heading_lines = {"Name       Qty Note"};
    table.write = [](int code, std::string* out) {
      for (Part* p = current()->first; p != nullptr; p = static_cast<Part*>(p->next)) {
        std::string note = p->note;
        // A row is read back word by word, and an empty note would leave no third word. Saving
        // therefore writes "-", which read_row turns into an empty note again; a note that really
        // is "-" also comes back empty.
        if (code == kWriteForSaving && note.empty()) note = "-";
        *out += "\n" + Mformat("%-10s %3d %s", p->name.c_str(), p->quantity, note.c_str());
      }
    };
    table.read_row = [](const std::string& line) {
      char name[64] = "";
      int quantity = 0;
      char note[64] = "";
      // The width 63 leaves room for the closing null. The line "bolt" gives n = 1, hence quantity
      // 0 and an empty note; "bolt 5 -" gives n = 3, quantity 5 and an empty note.
      int n = std::sscanf(line.c_str(), "%63s %d %63s", name, &quantity, note);
      current()->add(name, static_cast<int16_t>(n >= 2 ? quantity : 0), n >= 3 && std::string(note) != "-" ? note : "");
    };
    table.edit_entry = [] {
      // The file is read only while the list is empty; rows already in memory are edited as they
      // stand.
      if (current()->first == nullptr) rd_table_from_file(0, "parts");
      create_the_screen(0, false, current()->first, 1, "parts", "", 80);
    };
    table.fields = [](DataScreen* screen, int first_row, TableRecord* first, int count, bool build_columns) {
      // Columns start at 1, 12 and 16 with widths 10, 3 and 8, one blank apart, in line with the
      // heading and the format of a saved row. The code after this block takes name, quantity and
      // note in that order by following next, so a new column must be added in both places.
      if (build_columns) {
        add_a_column(screen, false, false, nullptr, false, 's', "-", "-", "%-10s", 1, 10, true);
        add_a_column(screen, false, false, nullptr, false, 'd', "-", "0-999", "%3d", 12, 3, false);
        add_a_column(screen, false, current()->notes_optional, nullptr, false, 's', "-", "-", "%-8s", 16, 8, false);
      }
      DataColumn* name = screen->columns;
      DataColumn* quantity = name->next;
      DataColumn* note = quantity->next;
      int row = first_row;
      for (TableRecord* r = first; r != nullptr && row < first_row + count; r = r->next, ++row) {
        Part* p = static_cast<Part*>(r);
        add_an_entry(screen, format_text("%-10s", p->name.c_str()).c_str(), &p->name, r, row, name);
        add_an_entry(screen, format_whole("%3d", p->quantity).c_str(), &p->quantity, r, row, quantity);
        add_an_entry(screen, format_text("%-8s", p->note.c_str()).c_str(), &p->note, r, row, note);
      }
    };
    table.abandon = [] { ++current()->abandoned; };
    application.name = "parts";
    application.tables = {&table};
    application.before_edit = [](const char* name) { current()->before_edit_seen += name; };
    application.data_change = [](const char* name) { current()->changes_seen += name; };
    set_data_application(&application);
  }
  // The application is withdrawn before its rows are freed, and each row's next is read before
  // free_record gives the row back.
  ~PartsTable() {
    set_data_application(nullptr);
    while (first != nullptr) {
      Part* next = static_cast<Part*>(first->next);
      free_record(first);
      first = next;
    }
    current() = nullptr;
  }
  // The registered application, its table list and current() hold addresses of this object or its
  // members, which a copy would not take over.
  PartsTable(const PartsTable&) = delete;
  PartsTable& operator=(const PartsTable&) = delete;

  void add(const std::string& name, int16_t quantity, const std::string& note) {
    Part* p = make_record<Part>();
    p->name = name;
    p->quantity = quantity;
    p->note = note;
    // last is null just while the list is empty; appending there keeps the rows in file order.
    if (last == nullptr)
      first = p;
    else
      last->next = p;
    last = p;
  }
  /// The parts.dat of n parts "p1", "p2", ... with quantities 1, 2, ...
  static std::string file_of(int n, const std::string& before = "", const std::string& after = "") {
    std::string text = before + "*Parts* 1-2-2003, 04:05\n&Name       Qty Note\n";
    // The "p" and a number padded to nine places fill the ten of the name column: k = 12 gives the
    // name "p12", quantity 12 and note "n12".
    for (int k = 1; k <= n; ++k) text += Mformat("p%-9d %3d n%d\n", k, k, k);
    return text + after;
  }

  TableDescriptor table;
  DataApplication application;
  Part* first = nullptr;
  Part* last = nullptr;
  bool notes_optional = true;
  int abandoned = 0;
  std::string before_edit_seen;
  std::string changes_seen;
};

/// A test in a private directory, in window mode with scripted keys, the
/// engine's state reset around it.
using DataTableTest = EngineTest;

}  // namespace qx::testing_support
