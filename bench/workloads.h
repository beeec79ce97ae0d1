// Generated inputs of the benchmarks: a closed cage around guest atoms, a
// dense cluster near the atom limit, and a three-view run that lists its
// circles and draws the structure. Each is written as ovira.cnt and
// ovira.dat into a directory. Also what both benchmarks need around them:
// the two files' lines, a scratch directory and whole runs of the program
// as a separate process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace workloads {

struct Inputs {
    std::string control;    // ovira.cnt
    std::string structure;  // ovira.dat
};

// The fields of a control file. Atom numbers are 1-based; the radii are by
// atom type (type k + 1 in radii[k]).
struct Control {
    const char* title = "benchmark";
    int view = 3, fixed = 0, sampling = 1, structure = 0, list = 0, guestCircles = 0;
    std::vector<int> used, bondFirst, bondSecond, guests;
    double markerRadius = 0.0;
    double radii[10] = {};
    double range[6] = {};
    double step = 0.2;
};

std::string controlText(const Control& c);

// One line of a structure file: name, type and the coordinates with
// `decimals` digits after the point.
std::string atomLine(const char* name, int type, double x, double y, double z, int decimals);

// About 200 host atoms on a closed spherical shell around `guests` (1 or 2)
// guest atoms; automatic range, area sampling and guest circles on.
Inputs cage(double step, int guests);

// `atoms` atoms scattered through a box of 20 x 20 x 20 (seeded); fixed
// range over the box, area sampling on, planes along z.
Inputs denseCluster(double step, int atoms);

// The cage, all three views, circles listed in the log, markers and bonds
// drawn.
Inputs threeViews(double step);

// Writes both files into `dir`; false when either could not be written.
bool writeInputs(const std::string& dir, const Inputs& inputs);

std::string readWhole(const std::string& path);

// One directory for the runs of this process, made on first use: under
// OVIRA_BENCH_DIR when set, else on tmpfs (/dev/shm) when it may be written
// (the runs flush their drawing plane by plane), else in the temporary
// directory. The caller removes it at the end.
const std::filesystem::path& scratchRoot();

struct ProcessRun {
    int status = -1;       // exit status; -1 when the run did not exit by itself
    double seconds = 0.0;  // wall time, start to exit
    long peakKib = 0;      // peak resident size of the run
};

// Runs `binary` without arguments in `dir`, its standard error to
// /dev/null, with OVIRA_THREADS set to `threads` (0: as this process has it).
ProcessRun runProgram(const char* binary, const std::string& dir, int threads);

// The same with arguments; standard output to /dev/null too.
ProcessRun runProgram(const char* binary, const std::vector<std::string>& args, const std::string& dir, int threads);

}  // namespace workloads
