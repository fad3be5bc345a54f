/* lexer.c - turns text into tokens */
#include <ctype.h>
#include "calc.h"

/* Reads a decimal number starting at *text and advances past it. */
static long read_number(const char **text)
{
  long value = 0;
  while (IS_DIGIT(**text)) {
    value = value * 10 + (**text - '0');
    (*text)++;
  }
  return value;
}

/*
 * Splits the text into at most max tokens, the last one T_END.
 * Returns the number of tokens, or -1 for a character it does not know.
 */
int tokenize(const char *text, token *tokens, int max)
{
  int n = 0;
  while (n < max - 1) {
    while (isspace((unsigned char)*text))
      text++;
    if (*text == '\0')
      break;
    if (IS_DIGIT(*text)) {
      tokens[n].kind = T_NUMBER;
      tokens[n].value = read_number(&text);
    } else {
      switch (*text++) {
      case '+': tokens[n].kind = T_PLUS; break;
      case '-': tokens[n].kind = T_MINUS; break;
      case '*': tokens[n].kind = T_TIMES; break;
      case '/': tokens[n].kind = T_DIVIDE; break;
      case '(': tokens[n].kind = T_LPAREN; break;
      case ')': tokens[n].kind = T_RPAREN; break;
      default: return -1;
      }
    }
    n++;
  }
  tokens[n].kind = T_END;
  return n + 1;
}
