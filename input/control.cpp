// Reads the control file "ovira.cnt" into the control parameters: title,
// switches and counts, drawing settings, atom lists, radius table, range.
// Validates nothing but the list capacities; never touches the atom table
// except for the guest marks. Also holds the line reader of both inputs.
#include <cstdio>   // fgets, sscanf
#include <cstring>  // strlen, memchr, memcpy

#include "input/readers.h"
#include "model/model.h"

FILE* openInputFile(const char* fileName) {
    FILE* file = std::fopen(fileName, "r");
    if (!file) return nullptr;
    int c = std::fgetc(file);
    if (std::ferror(file)) {
        std::fclose(file);
        return nullptr;
    }
    if (c != EOF) std::ungetc(c, file);
    return file;
}

char* readLine(char* buffer, int size, LineSource& source) {
    if (source.file) return std::fgets(buffer, size, source.file);
    if (size < 1 || source.at >= source.size) return nullptr;
    size_t room = static_cast<size_t>(size - 1);
    size_t left = source.size - source.at;
    size_t take = left < room ? left : room;
    const char* from = source.text + source.at;
    if (const void* end = std::memchr(from, '\n', take))
        take = static_cast<size_t>(static_cast<const char*>(end) - from) + 1;
    std::memcpy(buffer, from, take);
    buffer[take] = '\0';
    source.at += take;
    return buffer;
}

void closeSource(LineSource& source) {
    if (source.file) std::fclose(source.file);
    source.file = nullptr;
}

int readFile(Model& m, const char* fileName, int (*reader)(Model&, LineSource&)) {
    LineSource source;
    source.file = openInputFile(fileName);
    if (!source.file) return 0;
    int done = reader(m, source);
    closeSource(source);
    return done;
}

int readText(Model& m, const char* text, size_t size, int (*reader)(Model&, LineSource&)) {
    LineSource source;
    source.text = text;
    source.size = size;
    return reader(m, source);
}

// A read takes at most 79 characters and stops after the line end, so a
// longer line is continued by the next read; a line of exactly 79 characters
// leaves its line end to be read as an empty line. At the end of the file the
// buffer keeps the last line read, which may be a comment line.
void readControlLine(Model& m, LineSource& source) {
    do {
        if (!readLine(m.lineBuffer, INPUT_LINE_CHARS + 1, source)) return;
    } while (m.lineBuffer[0] == '#');
}

void readControlLine(Model& m, FILE* file) {
    LineSource source;
    source.file = file;
    readControlLine(m, source);
}

namespace {

// Number of lines that hold `count` entries at `perLine` to a line.
int listLines(int count, int perLine) {
    return count > 0 ? (count + perLine - 1) / perLine : 0;
}

// Column-line fields are scanned one by one, each from its own start column
// on to the end of the text; a field that starts at or past the end of the
// text finds no number (null), leaving its target as it was.
const char* fieldAt(const Model& m, int column) {
    return column < static_cast<int>(std::strlen(m.lineBuffer)) ? m.lineBuffer + column : nullptr;
}

void readTitle(Model& m) {
    // At most 39 characters, the rest zero; then cut at the first line end.
    for (char& c : m.title) c = '\0';
    for (int k = 0; k < TITLE_SIZE - 1 && m.lineBuffer[k]; ++k) m.title[k] = m.lineBuffer[k];
    for (char& c : m.title)
        if (c == '\r' || c == '\n') c = '\0';
}

// 0 after raising the fatal condition of a count beyond its capacity.
int checkCounts(Model& m) {
    if (m.usedCount > MAX_USED) return raiseFatal(m, Fatal::TooManyUsedAtoms);
    if (m.bondCount > MAX_BONDS) return raiseFatal(m, Fatal::TooManyBonds);
    if (m.guestCount > MAX_GUESTS) return raiseFatal(m, Fatal::TooManyGuestAtoms);
    return 1;
}

void applyDrawingDefaults(Model& m) {
    if (m.drawScale == 0.0) m.drawScale = 1.0;  // also catches -0.0
    for (int role = 1; role <= 4; ++role)
        if (m.penTable[role - 1] == 0) m.penTable[role - 1] = role;
}

}  // namespace

int readControlFile(Model& m, const char* fileName) { return readFile(m, fileName, readControl); }

int readControlText(Model& m, const char* text, size_t size) { return readText(m, text, size, readControl); }

// Returns 1 also after a count beyond capacity: the condition is raised in
// the model and the rest of the input is not read.
int readControl(Model& m, LineSource& source) {
    readControlLine(m, source);
    readTitle(m);

    readControlLine(m, source);
    std::sscanf(m.lineBuffer, "%7d%7d%7d%7d%7d%7d%7d%7d%7d", &m.viewSelector, &m.fixedRange,
                &m.areaSampling, &m.drawStructure, &m.listSectionAtoms, &m.guestCircles,
                &m.usedCount, &m.bondCount, &m.guestCount);
    if (!checkCounts(m)) return 1;

    readControlLine(m, source);
    std::sscanf(m.lineBuffer, "%7lf%7lf%7d%7d%7d%7d", &m.drawScale, &m.markerRadius,
                &m.penTable[0], &m.penTable[1], &m.penTable[2], &m.penTable[3]);
    applyDrawingDefaults(m);

    // List fields convert into temporaries that keep their last value, so a
    // field without a number repeats the one converted before it.
    int usedTemp = 0, bondTempA = 0, bondTempB = 0, guestTemp = 0;
    for (int line = 0; line < listLines(m.usedCount, 10); ++line) {
        readControlLine(m, source);
        for (int k = 0; k < 10; ++k) {
            if (const char* field = fieldAt(m, 7 * k)) std::sscanf(field, "%7d", &usedTemp);
            m.usedList[line * 10 + k] = usedTemp - 1;
        }
    }
    for (int line = 0; line < listLines(m.bondCount, 5); ++line) {
        readControlLine(m, source);
        for (int k = 0; k < 5; ++k) {
            if (const char* field = fieldAt(m, 14 * k))
                std::sscanf(field, "%7d%7d", &bondTempA, &bondTempB);
            m.bondFirst[line * 5 + k] = bondTempA - 1;
            m.bondSecond[line * 5 + k] = bondTempB - 1;
        }
    }
    for (int line = 0; line < listLines(m.guestCount, 10); ++line) {
        readControlLine(m, source);
        for (int k = 0; k < 10; ++k) {
            if (const char* field = fieldAt(m, 7 * k)) std::sscanf(field, "%7d", &guestTemp);
            m.guestList[line * 10 + k] = guestTemp - 1;
            if (guestTemp >= 1 && guestTemp <= MAX_ATOMS) m.guestFlag[guestTemp - 1] = 1;
        }
    }

    readControlLine(m, source);
    for (int k = 0; k < 10; ++k)
        if (const char* field = fieldAt(m, 7 * k)) std::sscanf(field, "%7lf", &m.radiusByType[k + 1]);

    readControlLine(m, source);
    std::sscanf(m.lineBuffer, "%7lf%7lf%7lf%7lf%7lf%7lf%7lf", &m.axisMin[0], &m.axisMax[0],
                &m.axisMin[1], &m.axisMax[1], &m.axisMin[2], &m.axisMax[2], &m.gridStep);

    return 1;
}
