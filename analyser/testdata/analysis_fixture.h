// Test fixture for the scanner and recognition tests: a temporary directory,
// a trace file to read messages back from, modules built by hand, the
// documentation file the analysis writes its errors into, and a compact
// text rendering of the program model for golden comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "analyser/scanner.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"
#include "foundation/testing/temp_dir.h"

namespace qx::analysis_testing {

using testing_support::read_file;
using testing_support::write_file;

/// The folder of the analyser's fixtures.
inline std::filesystem::path testdata_dir() { return std::filesystem::path(__FILE__).parent_path(); }

/// The case folders (testdata/<what>.d) that hold the expected file, in
/// name order: a new case of a kind is a new folder and nothing else.
inline std::vector<std::string> golden_cases(const std::string& expected_file) {
  std::vector<std::string> cases;
  for (const auto& entry : std::filesystem::directory_iterator(testdata_dir()))
    if (entry.is_directory() && entry.path().extension() == ".d" &&
        std::filesystem::exists(entry.path() / expected_file))
      cases.push_back(entry.path().filename().string());
  std::sort(cases.begin(), cases.end());
  return cases;
}

inline std::string fixture(const std::string& case_dir, const std::string& file) {
  return read_file((testdata_dir() / case_dir / file).string());
}

/// Compares with a golden file; a mismatch leaves the output beside it.
inline void expect_golden(const std::string& case_dir, const std::string& file, const std::string& actual) {
  std::filesystem::path expected_path = testdata_dir() / case_dir / file;
  std::string expected = read_file(expected_path.string());
  std::filesystem::path actual_path = expected_path;
  actual_path += ".actual";
  if (expected != actual) {
    write_file(actual_path.string(), actual);
    ADD_FAILURE() << "golden mismatch: diff " << expected_path << " " << actual_path << "\nexpected:\n"
                  << expected << "\nactual:\n"
                  << actual;
  } else {
    std::error_code ignored;
    std::filesystem::remove(actual_path, ignored);
  }
}

inline std::string to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVscreen_state = 'T';
    settings = RunSettings{};
    trace_flags = TraceFlags{};
    Mtrace_level = 0;
    Mtrace_file = std::fopen("trace.trc", "wb");
    add_exclusions();
  }

  /// The names that are always excluded.
  static void add_exclusions() {
    for (const char* name : {"switch", "for", "while", "return", "sizeof", "if"}) {
      ExcludedName* e = make_record<ExcludedName>();
      e->name = Mcopyof(name);
      excluded_list = Mcons(e, excluded_list);
      excluded_index.add_front(e);
    }
  }

  /// An empty model again, between the cases of one test.
  static void reset_model() {
    free_model();
    add_exclusions();
  }

  void TearDown() override {
    scan_echo = ScanEcho{};
    if (Mtrace_file != nullptr) std::fclose(Mtrace_file);
    Mtrace_file = nullptr;
    free_model();
    set_heap_budget(0);
  }

  /// Writes the module's file (unless text is absent) and appends its record.
  ModuleRecord* add_module(const std::string& name, const std::string* text) {
    if (text != nullptr) write_file(name, *text);
    ModuleRecord* m = make_record<ModuleRecord>();
    m->name = Mcopyof(name.c_str());
    module_list = Mappend(m, module_list);
    module_index.add_back(m);
    return m;
  }
  ModuleRecord* add_module(const std::string& name, const std::string& text) { return add_module(name, &text); }
  ModuleRecord* add_missing_module(const std::string& name) { return add_module(name, static_cast<const std::string*>(nullptr)); }

  /// Runs the analysis; the documentation file then holds the error lines.
  void analyse() {
    FILE* doc = open_write_file("doc.ht");
    analyse_all_modules(doc);
    Mprintf(doc, nullptr);
    finish_output_file(doc);
  }

  std::string documentation() { return read_file("doc.ht"); }

  std::string trace() {
    std::fflush(Mtrace_file);
    return read_file("trace.trc");
  }

  /// The error lines written into the documentation file.
  std::vector<std::string> errors() {
    std::vector<std::string> lines;
    std::string text = documentation();
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at + 1);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    return lines;
  }

  /// The record of that name whose home is the module (none: undefined).
  static FunctionRecord* function_in(const char* name, const ModuleRecord* home) {
    if (const auto* all = function_index.all(name))
      for (FunctionRecord* f : *all)
        if (f->home == home) return f;
    return nullptr;
  }

  static std::string names(const ListCell<FunctionRecord>* list) {
    std::string text;
    for (; list != nullptr; list = list->next) {
      if (!text.empty()) text += ' ';
      text += list->data->name;
      if (list->data->home != nullptr) text += std::string("@") + list->data->home->name;
    }
    return text;
  }

  /// One line per module and per function, in list order.
  static std::string describe_model() {
    std::string out;
    for (const ModuleRecord* m = module_list; m != nullptr; m = m->next)
      out += std::string("module ") + m->name + " lines " + std::to_string(m->lines) + ": " + names(m->functions) +
             "\n";
    for (const FunctionRecord* f = function_list; f != nullptr; f = f->next) {
      out += std::string("function ") + f->name + (f->home != nullptr ? std::string("@") + f->home->name : "");
      out += std::string(" type ") + (f->type != nullptr ? "\"" + std::string(f->type) + "\"" : "none");
      out += std::string(" parms ") + (f->parms != nullptr ? "\"" + std::string(f->parms) + "\"" : "none");
      out += " atline " + std::to_string(f->atline) + " nline " + std::to_string(f->nline) + "\n";
      out += "    calls: " + names(f->calls) + "\n";
      out += "    called by: " + names(f->called_by) + "\n";
    }
    return out;
  }

  /// The byte offset of the start of line n (from 1) of the text.
  static int32_t offset_of_line(const std::string& text, int32_t n) {
    size_t at = 0;
    for (int32_t line = 1; line < n; ++line) {
      at = text.find('\n', at);
      if (at == std::string::npos) return -1;
      ++at;
    }
    return static_cast<int32_t>(at);
  }

  /// Every defined function starts at the true offset of its first line.
  static void expect_positions_true(const ModuleRecord* m, const std::string& text) {
    for (const ListCell<FunctionRecord>* c = m->functions; c != nullptr; c = c->next)
      EXPECT_EQ(c->data->filepos, offset_of_line(text, c->data->atline))
          << c->data->name << " in " << m->name << " at line " << c->data->atline;
  }

  testing_support::TempDir dir;
};

}  // namespace qx::analysis_testing
