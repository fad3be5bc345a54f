/* empty.c - a module without functions */
static const int unused_table[] = { 1, 2, 3 };
