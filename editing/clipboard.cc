// Reading the clipboard file back.
#include "editing/clipboard.h"

#include <cstdio>

#include "foundation/file_utils.h"
#include "foundation/files.h"
#include "foundation/strings.h"
#include "hypertext/card_format.h"

namespace qx {

bool read_clipboard(std::vector<std::string>* lines) {
  // Emptied before the file is looked for, so a false return leaves no lines from an earlier call.
  lines->clear();
  if (!Mfile_exists(kClipboardFile)) return false;
  FILE* in = open_read_file(kClipboardFile);
  DocumentLine line;
  while (read_document_line(in, &line)) lines->emplace_back(trim_back_white(line.text));
  finish_input_file(in);
  // True tells that the file was there, not that it held lines.
  return true;
}

}  // namespace qx
