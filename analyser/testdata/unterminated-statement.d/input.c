/* Ends on a #define whose closing backslash asks for a further line where the text stops. */
int x;
#define LONG 1 \
