// The output layer: the PostScript drawing "ovira.ps", the results sections
// of the log, and the drawing of the structure itself.
#pragma once

#include <cstddef>  // size_t
#include <cstdio>   // FILE

struct Model;

// ---- Drawing writer (output/drawing.cpp) ----------------------------------
// Opens the drawing: the file `fileName`, or with null, into the model's
// capture (or nowhere without one); 0 after raising "Can't Open Output File!".
int openDrawing(Model& m, const char* fileName);
int closeDrawing(Model& m);
int drawArc(Model& m, double u, double v, double w, double radius, int startDeg, int endDeg,
            const char* name);
int drawLine(Model& m, double uA, double vA, double wA, double uB, double vB, double wB,
             const char* nameA, const char* nameB);
int selectPen(Model& m, int penRole);
int selectColor(Model& m, int colorCode);
int writeTitle(Model& m, const char* text);
int writeMessage(Model& m, const char* text);
void writeComment(Model& m, const char* text);
int flushDrawing(Model& m);
int defineMesh(Model& m, int view);
int beginViewGroup(Model& m, int view);
int writeReverseMatrix(Model& m);
int endViewGroup(Model& m);

// Text into the drawing or the log, or into the plane's capture when the
// model has one; every writer of the plane operations goes through these.
void writeDrawingText(Model& m, const char* text, size_t length);
void writeLogText(Model& m, const char* text, size_t length);

// printf-formatted text into the log or the drawing, through the two above.
void printLog(Model& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
void printDrawing(Model& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The log's file is flushed (a capture needs none).
void flushLog(Model& m);

// A large buffer of the caller's for a stream just opened.
void bufferStream(std::FILE* file, char* buffer, size_t size);

// Closes a stream and remembers whether any write to it failed; returns 1
// when everything written reached the file.
int closeStream(std::FILE* file);

// ---- Results log (output/results.cpp) -------------------------------------
int writeResults(Model& m);
void listVoidAtoms(Model& m);

// ---- Structure drawing (output/structure_view.cpp) ------------------------
void drawStructureView(Model& m);
