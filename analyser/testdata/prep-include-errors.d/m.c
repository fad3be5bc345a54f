#include "missing.h"
#include "unterminated.h
#include"glued.h"
#include <stdio.h>
#include <stdlib.h>
#include NAME_FROM_MACRO
#include "dir"
#include "here.h"
#include
int after(void) { return 0; }
