// What every terminal backend shares: the check of the terminal's size.
#include "platform/terminal.h"

#include <cstdio>

namespace qx {

bool terminal_size_fits(int columns, int rows, std::string* message) {
  if (columns >= kScreenColumns && rows >= kScreenRows) return true;
  if (message != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The terminal has %d columns and %d rows; window mode needs at least %d columns and %d rows.",
                  columns, rows, kScreenColumns, kScreenRows);
    *message = text;
  }
  return false;
}

}  // namespace qx
