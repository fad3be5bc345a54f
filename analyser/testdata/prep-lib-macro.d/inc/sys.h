/* Defines a two-argument maximum and a constant, for a module that includes this header in angle
   brackets. */
#define LIBMAX(a,b) ((a)>(b)?(a):(b))
#define LIBCONST 4
