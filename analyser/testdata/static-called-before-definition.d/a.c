/* Calls helper without declaring it; the only definitions by that name are static in b.c. */
int main(void)
{
    return helper(1);
}
