/* main.c - reads expressions line by line and prints their values */
#include <stdio.h>
#include <string.h>
#include "calc.h"

/* Strips the line end that fgets leaves in the buffer. */
static void chomp(char *line)
{
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n')
    line[n - 1] = '\0';
}

/*
 * Evaluates one line and prints its value, or says why it could not.
 * Returns 0 when the line was evaluated.
 */
static int do_line(const char *line)
{
  token tokens[MAX_TOKENS];
  int error = 0;
  int count = tokenize(line, tokens, MAX_TOKENS);
  long value;

  if (count < 0) {
    report("cannot read \"%s\"", line);
    return 1;
  }
  value = evaluate(tokens, count, &error);
  if (error)
    return 1;
  printf("%ld\n", value);
  return 0;
}

int main(void)
{
  char line[256];
  int failures = 0;

  while (fgets(line, sizeof line, stdin) != NULL) {
    chomp(line);
    failures += do_line(line);
  }
  return failures ? 1 : 0;
}
