// qxsetup: writes the first colour file and the compiler's master batch
// files in the current directory, asking on the console.
#include <iostream>

#include "setup/setup_run.h"

int main() { return qx::run_setup(std::cin, std::cout, "."); }
