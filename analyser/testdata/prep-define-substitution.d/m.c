/* Exercises macro bodies that name other macros, along with redefinition, #undef, continued lines,
   parameters and very long values. */
#define A 1
/* The body has no parentheses, so B becomes 1+1 as text. */
#define B A+1
#define XY 7
#define X 3
/* XY must be taken as one whole name, giving 7; matching the shorter X first would give 3 followed
   by Y. */
#define Z XY
#define NOVALUE
#define NOVALUE
#define SAME 1
#define SAME 1
/* The value differs here, whereas the line before repeats SAME with the value it already had. */
#define SAME 2
#define GONE 5
#undef GONE
#undef NEVER_DEFINED
#define D NOVALUE
#define SPACED   lots of   room   
#define CONT 1 + \
    2
#define F(x) ((x) + A)
#define G(a, b) \
   a + \
   b
#define BAD(x (x)
#define while(c) for (;c;)
#define LONG 012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789
#define LONGER LONGxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
#define
/* F(v) becomes ((v) + 1) through A, and G(v, v) becomes v + v, so f(3) is 4 + 6 = 10. */
int f(int v) { return F(v) + G(v, v); }
