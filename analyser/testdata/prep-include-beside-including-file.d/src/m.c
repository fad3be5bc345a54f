/*
 * f returns 2: LOCAL comes from local.h, and INNER from sub/inner.h, which local.h includes.
 */
#include "local.h"
#include "top.h"
#include "nowhere.h"
int f(void) { return LOCAL + INNER; }
