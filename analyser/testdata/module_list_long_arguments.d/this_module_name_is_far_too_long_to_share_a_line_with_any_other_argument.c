/* One variable; the length of the file name is what sets this module apart. */
int x;
