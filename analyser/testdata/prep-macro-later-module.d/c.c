/* Uses SQ with two arguments but defines no SQ; the form in b.c fits, the one in a.c does not. */
int fc(int v) { return SQ(v, 1); }
