/* One variable and no function, as in one.c and three.c. */
int x;
