int f(void)
{
    x = 1;
    k());
}
