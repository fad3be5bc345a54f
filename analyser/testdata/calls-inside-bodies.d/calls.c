/* Puts call shapes side by side inside bodies: plain, nested and through a pointer, next to casts,
   sizeof and a global initialiser. */
extern int helper(int);
int worker(int n)
{
    int r = helper(n);
    r = helper(r) + other(r);
    if (r) done(r);
    while (r > 0) r--;
    r = (int)n;
    r = (*fp)(r);
    /* Without the star this is still a call: fp is a value in parentheses, where (int) two lines
       up is a type. */
    r = (fp)(r);
    r = sizeof(r);
    return (r);
}
int second(void)
{
    return worker(1) + helper(2);
}
int table[] = { compute(1), 2 };
