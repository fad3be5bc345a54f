int x;
/* open comment
int f(void) { }
