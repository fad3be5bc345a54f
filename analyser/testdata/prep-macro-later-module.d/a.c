/* Defines SQ with one parameter; b.c defines the same name with two. */
#define SQ(x) ((x)*(x))
int fa(int v) { return SQ(v); }
