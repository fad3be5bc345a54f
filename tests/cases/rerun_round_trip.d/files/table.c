/* table.c - dispatch through a table of handlers; no documentation below */
#include <stdio.h>

typedef int (*handler)(int);

static int twice(int x) { return 2 * x; }

static handler handlers[] = { twice };

int dispatch(int which, int value)
{
  handler h = handlers[which];
  printf("dispatching %d\n", which);
  return (*h)(value);
}
