/*
 * Combines a macro from sys.h with one defined here; f returns 2 + 1 = 3.
 */
#include <sys.h>
#define LOCALMIN(a,b) ((a)<(b)?(a):(b))
int f(void) { return LIBMAX(1, 2) + LOCALMIN(1, 2); }
