/* Defines the single constant HERE for the module that includes it. */
#define HERE 1
