static int copy(int fd, char *buf, int amt)
{
  int got;
#if defined(USE_A)
  while( (got = read_a(fd, buf, amt))!=amt ){
#else
  while( (got = read_b(fd, buf, amt))!=amt ){
#endif
    if( got<0 ) return fail(got);
    amt -= got;
  }
  return 0;
}
int pick(int n)
{
#ifdef ONE
  if (n == 1) {
#elif defined(TWO)
  if (n == 2 &&
      ready(n)) {
#else
  {
#endif
    n = twice(n);
  }
#ifdef NESTED
  while (check(n
# ifdef INNER
             , 1)) {
# else
             )) {
# endif
    n--;
  }
#else
  for (;;) {
    break;
  }
#endif
  return n;
}
int odd(int n)
{
#ifdef OPEN
  n++;
#else
  if (n) {
#endif
#if LEVEL > 1
  n = scale(n, LEVEL
#elif LEVEL
  n = scale(n
#else
  n = (n);
#endif
  );
  return count(n);
}
int last(void)
{
  return copy(0, 0, 0) + pick(1) + odd(2);
}
