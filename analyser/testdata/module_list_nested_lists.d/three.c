/* One variable and no function, as in one.c and two.c. */
int x;
