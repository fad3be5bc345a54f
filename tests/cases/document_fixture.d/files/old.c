/* old.c - an old-style definition */
int twice(x)
int x;
{
  return 2 * x;
}
