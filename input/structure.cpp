// Reads the structure file "ovira.dat": one atom per line, and the keyword
// lines ORIGIN, VMT, RVMT and SPHERE that set the frame. Writes the atom
// table with every position already moved into the computing frame.
#include <cstdio>   // fgets, sscanf
#include <cstring>  // strlen, strncmp

#include "input/readers.h"
#include "model/model.h"

namespace {

void resetFrame(Model& m) {
    m.atomCount = 0;
    for (int j = 0; j < 3; ++j) {
        m.origin[j] = 0.0;
        m.sphereCenter[j] = 0.0;
        for (int k = 0; k < 3; ++k) {
            m.viewMatrix[j][k] = j == k ? 1.0 : 0.0;
            m.reverseMatrix[j][k] = j == k ? 1.0 : 0.0;
        }
    }
    m.sphereRadius = 0.0;
}

// Shift by the origin, then multiply by the view matrix; row j of the matrix
// makes coordinate j.
void transformPoint(const Model& m, double p[3]) {
    double d[3];
    for (int j = 0; j < 3; ++j) d[j] = p[j] - m.origin[j];
    for (int j = 0; j < 3; ++j)
        p[j] = m.viewMatrix[j][0] * d[0] + m.viewMatrix[j][1] * d[1] + m.viewMatrix[j][2] * d[2];
}

// The text from `column` on, or null when the line's text ends before it
// (a scan from there finds no number).
const char* textFrom(const char* line, int column) {
    return column < static_cast<int>(std::strlen(line)) ? line + column : nullptr;
}

// Row digit r of a matrix line: rows 0..2; -1 for anything else, which
// the reader refuses.
int matrixRow(char digit) { return digit < '0' || digit > '2' ? -1 : digit - '0'; }

void scanRow(const char* line, double row[3]) {
    if (const char* reals = textFrom(line, 10))
        std::sscanf(reals, "%10lf%10lf%10lf", &row[0], &row[1], &row[2]);
}

}  // namespace

int elementColor(const char* atomName) {
    char c1 = atomName[0];
    char c2 = c1 ? atomName[1] : '\0';
    if (c2 >= '0' && c2 <= '9') c2 = ' ';
    if (c2 == ' ') {
        switch (c1) {
            case 'C': return 0;
            case 'H': return 5;
            case 'N': return 4;
            case 'O': return 2;
            case 'P': return 3;
            default: return 0;
        }
    }
    return c1 == 'C' && c2 == 'O' ? 3 : 0;
}

// Columns: 1-6 name; type "%4d" from column 7; three reals "%10lf" from
// column 11, one scan. Keyword lines give their slot back to the next line,
// which is scanned into it afresh and keeps what it does not supply.
int readStructureFile(Model& m, const char* fileName) { return readFile(m, fileName, readStructure); }

int readStructureText(Model& m, const char* text, size_t size) { return readText(m, text, size, readStructure); }

// Returns 1 also after a line it refuses or a 3000th atom: the condition is
// raised in the model and no further line is read.
int readStructure(Model& m, LineSource& source) {
    resetFrame(m);

    char line[INPUT_LINE_CHARS + 1];
    int slot = 0;
    while (readLine(line, sizeof line, source)) {
        char* name = m.atomName[slot];
        for (int k = 0; k < ATOM_NAME_SIZE; ++k) name[k] = '\0';
        for (int k = 0; k < 6 && line[k]; ++k) name[k] = line[k];
        double* xyz = m.atomXyz[slot];
        if (const char* type = textFrom(line, 6)) std::sscanf(type, "%4d", &m.atomType[slot]);
        if (const char* reals = textFrom(line, 10))
            std::sscanf(reals, "%10lf%10lf%10lf", &xyz[0], &xyz[1], &xyz[2]);

        if (std::strncmp(line, "ORIGIN", 6) == 0) {
            for (int j = 0; j < 3; ++j) m.origin[j] = xyz[j];
        } else if (std::strncmp(line, "VMT", 3) == 0) {
            int row = matrixRow(line[3]);
            if (row < 0) {
                raiseFatal(m, Fatal::MatrixRowOutOfRange);
                return 1;
            }
            scanRow(line, m.viewMatrix[row]);
        } else if (std::strncmp(line, "RVMT", 4) == 0) {
            int row = matrixRow(line[4]);
            if (row < 0) {
                raiseFatal(m, Fatal::MatrixRowOutOfRange);
                return 1;
            }
            scanRow(line, m.reverseMatrix[row]);
        } else if (std::strncmp(line, "SPHERE", 6) == 0) {
            if (const char* reals = textFrom(line, 10))
                std::sscanf(reals, "%10lf%10lf%10lf%10lf", &m.sphereCenter[0], &m.sphereCenter[1],
                            &m.sphereCenter[2], &m.sphereRadius);
            transformPoint(m, m.sphereCenter);
        } else {
            m.atomColor[slot] = elementColor(name);
            transformPoint(m, xyz);
            ++m.atomCount;
            if (++slot == MAX_ATOMS) {
                raiseFatal(m, Fatal::TooManyAtoms);
                return 1;
            }
        }
    }
    return 1;
}
