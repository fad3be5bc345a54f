/* main.c - the fixture's entry */
#include <stdio.h>
#include "util.h"

/* Runs the fixture: parses, then reports. */
int main(void)
{
  int n = parse("12");
  report(n);
  printf("done\n");
  return 0;
}
