// Capacities and fixed constants of a run. Every array of the model is sized
// here; the readers refuse input that would not fit (see driver/fatal.cpp).
#pragma once

// Atom slots. The structure reader stops with "Too Many Atoms !!" when the
// slot counter reaches this value, so at most MAX_ATOMS - 1 atoms are kept.
constexpr int MAX_ATOMS = 3000;
// Used atoms, bonds and guests named by the control file; larger counts are
// refused right after the counts line is read.
constexpr int MAX_USED = 400;
constexpr int MAX_BONDS = 400;
constexpr int MAX_GUESTS = 200;
// Circles of one plane: every atom can cut it once as a host circle and every
// guest entry once more as a guest circle, so the table can never fill up.
constexpr int MAX_CIRCLES = MAX_ATOMS + MAX_GUESTS;
// Whole degrees 0..360 of the sine and cosine tables.
constexpr int ANGLE_STEPS = 361;
// Radius types 0..10; type 0 is never set by the control file (radius 0).
constexpr int RADIUS_TYPES = 11;

// Threads of the plane sweep at most (OVIRA_THREADS).
constexpr int MAX_THREADS = 256;

// Text of the drawing that a view computed ahead may keep in memory; a view
// that writes more is swept again in order, straight into the file.
constexpr unsigned long VIEW_TEXT_LIMIT = 16ul << 20;

// Stream buffer of each output file.
constexpr int OUTPUT_BUFFER_SIZE = 1 << 16;

// Text sizes, terminating zero included.
constexpr int LINE_BUFFER_SIZE = 1024;
constexpr int TITLE_SIZE = 40;      // at most 39 characters
constexpr int ATOM_NAME_SIZE = 10;  // six characters as read
// Every line read from an input file takes at most this many characters.
constexpr int INPUT_LINE_CHARS = 79;

// Margin around the guest atoms of the initial range box.
constexpr double GUEST_MARGIN = 1.5;
// Start values of the reached extents: +EXTENT_START for minima, - for maxima.
constexpr double EXTENT_START = 10000.0;
// One widening of the range box moves a face by this many grid steps.
constexpr double RANGE_GROWTH = 10.0;
// Absolute bound of every face of a view's initial range box.
constexpr double RANGE_LIMIT = 15.0;
// Step used when the control file gives none or a negative one.
constexpr double DEFAULT_GRID_STEP = 0.2;
// The value of pi used for the angle tables.
constexpr double ANGLE_PI = 3.14159265358979;

// What traceBoundary made of a plane: the range box moved and the plane must
// be set up again; traced; the plane misses the clipping sphere.
enum TraceResult : int { TRACE_RANGE_MOVED = 0, TRACE_DONE = 1, TRACE_OUTSIDE_SPHERE = 2 };

// The mark of an atom (atomState), accumulated over all planes and views:
// untouched; an arc of its circle was drawn; its circle covered a sampled
// grid point that no outlined circle covered (set only from untouched).
enum AtomMark : int { ATOM_UNTOUCHED = 0, ATOM_OUTLINED = 1, ATOM_COVERED = 2 };

static_assert(MAX_USED % 10 == 0 && MAX_GUESTS % 10 == 0,
              "list lines are read ten entries at a time");
static_assert(MAX_BONDS % 5 == 0, "bond lines are read five pairs at a time");
static_assert(INPUT_LINE_CHARS < LINE_BUFFER_SIZE, "a read line fits the buffer");
