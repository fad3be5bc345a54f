/*
 * Includes sub/inner.h, which includes this file back, and then itself, all before LOCAL is
 * defined.
 */
#include "sub/inner.h"
#include "local.h"
#define LOCAL 1
