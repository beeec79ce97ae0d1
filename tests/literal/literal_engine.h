// The section engine written the plain way: every grid point tested against
// the circles, every circle against every other. Benchmarks and the
// differential test run it beside the program's own engine; the program
// never links it.
#pragma once

struct Model;

namespace literal {

// The hot operations, same contracts as their counterparts in engine.h.
void slicePlane(Model& m);
int traceBoundary(Model& m, int lastPlaneIndex, int planeIndex);
int traceGuestArcs(Model& m);
double sampleArea(Model& m);

// One view swept with the operations above (range control, view setup and
// the drawing are the program's own); 0 after a fatal condition.
int sweepView(Model& m);

// One whole run in the current directory, as runOvira, but with every view
// swept by literal::sweepView; the exit status, the condition in m.fatal.
int runOvira(Model& m);

}  // namespace literal

// Which engine a whole run uses.
enum class EnginePath { Program, Literal };

// runOvira or literal::runOvira on a model fresh from newModel().
int runWithEngine(Model& m, EnginePath path);
