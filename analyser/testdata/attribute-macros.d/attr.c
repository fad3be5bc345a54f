/* Attribute macros given constants come before prototypes: no definition. */
extern __printf(3, 4) __cold
void report(struct sb *sb, int level, const char *fmt, ...);
extern __printf(1, 2) void say(const char *fmt, ...);
static __aligned(8) int table[4];
/* An old-style definition still names its parameters. */
int sum(a, b)
int a;
int b;
{
    return report(0, a, "%d", b);
}
