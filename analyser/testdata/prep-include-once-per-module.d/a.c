/*
 * Includes common.h twice in a row and uses its TWICE, so fa returns 2.
 */
#include "common.h"
#include "common.h"
int fa(void) { return TWICE(1); }
