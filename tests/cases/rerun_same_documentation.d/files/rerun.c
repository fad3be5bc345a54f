#define GREETING "hello there"
#define twice(x) ((x) * 2)

/* Starts the run.  Works with DIRECT_CALLS set.
#ifdef OLD
   old_start();
#endif
.dotted
!bang
BEGIN here
 */
static int start(void) { return step(1); }

/* The first step. */
int step(int x) { return x; }

/* The second step, of the same name. */
int step(int x) { return x + 1; }

int first(void) { return step(1); }

int wide(unsigned long first_argument, unsigned long second_argument, const char *third_argument, int fourth, long fifth_argument_here) {
  return start() + first();
}

/*
 * line 00 of a long description that goes on and on
 * line 01 of a long description that goes on and on
 * line 02 of a long description that goes on and on
 * line 03 of a long description that goes on and on
 * line 04 of a long description that goes on and on
 * line 05 of a long description that goes on and on
 * line 06 of a long description that goes on and on
 * line 07 of a long description that goes on and on
 * line 08 of a long description that goes on and on
 * line 09 of a long description that goes on and on
 * line 10 of a long description that goes on and on
 * line 11 of a long description that goes on and on
 * line 12 of a long description that goes on and on
 * line 13 of a long description that goes on and on
 * line 14 of a long description that goes on and on
 * line 15 of a long description that goes on and on
 * line 16 of a long description that goes on and on
 * line 17 of a long description that goes on and on
 * line 18 of a long description that goes on and on
 * line 19 of a long description that goes on and on
 * line 20 of a long description that goes on and on
 * line 21 of a long description that goes on and on
 * line 22 of a long description that goes on and on
 * line 23 of a long description that goes on and on
 * line 24 of a long description that goes on and on
 * line 25 of a long description that goes on and on
 * line 26 of a long description that goes on and on
 * line 27 of a long description that goes on and on
 * line 28 of a long description that goes on and on
 * line 29 of a long description that goes on and on
 * line 30 of a long description that goes on and on
 * line 31 of a long description that goes on and on
 * line 32 of a long description that goes on and on
 * line 33 of a long description that goes on and on
 * line 34 of a long description that goes on and on
 * line 35 of a long description that goes on and on
 * line 36 of a long description that goes on and on
 * line 37 of a long description that goes on and on
 * line 38 of a long description that goes on and on
 * line 39 of a long description that goes on and on
 * line 40 of a long description that goes on and on
 * line 41 of a long description that goes on and on
 * line 42 of a long description that goes on and on
 * line 43 of a long description that goes on and on
 * line 44 of a long description that goes on and on
 */
int described(void) { return 0; }

int twice(int x) { return x + x; }

int user(void) { return twice(2) + described() + wide(1, 2, "", 4, 5); }
