// ovira-prep: structure file -> prepared ovira run (see prep/cli.cpp).
#include "prep/cli.h"

int main(int argc, char** argv) { return prep::runCommandLine(argc, argv); }
