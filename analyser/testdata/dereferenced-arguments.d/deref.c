/* Passes pointers dereferenced once and twice as arguments, beside a call made through the pointer
   cmp. */
void drop(int **slot)
{
    int (*cmp)(int) = 0;
    release(*slot);
    (*cmp)(1);
    if (*slot) forget(**slot);
}
