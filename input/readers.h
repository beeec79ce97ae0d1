// Readers of the two input files. Each fills its part of the model and
// returns 1, or 0 when its file cannot be opened (or is not a readable file).
#pragma once

#include <cstdio>

struct Model;

int readControlFile(Model& m, const char* fileName);
void readControlLine(Model& m, FILE* file);

int readStructureFile(Model& m, const char* fileName);
int elementColor(const char* atomName);

// Opens a file for reading as text; null when it cannot be opened or its
// first read fails (a directory opens on some systems but cannot be read).
FILE* openInputFile(const char* fileName);
