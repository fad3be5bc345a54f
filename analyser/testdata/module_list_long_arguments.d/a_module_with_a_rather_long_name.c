/* One variable and no function, in a file with a long name. */
int x;
