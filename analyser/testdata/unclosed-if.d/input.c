/*
 * Starts with an #endif that has no #if before it, and ends with #if A still open.
 */
#endif
#if A
int a;
#ifdef B
#endif
