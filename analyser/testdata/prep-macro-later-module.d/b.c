/* Uses SQ with one argument before this module defines it, then with two after its own definition. */
int fb_before(int v) { return SQ(v); }

#define SQ(y, z) ((y)*(z))
int fb(int v) { return SQ(v, v); }
