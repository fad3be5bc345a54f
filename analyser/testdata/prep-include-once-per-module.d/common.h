/* Provides a constant and a macro to both modules; TWICE(2) becomes ((2) + (2)). */
#define SHARED 1
#define TWICE(x) ((x) + (x))
