/* One variable, under a longer file name than its neighbours alpha.c and beta.c. */
int x;
