/* One variable, the same declaration as in two.c and three.c. */
int x;
