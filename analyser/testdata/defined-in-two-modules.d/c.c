/* Calls dup without defining it; a.c and b.c both do, so the name alone does not pick one. */
int uc(void) { return dup(); }
