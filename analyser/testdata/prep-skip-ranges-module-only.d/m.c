/*
 * Skips left_out under its own #if 0 and keeps kept, which returns the 2 that part.h defines.
 */
#include "part.h"
#if 0
int left_out(void) { return 0; }
#endif
int kept(void) { return FROM_HEADER; }
