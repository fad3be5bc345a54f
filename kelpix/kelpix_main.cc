// Entry point of KELPIX.
#include "kelpix/kelpix.h"

int main(int argc, char** argv) { qx::kelpix_main(argc, argv); }
