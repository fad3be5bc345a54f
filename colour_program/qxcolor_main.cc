// Entry point of QXCOLOR.
#include "colour_program/qxcolor.h"

int main(int argc, char** argv) { qx::qxcolor_main(argc, argv); }
