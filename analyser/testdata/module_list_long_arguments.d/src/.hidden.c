/* One variable, in a file whose name starts with a dot. */
int x;
