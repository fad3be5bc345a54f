/* Sets keywords that take parentheses, such as typeof, asm and _Static_assert, among pointer
   declarators and ordinary calls like helper, release and exit. */
typedef block_state (*compress_func)(deflate_state *s, int flush);
static int g(int) __attribute__((unused));
static int g(int a)
{
    return helper(a);
}
struct page_ops {
    /* xCellSize points to a function, while rows below it points to an array of four u8 and takes
       no arguments. */
    u16 (*xCellSize)(MemPage *p, u8 *cell);
    u8 (*rows)[4];
};
__attribute__((noreturn)) void die(const char *why)
{
    typeof(why) copy = why;
    asm volatile("nop");
    __asm__ __volatile__("nop" : : : "memory");
    _Static_assert(sizeof(int) == 4, "int");
    release(*slot);
    (*hook)(copy);
    exit(1);
}
int aligned_value __attribute__((aligned(8)));
/* The asm label sets the symbol name of h to h_impl; it is not part of the parameter list. */
int h(int) asm("h_impl");
