#include "util.h"

typedef void (*sink)(int);

static int digit(char c)
{
  return c - '0';
}

/* Reads a decimal number. */
int parse(const char *text)
{
  int value = 0;
  while (*text)
    value = value * 10 + digit(*text++);
  return value;
}

static void out(int n) { lib_write(n); }

static sink sinks[] = { out };

/* Hands the number to every sink. */
void report(int n)
{
  sink s = sinks[0];
  (*s)(n);
}
