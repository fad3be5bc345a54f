/* One variable and no function, so nothing here can be called. */
int x;
