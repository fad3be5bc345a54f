/* One variable, the same text as alpha.c in this folder. */
int x;
