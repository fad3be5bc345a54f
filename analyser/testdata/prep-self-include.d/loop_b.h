#include "loop_a.h" // back again
#include "self.h"
#define B_SEEN 1
