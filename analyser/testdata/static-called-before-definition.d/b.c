/* Declares the static helper ahead of early, which calls it before its body appears further down. */
static int helper(int);
int early(void)
{
    return helper(0);
}
static int helper(int x)
{
    return x;
}
