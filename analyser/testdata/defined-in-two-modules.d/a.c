/* Defines dup, as b.c does too; ua calls it beside the definition in its own module. */
int dup(void) { return 1; }
int ua(void) { return dup(); }
