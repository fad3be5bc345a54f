/* A second dup, returning 2 where the one in a.c returns 1; ub calls it beside this definition. */
int dup(void) { return 2; }
int ub(void) { return dup(); }
