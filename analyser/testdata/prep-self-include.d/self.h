#ifndef SELF_H
#define SELF_H
#include "self.h"
#include "./self.h"
#include "loop_a.h"
#endif
