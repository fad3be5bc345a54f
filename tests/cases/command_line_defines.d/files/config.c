/*
 * Macros choose which functions exist; names are case-sensitive, so Fast differs from FAST.
 */
#ifdef Fast
int quick(void) { return tune(Mode); }
#else
int slow(void) { return tune(0); }
#endif
#if defined(lower_case) && !LEVEL
int chosen(void) { return 1; }
#endif
#ifdef FAST
int upper_cased(void) { return 2; }
#endif
