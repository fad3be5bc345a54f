/* A file comment
   over two lines */
#include <stdio.h>
int  count = 0 ;	/* tab before comment */
char *name = "a \"quoted\" string";
char c = '\'';
int a/* between */b;
x = y // line comment
  + z;
   #define INDENTED 1
a = b # c;
/* outer /* nested */ still comment */ int after;
f ( a , b ) ;
