// Entry point of KELPIX.
#include "foundation/replacement.h"
#include "kelpix/kelpix.h"

int main(int argc, char** argv) {
  qx::keep_former_file_if_asked(argc, argv);
  qx::kelpix_main(argc, argv);
}
