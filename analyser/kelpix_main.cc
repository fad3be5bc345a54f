// Entry point of KELPIX.
#include "analyser/kelpix.h"

int main(int argc, char** argv) { qx::kelpix_main(argc, argv); }
