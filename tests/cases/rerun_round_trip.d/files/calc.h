/* calc.h - shared declarations of the little calculator */
#ifndef CALC_H
#define CALC_H

/* Text becomes a token array in tokenize, and evaluate reads it up to T_END. */
#define MAX_TOKENS 64
/* May evaluate its argument twice, so avoid side effects. */
#define IS_DIGIT(c) ((c) >= '0' && (c) <= '9')

typedef enum { T_NUMBER, T_PLUS, T_MINUS, T_TIMES, T_DIVIDE, T_LPAREN, T_RPAREN, T_END } token_kind;

typedef struct {
  token_kind kind;
  long value;
} token;

int tokenize(const char *text, token *tokens, int max);
long evaluate(const token *tokens, int count, int *error);
void report(const char *format, ...);

#endif
