/* Defines one constant in the header that m.c names in angle brackets. */
#define FROM_LIB 1
