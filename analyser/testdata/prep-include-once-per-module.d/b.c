/*
 * Includes common.h once, as a separate module from a.c, and fb returns 4.
 */
#include "common.h"
int fb(void) { return TWICE(2); }
