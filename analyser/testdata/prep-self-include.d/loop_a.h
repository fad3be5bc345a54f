/*
 * Includes loop_b.h, which includes this file back, before it reaches the definition of A_SEEN.
 */
#include "loop_b.h"
#define A_SEEN 1
