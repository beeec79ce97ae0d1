// The fatal-error path and the one table of its messages. Every layer raises
// a condition (raiseFatal) and returns; the driver ends the run here. Reads
// the two streams of the model to decide what can still be written.
#include "model/model.h"
#include "driver/driver.h"
#include "output/output.h"

// Every result is a string literal, so the pointer stays valid after the model is gone.
// Fatal::None maps to an empty text, which is what run() stores as the error of a complete run.
const char* fatalMessage(Fatal condition) {
    switch (condition) {
        case Fatal::None: return "";
        case Fatal::CantOpenLogFile: return "Can't Open Log File!";
        case Fatal::CantOpenControlFile: return "Can't Open Control File!";
        case Fatal::CantOpenDataFile: return "Can't Open Data File!";
        case Fatal::CantOpenOutputFile: return "Can't Open Output File!";
        case Fatal::OutputFileCloseError: return "Output File Close Error";
        case Fatal::CantWriteOutputFile: return "Can't Write Output File!";
        case Fatal::CantWriteLogFile: return "Can't Write Log File!";
        case Fatal::TooManyUsedAtoms: return "Too Many Used Atoms !!";
        case Fatal::TooManyBonds: return "Too Many Bonds !!";
        case Fatal::TooManyGuestAtoms: return "Too Many Guest Atoms !!";
        case Fatal::TooManyAtoms: return "Too Many Atoms !!";
        case Fatal::MatrixRowOutOfRange: return "Matrix Row Out Of Range !!";
        case Fatal::AtomNumberOutOfRange: return "Atom Number Out Of Range !!";
        case Fatal::AtomTypeOutOfRange: return "Atom Type Out Of Range !!";
        case Fatal::BadDrawScale: return "Bad Draw Scale !!";
        case Fatal::PenNumberOutOfRange: return "Pen Number Out Of Range !!";
        case Fatal::BadAtomRadius: return "Bad Atom Radius !!";
        case Fatal::BadMarkerRadius: return "Bad Marker Radius !!";
        case Fatal::BadAtomCoordinates: return "Bad Atom Coordinates !!";
        case Fatal::BadSphere: return "Bad Sphere !!";
        case Fatal::BadGridStep: return "Bad Grid Step !!";
        case Fatal::TooManyPlanes: return "Too Many Planes !!";
        case Fatal::TooManyGridPoints: return "Too Many Grid Points !!";
        case Fatal::RangeOverflowZMin: return "Auto Range Over Flow / ZMIN !!";
        case Fatal::RangeOverflowZMax: return "Auto Range Over Flow / ZMAX !!";
        case Fatal::RangeOverflowXMin: return "Auto Range Over Flow / XMIN !!";
        case Fatal::RangeOverflowXMax: return "Auto Range Over Flow / XMAX !!";
        case Fatal::RangeOverflowYMin: return "Auto Range Over Flow / YMIN !!";
        case Fatal::RangeOverflowYMax: return "Auto Range Over Flow / YMAX !!";
    }
    // Reached only by a value outside the cases above. With no default label in the switch, a
    // compiler can warn when a new condition is added without its message.
    return "";
}

// Its return value is the exit status, so runOvira can end on "return fatalError(m)". It passes a
// condition of its own only for write errors found after the results are written; elsewhere the
// condition was raised earlier and the default None is used.
int fatalError(Model& m, Fatal condition) {
    raiseFatal(m, condition);
    // The text comes from m.fatal, not from the parameter, because the parameter is None when a
    // deeper layer raised the condition.
    if (m.drawingOpen) writeMessage(m, fatalMessage(m.fatal));
    // Set before writeResults, which has to find the flag to leave the volume out.
    m.errorFlag = 1;
    // When the log file cannot be created, prepareRun returns before it sets logOpen.
    if (m.logOpen) writeResults(m);
    return 1;
}
