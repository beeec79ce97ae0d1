// The volumes of one structure at several grid steps, side by side: their
// differences, and an extrapolation to step 0 with an error estimate. Steps
// whose status is not a cavity's (enclosed or clipped) are marked and take
// no part.
//
// Meant for ovira-prep --run --steps a,b,c: run each step in its folder,
// call reportRun(dir) on it, and pass {step, view volume, status} here.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"

namespace report {

struct StepResult {
    double step = 0;
    double volume = 0;
    Status status = Status::NotCounted;
};

struct ConvergenceRow {
    double step = 0, volume = 0;
    Status status = Status::NotCounted;
    bool used = false;              // enclosed: takes part in the extrapolation
    double difference = 0;          // volume − the volume of the next coarser used step
    bool hasDifference = false;
};

struct Convergence {
    std::vector<ConvergenceRow> rows;   // by decreasing step
    bool extrapolated = false;          // at least two used steps
    double value = 0;                   // the extrapolated volume (with one step: its volume)
    double error = 0;                   // estimate of value's error
    double order = 2;                   // the power of the step the error falls with
    bool orderFitted = false;           // order from three steps (else the assumed 2)
    std::string note;
};

// Richardson extrapolation on the two finest used steps, V(h) = V0 + c h^p:
// p is fitted from the three finest used steps when they give a value in
// [0.5, 4] (else p = assumedOrder: 2, the order of the midpoint rule across
// the planes, for the accessible volume);
// the error is |V0 − V(finest)| with two steps or a fitted order; with
// three and the order assumed, the change of V0 between the two finest
// pairs of steps.
// assumedOrder: the order taken when it is not fitted; 1 for the occupiable
// volume, whose grid error falls with the step itself (report/occupiable.h).
Convergence convergence(std::vector<StepResult> results, double assumedOrder = 2);

// Text table: "step  volume  difference  status" and the extrapolated line;
// `quantity` names the column (the same extrapolation serves the surface).
std::string convergenceTable(const Convergence& c, const char* quantity = "volume");

}  // namespace report
