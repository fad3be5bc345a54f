/* Forwards the call and hands its result back unchanged. */
int f(void) { return g(); }
