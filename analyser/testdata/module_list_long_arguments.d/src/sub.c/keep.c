/* One variable, in a folder whose own name ends in .c like a source file. */
int x;
