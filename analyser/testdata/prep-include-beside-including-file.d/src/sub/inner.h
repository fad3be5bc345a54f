/*
 * Includes local.h through the parent folder, a path that fits when counted from this file's own
 * folder.
 */
#include "../local.h"
#define INNER 1
