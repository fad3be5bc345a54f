/* Defines TOP_FROM as cwd, the counterpart of src/top.h, which defines the same name as src. */
#define TOP_FROM cwd
