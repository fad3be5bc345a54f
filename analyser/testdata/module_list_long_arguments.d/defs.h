/* One variable in a header, with neither a macro nor a function. */
int x;
