// ovira-batch: many structures -> one table (batch/cli.cpp has the options).
#include "batch/cli.h"

int main(int argc, char** argv) { return batch::batchMain(argc, argv); }
