int f(void)
{
    puts("never closed);
}
