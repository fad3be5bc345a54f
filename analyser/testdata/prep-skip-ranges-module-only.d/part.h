/*
 * Has a skipped stretch of its own: IN_SKIPPED stays undefined, while FROM_HEADER after it is
 * defined.
 */
#if 0
#define IN_SKIPPED 1
#endif
#define FROM_HEADER 2
