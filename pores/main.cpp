// ovira-pores: periodic framework -> pore descriptors (see pores/cli.cpp).
#include "pores/cli.h"

int main(int argc, char** argv) { return pores::runCommandLine(argc, argv); }
