/* Defines functions that return function pointers and calls made through members, parameters and
   the results of other calls, with varied spacing around the stars. */
struct ops { int (*get)(int); };
/* The function is pick, taking n; the last (int) belongs to the function its returned pointer
   points to. */
static int (*pick(int n))(int)
{
    return 0;
}
int (* spaced(int a))(int)
{
    return 0;
}
int use(struct ops *ops, int (*handler)(int))
{
    (*ops->get(1))(2);
    (* handler)(3);
    handler(4);
    (* handler)(5);
    (*(ops->get))(6);
    /* The second pair of parentheses calls the returned pointer: pick receives 8, and 9 goes to
       what it returns. */
    return pick(8)(9) + spaced(10)(11);
}
int many(long parameter_number_1, long parameter_number_2, long parameter_number_3, long parameter_number_4, long parameter_number_5, long parameter_number_6, long parameter_number_7, long parameter_number_8, long parameter_number_9)
{
    return use(0, 0);
}
