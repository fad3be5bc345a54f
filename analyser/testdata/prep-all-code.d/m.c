/*
 * Places zero under a false #if and inside under an undefined name, so a reading of all code meets
 * functions that a compiler would skip.
 */
#if 0
int zero(void) { return 0; }
#else
int other(void) { return 1; }
#endif
#error not reported while all code is analysed
#pragma once
#ifdef NOT_DEFINED
int inside(void) { return 2; }
#endif
#if 1
#endif
