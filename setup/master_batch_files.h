// Texts of the master batch files and control files written for the user's
// C compiler.
#pragma once

#include <string>

namespace qx {

/// The compiler families the generated files know; "tur", "bor" and "ms".
enum class CompilerCode { kTurbo, kBorland, kMicrosoft };

/// One entry of the compiler menu.
struct CompilerChoice {
  const char* menu_text;  ///< "1. Turbo C (DOS application)" and so on
  CompilerCode code;
  const char* long_name;  ///< written into the batch files
  bool generic;           ///< the files suit another compiler after editing
};

/// Number of entries in the compiler menu.
inline constexpr int kCompilerChoices = 4;

/// Menu entry `number`, 1 to kCompilerChoices.
const CompilerChoice& compiler_choice(int number);

std::string qxcomp_bat_text(const CompilerChoice& choice);
std::string qxlib_bat_text(const CompilerChoice& choice);
std::string qxlink_bat_text(const CompilerChoice& choice);

/// Whole content of the build generator's control file (no line end).
std::string qxmakein_text(CompilerCode code);
/// Line printed once the control file is written.
const char* qxmakein_done_message(CompilerCode code);

/// Whole content of the demonstration build's library list.
std::string qxlibsin_text(CompilerCode code);
/// Advice printed once the library list is written, one or more lines.
std::string qxlibsin_advice(CompilerCode code);

}  // namespace qx
