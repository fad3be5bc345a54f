/*
 * Holds #endif, #else and #elif lines with no #if open before them, around two ordinary functions.
 */
#endif
#else
int after_else(void) { return 1; }
#endif
#elif 1
int after_elif(void) { return 2; }
