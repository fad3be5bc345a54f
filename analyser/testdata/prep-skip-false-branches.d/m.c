/* Puts a function in each branch of several conditionals; with ON defined as 1, the conditions
   choose taken, elif_taken and else_taken. */
#define ON 1
#if ON
int taken(void) { return 1; }
#elif ON
/* ON is true here as well, but a chain takes just its first true branch. */
int elif_after_taken(void) { return 2; }
#else
int else_after_taken(void) { return 3; }
#endif
#if 0
int left_out(void) { return 4; }
#ifdef ON
/* ON is defined, yet this stays out because the enclosing #if 0 is false; its #else is dropped for
   the same reason. */
int nested_in_skipped(void) { return 5; }
#else
int nested_else(void) { return 6; }
#endif
int still_left_out(void) { return 7; }
#elif defined(ON)
int elif_taken(void) { return 8; }
#else
int else_not_taken(void) { return 9; }
#endif
#ifndef ON
int not_on(void) { return 10; }
#else
int else_taken(void) { return 11; }
#endif
#pragma anything
#error stops nothing
#
#line 40
