// Test fixture for the preprocessor, include and macro tests (the screen
// state and QXCINCLUDE are given back afterwards). For the golden cases a case folder
// holds its modules and headers, "modules" (the modules in order),
// "settings" (one "key value" a line) and "expected", a rendering of what
// the analysis recorded: defines, includes and left-out stretches per module,
// functions with their calls, macros, analysis errors, messages shown, and
// the include files scanned.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "analyser/preprocessor.h"
#include "analyser/scanner.h"
#include "analyser/testdata/analysis_fixture.h"

namespace qx::analysis_testing {

class PrepCaseTest : public AnalysisTest {
 protected:
  void SetUp() override {
    screen_state_ = TAVscreen_state;
    AnalysisTest::SetUp();
    const char* old = std::getenv("QXCINCLUDE");
    had_qxcinclude_ = old != nullptr;
    if (had_qxcinclude_) old_qxcinclude_ = old;
    unsetenv("QXCINCLUDE");
    trace_flags.preprocessor = 1;
  }
  void TearDown() override {
    if (had_qxcinclude_)
      setenv("QXCINCLUDE", old_qxcinclude_.c_str(), 1);
    else
      unsetenv("QXCINCLUDE");
    AnalysisTest::TearDown();
    Mprintf(nullptr, nullptr);  // the shared output buffer
    TAVscreen_state = screen_state_;
  }

  /// Copies the case into the temporary directory, applies its settings,
  /// analyses its modules and compares the rendering with "expected".
  void run_case(const std::string& name) {
    SCOPED_TRACE(name);
    std::filesystem::copy(testdata_dir() / name, dir.path(), std::filesystem::copy_options::recursive);
    std::istringstream lines(fixture(name, "settings"));
    std::string key, value;
    while (lines >> key >> value) {
      if (key == "all_code") settings.analyse_all_code = value == "on";
      if (key == "quoted_includes") settings.scan_quoted_includes = value == "on";
      if (key == "c_includes") settings.scan_c_includes = value == "on";
      if (key == "qxcinclude") {
        if (value == "unset")
          unsetenv("QXCINCLUDE");
        else
          setenv("QXCINCLUDE", value.c_str(), 1);
      }
    }
    std::istringstream modules(fixture(name, "modules"));
    std::string module;
    while (modules >> module) add_module(module, static_cast<const std::string*>(nullptr));
    analyse();
    expect_golden(name, "expected", describe());
  }

  static const char* status_name(int16_t status) {
    switch (status) {
      case INCLUDED:
        return "INCLUDED";
      case FOUND:
        return "FOUND";
      case NOT_FOUND:
        return "NOT_FOUND";
      default:
        return "?";
    }
  }

  std::string describe() {
    std::string out;
    for (const ModuleRecord* m = module_list; m != nullptr; m = m->next) {
      out += std::string("module ") + m->name + " lines " + std::to_string(m->lines) + "\n";
      for (const DefineRecord* d = m->defines; d != nullptr; d = d->next)
        out += std::string("  define ") + d->name + (d->value != nullptr ? std::string(" = ") + d->value : "") + "\n";
      for (const IncludeRecord* i = m->includes; i != nullptr; i = i->next)
        out += std::string("  include ") + i->name + " " + status_name(i->status) + "\n";
      if (m->skips != nullptr) {
        out += "  skips:";
        for (const SkipRange* s = m->skips; s != nullptr; s = s->next)
          out += " " + std::to_string(s->first_line) + "-" + std::to_string(s->last_line);
        out += "\n";
      }
    }
    for (const FunctionRecord* f = function_list; f != nullptr; f = f->next)
      out += std::string("function ") + f->name + (f->home != nullptr ? std::string("@") + f->home->name : "") +
             " calls: " + names(f->calls) + "\n";
    for (const FunctionRecord* f = macro_list; f != nullptr; f = f->next)
      out += std::string("macro ") + f->name + "(" + f->parms + ") " + f->type + " " + f->macro_home + " line " +
             std::to_string(f->atline) + " module_line " + std::to_string(f->module_line) + " filepos " +
             std::to_string(f->filepos) + " nline " + std::to_string(f->nline) + " called by: " +
             names(f->called_by) + "\n";
    out += "errors:\n";
    for (const std::string& e : errors()) out += e + "\n";
    out += "messages:\n";
    std::istringstream t(trace());
    std::string line;
    std::string scans;
    while (std::getline(t, line)) {
      if (line.rfind("USER: ", 0) == 0 || line.rfind("SERIOUS:", 0) == 0) out += line + "\n";
      const std::string scan = "T:scanning include file ";
      if (line.rfind(scan, 0) == 0) scans += line.substr(scan.size(), line.find(" (nesting") - scan.size()) + "\n";
    }
    out += "scans:\n" + scans;
    return out;
  }

 private:
  char screen_state_ = 'U';
  bool had_qxcinclude_ = false;
  std::string old_qxcinclude_;
};

/// A run that reads quoted headers and only the branches the constants
/// choose, with a constant of the command line, as the reading-apart and
/// header-reuse tests compare it; reading apart is allowed again after.
class ReadingWithHeadersTest : public PrepCaseTest {
 protected:
  void SetUp() override {
    PrepCaseTest::SetUp();
    setenv("QXNODELAY", "1", 1);
    trace_flags.analyser = 1;
    settings.scan_quoted_includes = true;
    settings.analyse_all_code = false;
    settings.command_defines.push_back(CommandDefine{"FROM_LINE=3", "FROM_LINE", "3"});
  }
  void TearDown() override {
    allow_reading_apart(true);
    PrepCaseTest::TearDown();
  }
};

}  // namespace qx::analysis_testing
