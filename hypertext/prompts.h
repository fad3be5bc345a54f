// The prompts built on custom panels: the general one-field prompt, the
// yes/no question and the integer question, with the integer check.
#pragma once

#include <cstdint>
#include <string>

#include "hypertext/panels.h"

namespace qx {

/// Asks the question in a panel of one field after the prompt; the answer
/// is the field's value with white space removed at both ends (empty when
/// the panel could not be shown). A prompt too long for the screen is cut.
void get_anything(const char* question, const char* prompt, int width, const char* initial_text, std::string* answer,
                  CustomValidation validation);

/// True when the answer begins with "Y" or "y"; typing the letter answers.
bool Mget_yes_or_no(const char* question);

/// The answer to an integer question, starting from "1".
int16_t Mget_an_integer(const char* question, const char* prompt);

/// Accepts a whole number from -32768 to 32767 with nothing but blanks
/// around it; otherwise shows why and refuses.
bool validate_integer(const char* text);

}  // namespace qx
