/*
 * Includes itself as well as self.h, whose chain of headers supplies the A_SEEN and B_SEEN that f
 * adds.
 */
#include "self.h"
#include "m.c"
int f(void) { return A_SEEN + B_SEEN; }
