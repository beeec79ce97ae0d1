// The conditions that end a run with a fatal error. Any layer may raise one:
// it records the first condition in the model and returns, and every caller
// up to the driver returns at once, writing nothing more. The driver then
// takes the fatal path (driver/fatal.cpp, which holds the messages).
#pragma once

enum class Fatal {
    None,
    CantOpenLogFile,
    CantOpenControlFile,
    CantOpenDataFile,
    CantOpenOutputFile,
    OutputFileCloseError,
    CantWriteOutputFile,
    CantWriteLogFile,
    TooManyUsedAtoms,
    TooManyBonds,
    TooManyGuestAtoms,
    TooManyAtoms,
    MatrixRowOutOfRange,
    AtomNumberOutOfRange,
    AtomTypeOutOfRange,
    BadDrawScale,
    PenNumberOutOfRange,
    BadAtomRadius,
    BadMarkerRadius,
    BadAtomCoordinates,
    BadSphere,
    BadGridStep,
    TooManyPlanes,
    TooManyGridPoints,
    RangeOverflowZMin,
    RangeOverflowZMax,
    RangeOverflowXMin,
    RangeOverflowXMax,
    RangeOverflowYMin,
    RangeOverflowYMax,
};

// The message of a condition, as the error line and the drawing carry it.
const char* fatalMessage(Fatal condition);
