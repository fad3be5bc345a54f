// The one-field prompt and the yes/no and integer questions built on it.
#include "hypertext/prompts.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr int kPromptRow = 10;
constexpr int kPromptColumn = 10;
constexpr int kNarrowestPanel = 60;
constexpr int kPanelHeight = 6;
// A panel at column 1 ends at the screen's last column when it is 79 wide;
// its field must end before the right-hand frame.
constexpr int kWidestPanel = 79;
constexpr int kWidestLine = kWidestPanel - 1;

bool yes_or_no_answer(const char* text) {
  return text[0] == 'Y' || text[0] == 'N' || text[0] == 'y' || text[0] == 'n';
}

}  // namespace

void get_anything(const char* question, const char* prompt, int width, const char* initial_text, std::string* answer,
                  CustomValidation validation) {
  if (question == nullptr) question = "";
  if (prompt == nullptr) prompt = "";
  if (width < 1) width = 1;
  if (width > kCustomFieldMax) width = kCustomFieldMax;
  // The prompt, a blank and the field, between two columns of margin.
  std::string shown_prompt = prompt;
  int w = static_cast<int>(shown_prompt.size()) + width + 3;
  if (w > kWidestLine) {
    shown_prompt.resize(static_cast<size_t>(kWidestLine - 3 - width));
    w = kWidestLine;
  }
  // The panel grows to hold its field and its question.
  int panel_width = kNarrowestPanel;
  if (w + 1 > panel_width) panel_width = w + 1;
  int question_width = static_cast<int>(std::strlen(question)) + 3;
  if (question_width > panel_width) panel_width = question_width > kWidestPanel ? kWidestPanel : question_width;
  int column = kPromptColumn + panel_width > 80 ? 1 : kPromptColumn;

  CustomScreen* panel = Mcreate_custom_screen(kPromptRow, column, kPanelHeight, panel_width);
  add_custom_text(panel, question, 2, 2);
  add_custom_text(panel, shown_prompt.c_str(), 4, 2);
  CustomEntry* field = add_custom_entry(panel, initial_text, 4, static_cast<int>(shown_prompt.size()) + 3, width,
                                        validation, nullptr, nullptr);
  if (custom_data_entry(panel) == 0)
    *answer = field->value;
  else
    answer->clear();
  free_custom_screen(panel);
}

bool Mget_yes_or_no(const char* question) {
  std::string answer;
  get_anything(question, "Answer Y or N:", 1, "", &answer, yes_or_no_answer);
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

int16_t Mget_an_integer(const char* question, const char* prompt) {
  std::string answer;
  get_anything(question, prompt, 6, "1", &answer, validate_integer);
  long n = std::strtol(answer.c_str(), nullptr, 10);
  if (n < INT16_MIN || n > INT16_MAX) n = 0;
  return static_cast<int16_t>(n);
}

bool validate_integer(const char* text) {
  // A number and nothing else but white space, as "%ld %s" reading one item;
  // strtol keeps a number beyond the range of long defined.
  const char* start = Mtrim_front(text);
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(start, &end, 10);
  bool one_number = end != start && *start != '\0' && Mempty_string(end);
  if (!one_number) {
    Muser("Not a valid integer %s", text);
    return false;
  }
  if (errno == ERANGE || n < -32768 || n > 32767) {
    Muser("Integers must be between -32768 and 32767 inc.");
    return false;
  }
  return true;
}

}  // namespace qx
