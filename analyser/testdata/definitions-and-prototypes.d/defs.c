/*
 * Mixes prototypes, variables, function pointers and definitions in several layouts, so that a
 * reader must tell a body from a mere declaration.
 */
#include <stdio.h>
int proto(int a);
/* two is a prototype standing between the plain variables one and three in a single declaration. */
int one, two(void), three;
int (*handler)(int) = proto;
static int (*table[4])(void);
extern char *copy_text(const char *s);

/* Makes a name. */
static char *
make_name(const char *base, int n)
{
    return 0;
}

int old_style(a, b)
int a;
char *b;
{
    return a;
}

void spread(int first,
            long second)
{
}

/* Neither the result nor x has a type; in C89 both are int. */
plain(x)
{
}

int
wide(int alpha_parameter, long beta_parameter, const char *gamma_parameter, double delta_parameter, void *epsilon_parameter, int zeta)
{
}

int main(void) { return 0; }
int x = (int)3;
