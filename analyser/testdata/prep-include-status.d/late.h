/* Defines LATE, the constant that f in m.c returns. */
#define LATE 1
