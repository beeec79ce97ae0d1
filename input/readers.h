// Readers of the two input files. Each fills its part of the model and
// returns 1, or 0 when its input cannot be opened (or is not a readable
// file); a fatal condition met while reading is raised in the model.
#pragma once

#include <cstddef>  // size_t
#include <cstdio>   // FILE

struct Model;

// An input read line by line: an open file, or a text in memory, which is
// read exactly as the same bytes in a file would be.
struct LineSource {
    FILE* file = nullptr;
    const char* text = nullptr;
    size_t size = 0;
    size_t at = 0;
};

// As fgets: at most size - 1 characters, up to and including a line end,
// then a terminating zero; null, with the buffer untouched, at the end.
char* readLine(char* buffer, int size, LineSource& source);
void closeSource(LineSource& source);

// A reader of one input run on a file (0 when it cannot be opened) or on a
// text in memory; returns what the reader returns.
int readFile(Model& m, const char* fileName, int (*reader)(Model&, LineSource&));
int readText(Model& m, const char* text, size_t size, int (*reader)(Model&, LineSource&));

// Opens a file for reading as text; null when it cannot be opened or its
// first read fails (a directory opens on some systems but cannot be read).
FILE* openInputFile(const char* fileName);

int readControlFile(Model& m, const char* fileName);
int readControlText(Model& m, const char* text, size_t size);
int readControl(Model& m, LineSource& source);
void readControlLine(Model& m, LineSource& source);
void readControlLine(Model& m, FILE* file);

int readStructureFile(Model& m, const char* fileName);
int readStructureText(Model& m, const char* text, size_t size);
int readStructure(Model& m, LineSource& source);
int elementColor(const char* atomName);
