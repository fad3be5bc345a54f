/* eval.c - a recursive-descent evaluator over the tokens */
#include <stdarg.h>
#include <stdio.h>
#include "calc.h"

static const token *next;
static int *failed;

static long expression(void);

/* A number or a parenthesised expression. */
static long primary(void)
{
  long value;
  if (next->kind == T_NUMBER)
    return (next++)->value;
  if (next->kind == T_LPAREN) {
    next++;
    value = expression();
    if (next->kind != T_RPAREN)
      report("missing )");
    else
      next++;
    return value;
  }
  report("number expected");
  *failed = 1;
  return 0;
}

/* Products and quotients, left to right. */
static long term(void)
{
  long value = primary();
  while (next->kind == T_TIMES || next->kind == T_DIVIDE) {
    token_kind op = (next++)->kind;
    long right = primary();
    if (op == T_TIMES)
      value *= right;
    else if (right == 0) {
      report("division by zero");
      *failed = 1;
    } else
      value /= right;
  }
  return value;
}

/* Sums and differences, left to right. */
static long expression(void)
{
  long value = term();
  while (next->kind == T_PLUS || next->kind == T_MINUS) {
    token_kind op = (next++)->kind;
    long right = term();
    value = op == T_PLUS ? value + right : value - right;
  }
  return value;
}

/* Evaluates the tokens; *error is set when they do not form an expression. */
long evaluate(const token *tokens, int count, int *error)
{
  long value;
  (void)count;
  next = tokens;
  failed = error;
  value = expression();
  if (next->kind != T_END) {
    report("unexpected token");
    *error = 1;
  }
  return value;
}

/* Prints a message about the current line on the error stream. */
void report(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  fputs("calc: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}
