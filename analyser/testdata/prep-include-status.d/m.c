/*
 * Names late.h first inside #if 0 and then outside it, so f gets LATE from the second include.
 */
#if 0
#include "late.h"
#endif
#include "late.h"
#include <lib.h>
#include "gone.h"
int f(void) { return LATE; }
