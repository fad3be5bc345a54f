/* One variable in a source file inside the src folder. */
int x;
