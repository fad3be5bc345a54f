/* Parsed text becomes an int, which report passes to lib_write. */
int parse(const char *text);
void report(int n);
void lib_write(int n);
