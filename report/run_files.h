// Readers of a finished run's two outputs: the log ovira.log and the tagged
// records of the drawing ovira.ps. They keep the numbers as written (the
// text too where a later check compares text) and never run the engine.
// A file that does not have the form of ovira's output is a Failure naming
// its line; a run that was cut short is read as far as it goes and says so.
#pragma once

#include <string>
#include <vector>

namespace report {

// ---- ovira.log ----

struct LogAtom {            // atom echo: name, 1-based number, x y z, final radius
    std::string name;       // as written, trailing blanks removed
    int number = 0;
    double xyz[3] = {0, 0, 0};
    double radius = 0;
};

struct RangeEvent {         // "RECALCULATION <face> =" during a plane pass
    std::string face;       // XMIN..ZMAX, named for u (X), v (Y) and w (Z) of the view
    double value = 0;       // as logged: the new face, or the old one for YMIN/YMAX
    double w = 0;           // the plane whose trace moved it
};

struct LogView {
    double initialRange[6] = {0, 0, 0, 0, 0, 0};  // x min, x max, y min, y max, z min, z max
    double step = 0;
    std::vector<double> passW;          // one "ZSEC=" line per plane pass
    std::vector<RangeEvent> events;
};

struct VoidAtom {           // "$ OviraAtom" line: name, 0-based index, x y z, radius
    std::string name;
    int index = 0;
    double xyz[3] = {0, 0, 0};
    double radius = 0;
};

struct LogBond {
    std::string nameA, nameB;
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
};

struct RunLog {
    std::vector<LogAtom> atoms;
    std::vector<LogView> views;          // in the order they ran
    bool hasResults = false;             // "$ Range" to "$ End" all there
    double range[6] = {0, 0, 0, 0, 0, 0};
    double step = 0;
    bool hasVolume = false;              // no volume line: the run ended in a fatal error
    double volume = 0;
    std::string volumeText;              // the number as written ("%10.3f", trimmed)
    std::vector<VoidAtom> outlined;      // before "#": every atom with state 1 or 2
    std::vector<VoidAtom> covering;      // after "#": state 2
    std::vector<LogAtom> used;           // number holds the radius type here
    std::vector<LogBond> bonds;
};

// Reads the text of ovira.log; `path` names it in messages.
RunLog parseLog(const std::string& text, const std::string& path);

// ---- ovira.ps ----

struct ArcRecord {          // "ca": u v radius start end, behind the mark w and atom
    double u = 0, v = 0, r = 0;
    int start = 0, end = 0;
    double w = 0;
    std::string atom;
    int pen = 0;            // pen number of the last "cp" record
    int colour = 0;         // colour code of the last "cC" record
};

struct LineRecord {         // "cl": uA vA uB vB, behind the mark wA wB nameA nameB
    double ua = 0, va = 0, ub = 0, vb = 0, wa = 0, wb = 0;
    std::string a, b;
    int pen = 0;
};

struct PlanePass {          // from a "Z =" message to the next one
    double w = 0;
    int index = 0, last = 0;
    bool counted = false;   // a "Volume/Plane" message followed: the plane was traced and summed
    std::string volumeText; // that message's number, as written
    double volume = 0;
    std::vector<ArcRecord> arcs;   // outline and guest arcs drawn in this pass
};

struct DrawingView {
    int view = 0;                              // 1 along x, 2 along y, 3 along z
    double reverseMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // RVMT rows, columns u v w
    std::string title;                         // as the control file has it (the record's escapes undone)
    std::vector<ArcRecord> structureArcs;      // used-atom markers, before "Ovira Start"
    std::vector<LineRecord> bonds;
    std::vector<PlanePass> passes;
    bool complete = false;                     // its "cc restore" was written
};

struct Drawing {
    int shownView = 0;
    int boundingBox[4] = {0, 0, 0, 0};
    double scale = 1;
    double origin[3] = {0, 0, 0};
    std::vector<DrawingView> views;
    std::vector<std::string> resultMessages;   // messages after the last view group
    std::string errorMessage;                  // a message followed by "Ovira Calculation Error"
    bool complete = false;                     // trailer through "%%EOF"
};

Drawing parseDrawing(const std::string& text, const std::string& path);

// Splits text into lines without their line ends; a last line without its
// line end (a file cut short) is left out.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace report
