// Texts of the master batch files and control files written for the user's
// C compiler. The files are batch scripts for the compiler's own system, so
// their backslashes and "%n" parameters are text, not escapes.
#include "setup/master_batch_files.h"

#include <array>

namespace qx {
namespace {

// Turns a menu number into a compiler choice and builds the batch scripts and control files that
// suit it. Three helpers supply the bare compile, library and link commands, and the batch text
// builders wrap them in script lines. The scripts also work together when run: the compile script
// sets QXERR when a module fails, the link script reads it and skips linking, and all of them
// append to makeoutg.
constexpr std::array<CompilerChoice, kCompilerChoices> kCompilerChoiceTable = {{
    {"1. Turbo C (DOS application)", CompilerCode::kTurbo, "Turbo C compiler",
     false},
    {"2. Borland C (DOS application)", CompilerCode::kBorland,
     "Borland C compiler", false},
    {"3. Microsoft (DOS application)", CompilerCode::kMicrosoft,
     "Microsoft C compiler", false},
    {"4. Generic DOS application", CompilerCode::kMicrosoft,
     "Microsoft C compiler", true},
}};

// The enumerators differ in how the object's place is given: tcc and bcc take a directory after
// -n, while cl takes the full object path after -Fo. No dot stands between %1 and %2, so the
// extension must bring its own: magic and .c make magic.c.
const char* compile_command(CompilerCode code) {
  switch (code) {
    case CompilerCode::kTurbo:
      return "tcc -c -n%4\\obj %6 %7 %8 %9 %4\\%1%2";
    case CompilerCode::kBorland:
      return "bcc -c -n%4\\obj %6 %7 %8 %9 %4\\%1%2";
    case CompilerCode::kMicrosoft:
      // Leaves the switch for the return below it, which also serves any value not listed. With no
      // default label, compilers can warn when a new enumerator is not handled.
      break;
  }
  return "cl -c -Fo%4\\obj\\%1.obj %6 %7 %8 %9 %4\\%1%2";
}

// %1 and %2 are joined without a separator, so a directory in %1 has to end in a backslash. The
// member list comes from the .lbm response file of the same name.
const char* library_command(CompilerCode code) {
  if (code == CompilerCode::kMicrosoft) return "lib %1%2 @%1%2.lbm";
  return "tlib /E %1%2 @%1%2.lbm";
}

const char* link_command(CompilerCode code) {
  switch (code) {
    case CompilerCode::kTurbo:
      return "\\tc\\tlink /c/m/d \\tc\\lib\\C0L @%1%2.exm ";
    case CompilerCode::kBorland:
      return "\\borlandc\\bin\\tlink /c/m/d \\borlandc\\lib\\C0L @%1%2.exm ";
    case CompilerCode::kMicrosoft:
      break;
  }
  return "link /B/NOI/M @%1%2.exm, NUL";
}

}  // namespace

// Numbers start at 1, so 4 reads the last row, which shares its code and name with row 3 and
// differs in the final flag. A number below 1 or past the table makes at() throw
// std::out_of_range. The reference points into a constant table and stays valid for the whole run.
const CompilerChoice& compiler_choice(int number) {
  return kCompilerChoiceTable.at(static_cast<std::size_t>(number - 1));
}

std::string qxcomp_bat_text(const CompilerChoice& choice) {
  const std::string command = compile_command(choice.code);
  std::string text = "@echo off\nREM MASTER COMPILE BATCH for ";
  text += choice.long_name;
  text += " compiler\n";
  text +=
      "rem %1=C module, %2=extension, %3=TEST/NOTEST, %4=code dir,%5=working, "
      "%6+ options\n"
      "if NOT exist %4\\OBJ\\NUL md OBJ\n"
      "if NOT exist %4\\OBJ\\%1.obj goto docomp\n"
      "echo Skipping Compilation of %1%2\n"
      "echo Skipping Compilation of %1%2 >> %5makeoutg\n"
      "goto goon\n"
      ":docomp\n"
      "echo Compiling %4\\%1%2\n"
      "cd %4 >> NUL\n"
      "REM CHANGE THE THREE LINES BELOW TO MEET YOUR NEEDS\n";
  // The command goes in three times: echoed to the screen, echoed to the log, then run with its
  // output logged. One string serves all three, so what is shown cannot drift from what is run.
  text += "echo " + command + "\n";
  text += "echo " + command + " >> %5\\makeoutg\n";
  text += command + " >> %5\\makeoutg\n";
  // Success is judged by the object file, not by an exit code. That works because a module whose
  // object already existed was skipped earlier, so one found now is new. With NOTEST a failure
  // sets QXERR and goes on without pausing.
  text +=
      "cd %5>>NUL\n"
      "if exist %4\\OBJ\\%1.obj goto goon\n"
      "echo ************** Compile error in %4\\%1%2 ******ERROR******\n"
      "set QXERR=YES\n"
      "if %3 == NOTEST goto goon\n"
      "pause\n"
      "type %5\\makeoutg\n"
      "echo Press Ctrl-C to ABORT - any other key to continue compiling\n"
      "pause\n"
      ":goon\n"
      "cd %5>>NUL\n"
      "rem end of qxcomp";
  return text;
}

std::string qxlib_bat_text(const CompilerChoice& choice) {
  const std::string command = library_command(choice.code);
  std::string text = "@echo off\nREM MASTER LIB BATCH FILE FOR ";
  text += choice.long_name;
  text += "\n";
  text += "echo Updating %1%2.lib\n";
  text += "echo " + command + "\n";
  text += "echo " + command + " >> %3makeoutg\n";
  text += command + " >> %3makeoutg\n";
  text += "echo -- >> %3makeoutg";
  return text;
}

std::string qxlink_bat_text(const CompilerChoice& choice) {
  const std::string command = link_command(choice.code);
  std::string text = "@echo off\nrem %1=exe path, %2=exe name, %3=working dir\n";
  text += "REM Master LINK batch file for ";
  text += choice.long_name;
  text += "\n";
  // QXERR is not reset by a later module that compiles, so a single failure is enough to reach
  // sklink.
  text +=
      "if %QXERR% == YES goto sklink\n"
      "echo Linking %1%2.exe\n"
      "echo Linking %1%2.exe >> %3makeoutg\n";
  text += "echo " + command + "\n";
  text += "echo " + command + " >> %3makeoutg\n";
  text += "REM LINK LINE BELOW has options case sensitive, warn of duplicates\n";
  text += command + " >> %3makeoutg\n";
  text +=
      "goto exxit\n"
      ":sklink\n"
      "echo Skipping Link due to Compile errors\n"
      "echo Skipping Link due to Compile errors >> %3makeoutg\n"
      ":exxit\n"
      "rem End of QxLink.bat";
  return text;
}

// Both options ask for the large memory model, -AL for Microsoft and -ml for the other two; the
// libraries in qxlibsin_text are large-model ones and have to agree with it.
std::string qxmakein_text(CompilerCode code) {
  if (code == CompilerCode::kMicrosoft) return "magic.exe magic.c/C-AL;";
  return "magic.exe magic.c/C-ml;";
}

const char* qxmakein_done_message(CompilerCode code) {
  switch (code) {
    case CompilerCode::kTurbo:
      return "QXMAKEIN has been set to compile with Turbo large model (-ml)\n";
    case CompilerCode::kBorland:
      return "QXMAKEIN has been set to compile with Borland large model (-ml)\n";
    case CompilerCode::kMicrosoft:
      break;
  }
  return "QXMAKEIN has been set to compile with Microsoft large model (-AL)\n";
}

std::string qxlibsin_text(CompilerCode code) {
  switch (code) {
    case CompilerCode::kTurbo:
      return "\\tc\\lib\\mathL \\tc\\lib\\EMU \\tc\\lib\\CL\n";
    case CompilerCode::kBorland:
      return "\\borlandc\\lib\\mathL \\borlandc\\lib\\EMU \\borlandc\\lib\\CL\n";
    case CompilerCode::kMicrosoft:
      break;
  }
  return "llibce\n";
}

std::string qxlibsin_advice(CompilerCode code) {
  switch (code) {
    case CompilerCode::kTurbo:
      return "QXLIBSIN is made for Turbo, large model, floating point emulation\n"
             "For medium/small model change \"C0L\" to C0M/C0S\n";
    case CompilerCode::kBorland:
      return "QXLIBSIN is made for Borland, large model, floating point "
             "emulation\n"
             "For medium/small model change \"C0L\" to C0M/C0S\n";
    case CompilerCode::kMicrosoft:
      break;
  }
  // Applied to the text llibce, the advice gives mlibce for the medium model and llibc7 for the
  // 8087.
  return "QXLIBSIN is made for Microsoft, large model, floating point emulation\n"
         "For medium/small model change \"llib\" to mlib/slib\n"
         "To use 8087 instead of emulation, change \"ce\" to \"c7\"\n";
}

}  // namespace qx
