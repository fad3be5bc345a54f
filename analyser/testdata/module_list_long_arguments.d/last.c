/* A single variable; there is no function here to list or call. */
int x;
