/* Defines TOP_FROM as src; the top.h one folder up says cwd, so the value shows which was read. */
#define TOP_FROM src
