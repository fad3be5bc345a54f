// The run of qxsetup: the colour file for the user's screen and, beside the
// build generator, the master batch files and control files.
#include "setup/setup_run.h"

#include <optional>
#include <ostream>
#include <string>

#include "setup/colour_presets.h"
#include "setup/console_input.h"
#include "setup/directory_names.h"
#include "setup/master_batch_files.h"

namespace qx {
namespace {

// Each step asks its questions on the input stream, writes through the one DirectoryNames object
// that run_setup creates, prints its own messages and returns a Step. The colour step runs first,
// and the batch step follows only when that returned kGoOn and the build generator is present. A
// question left unanswered comes back as an empty optional, which stops the run at once but leaves
// files already written in place. run_setup alone turns the final Step into the exit status.
constexpr const char* kColourFile = "qxcolor.dat";
constexpr const char* kBuildGenerator = "QXMAKEGN.EXE";
constexpr const char* kCompileBatch = "qxcomp.bat";
constexpr const char* kLibraryBatch = "qxlib.bat";
constexpr const char* kLinkBatch = "qxlink.bat";
constexpr const char* kBuildControlFile = "qxmakein";
constexpr const char* kLibraryList = "qxlibsin";

constexpr const char* kInputEnded = "\nEnd of input: qxsetup stops here\n";

/// How one step of the run ends.
enum class Step { kGoOn, kInputEnded, kFailed };

Step configure_colours(std::istream& in, std::ostream& out,
                       DirectoryNames& names) {
  out << "Configure COLOURS for your Monitor and Card\n";
  if (names.exists(kColourFile)) {
    const std::string name = names.spelling_of(kColourFile);
    out << "\nColours have already been configured in " << name << "\n";
    // Three outcomes: empty means the input ended, false keeps the present file and still goes on
    // to the batch files, true falls through to the menu.
    std::optional<bool> rebuild =
        setup_ask_yes_no(in, out, "Do you want to rebuild colours");
    if (!rebuild) return Step::kInputEnded;
    if (!*rebuild) {
      out << "Leaving colours alone in " << name << "\n";
      out << "Type QXCOLOR to fine-tune the display colours\n";
      return Step::kGoOn;
    }
  }
  std::optional<int> answer = setup_ask_menu(
      in, out,
      "\nSelect type of monitor-graphics:"
      "\n1. Colour"
      "\n2. Greyscale"
      "\n3. Monochrome"
      "\n    ?",
      1, 3);
  if (!answer) return Step::kInputEnded;
  // The cast needs the values of MonitorKind to match the menu numbers 1 to 3, so change the menu
  // order and the enum together.
  MonitorKind kind = static_cast<MonitorKind>(*answer);
  if (!names.write_file(kColourFile, colour_preset_text(kind))) {
    out << "Cannot create color.dat:Check write protection\n";
    return Step::kFailed;
  }
  out << colour_preset_done_message(kind);
  return Step::kGoOn;
}

/// Writes one master batch file; false (after `failure`) when it fails.
bool write_batch_file(std::ostream& out, DirectoryNames& names,
                      const char* name, const std::string& text,
                      const char* failure) {
  if (names.write_file(name, text)) return true;
  out << failure;
  return false;
}

// A failed write is only reported: the caller gets no result, goes on to the library list, and the
// exit status stays unaffected.
void write_build_control_file(std::ostream& out, DirectoryNames& names,
                              CompilerCode code) {
  if (!names.write_file(kBuildControlFile, qxmakein_text(code))) {
    out << "ERROR - cant create QXMAKEIN, check write protection\n";
    return;
  }
  out << qxmakein_done_message(code) << "\n";
}

// Asks before replacing an existing list. Only ended input stops the run; a refusal or a failed
// write still returns kGoOn, so neither changes the exit status.
Step write_library_list(std::istream& in, std::ostream& out,
                        DirectoryNames& names, CompilerCode code) {
  if (names.exists(kLibraryList)) {
    std::optional<bool> rebuild =
        setup_ask_yes_no(in, out, "Do you want to rebuild QXLIBSIN for the demo");
    if (!rebuild) return Step::kInputEnded;
    if (!*rebuild) {
      out << "Leaving QXLIBSIN alone\n";
      return Step::kGoOn;
    }
  }
  if (!names.write_file(kLibraryList, qxlibsin_text(code))) {
    out << "ERROR - cant create QXLIBSIN, check write protection\n";
    return Step::kGoOn;
  }
  out << qxlibsin_advice(code) << "\n";
  return Step::kGoOn;
}

Step configure_batch_files(std::istream& in, std::ostream& out,
                           DirectoryNames& names) {
  out << "\nConfigure Master Batch Files for your Compiler\n";
  // The question comes only when all three files exist. If just one is missing, the menu follows
  // directly and the other two are overwritten without asking.
  if (names.exists(kCompileBatch) && names.exists(kLibraryBatch) &&
      names.exists(kLinkBatch)) {
    out << "Master batch files already exist.\n";
    std::optional<bool> rebuild =
        setup_ask_yes_no(in, out, "Do you want to rebuild Master Batch files");
    if (!rebuild) return Step::kInputEnded;
    if (!*rebuild) {
      out << "Not changing QXCOMP, QXLIB and QXLINK\n";
      // Returning here also skips the control file and the library list, since both need the
      // compiler chosen below.
      return Step::kGoOn;
    }
  }
  std::string menu = "\nSelect name of C compiler that you use";
  for (int number = 1; number <= kCompilerChoices; ++number) {
    menu += "\n";
    menu += compiler_choice(number).menu_text;
  }
  menu += "\n    ?";
  std::optional<int> answer = setup_ask_menu(in, out, menu, 1, kCompilerChoices);
  if (!answer) return Step::kInputEnded;
  const CompilerChoice& choice = compiler_choice(*answer);

  int written = 0;
  // Each true result adds 1, and a failure does not stop the later writes. If only the second file
  // fails, the sum is 1 + 0 + 1 = 2 and the error summary is printed.
  written += write_batch_file(
      out, names, kCompileBatch, qxcomp_bat_text(choice),
      "ERROR - cant create QXCOMP.BAT, check write protection\n");
  written += write_batch_file(
      out, names, kLibraryBatch, qxlib_bat_text(choice),
      "ERROR - cant create QXLIB.BAT, check write protection\n");
  written += write_batch_file(
      out, names, kLinkBatch, qxlink_bat_text(choice),
      "ERROR - cant create QXLINK.BAT, check write protection\n");
  if (written == 3) {
    out << "Master batch files QXCOMP.BAT, QXLIB.BAT and QXLINK.BAT have\n";
    out << "  been configured for the " << choice.long_name << "\n";
    if (choice.generic) {
      out << "Please modify them for your OTHER compiler\n";
    } else {
      out << "You may edit them to fine-tune options and memory models\n";
    }
  } else {
    out << "Errors have occurred, master batch file configuration failed\n";
  }
  out << "See comments in the BAT files for advice\n\n";

  // Both files are attempted even when a batch file failed, as they depend only on the compiler
  // code.
  write_build_control_file(out, names, choice.code);
  return write_library_list(in, out, names, choice.code);
}

}  // namespace

int run_setup(std::istream& in, std::ostream& out,
              const std::filesystem::path& dir) {
  DirectoryNames names(dir);
  Step step = configure_colours(in, out, names);
  // Without the build generator in the directory, the run is complete after the colours and
  // returns kSetupStatusDone.
  if (step == Step::kGoOn && names.exists(kBuildGenerator)) {
    step = configure_batch_files(in, out, names);
  }
  int status = kSetupStatusDone;
  if (step == Step::kInputEnded) {
    out << kInputEnded;
    status = kSetupStatusInputEnded;
  } else if (step == Step::kFailed) {
    status = kSetupStatusNoColourFile;
  }
  out << std::flush;
  return status;
}

}  // namespace qx
