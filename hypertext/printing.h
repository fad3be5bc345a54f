// Printing: a display card (F2) or a data text written to "print.tmp" with
// dated, numbered pages and repeated headings, then handed to the printer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qx {

struct CardRecord;

/// The print file every print is written to.
inline constexpr const char* kPrintFile = "print.tmp";

/// F2: asks whether the printer is on, finds the card from the beginning of
/// its document and prints it when it is a display card.
void print_the_card(const CardRecord* card);

/// Prints the lines that follow the document's position, up to the end or a
/// line beginning with "!", "#" or "BEGIN". Mode 'h' (cards) shows headings
/// with a blank for their ":" and drops button marks; mode 'd' (data texts)
/// drops the ":" and prints lines as they are; mode 'f' (a whole file)
/// prints every line to the end. Tabs of modes 'h' and 'f' are expanded.
/// Closes the document.
void do_the_printing(FILE* document, char mode);

/// Hands a file to the printer: the command in QXPRINTER with the file name
/// as its last argument, else `lp` when it exists, else a user message naming
/// the file.
void send_to_printer(const char* file_name);

/// Runs a print command with no input and its output discarded: its exit
/// status (128 + the signal when one ended it, -1 when it could not be
/// started), and the first line it wrote to its error output.
int run_print_command(const std::vector<std::string>& argv, std::string* first_error_line);

}  // namespace qx
