/* One variable in a header, which declares no types. */
int x;
