/* One variable only; despite the file's name, no main function is defined. */
int x;
