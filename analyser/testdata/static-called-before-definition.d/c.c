/* Calls helper with neither a declaration nor a definition in this module; the one in b.c is
   static. */
int late(void)
{
    return helper(3);
}
