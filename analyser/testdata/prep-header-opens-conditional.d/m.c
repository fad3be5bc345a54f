/*
 * Includes open.h, which defines OPEN_H and ends with an #ifdef still open, so the first #endif
 * here pairs with a line in the header.
 */
#include "open.h"
int hidden(void) { return 0; }
#endif
#ifdef OPEN_H
int shown(void) { return 1; }
#endif
