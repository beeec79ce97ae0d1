// Fuzz target: a whole run on small inputs. The bytes before the first form
// feed are the control file, the rest the structure file. After every run
// the results must be intact: the log ends with "$ End", a drawing with the
// trailer's "%%EOF". Every input runs on one thread and on four, which must
// write the same bytes, and through the library call on the same bytes in
// memory, which must return them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "fuzz/harness.h"
#include "input/readers.h"
#include "ovira/run.h"

namespace {

constexpr double INT_LIMIT = 2147483647.0;

bool fitsGrid(double value, double step) {
    double q = value / step;
    return std::isfinite(q) && q >= -INT_LIMIT && q <= INT_LIMIT;
}

bool isAtom(const Model& m, int index) { return index >= 0 && index < m.atomCount; }

// Whether a run on the files now in place ends in reasonable time. Inputs
// that stop early (in the readers, the input checks, the range limits or the
// plane count) always run; a valid run is kept when its rough work, planes
// times circle pairs times samples plus grid points times atoms, is small.
// A tiny step over a wide range is a long run, not a fault.
bool affordable() {
    static Model* probeModel = new Model();
    probeModel->~Model();
    Model& p = *new (probeModel) Model();
    if (!readControlFile(p, "ovira.cnt") || runFailed(p) || !readStructureFile(p, "ovira.dat") || runFailed(p))
        return true;
    for (int i = 0; i < p.guestCount; ++i)
        if (!isAtom(p, p.guestList[i])) return true;
    double step = p.gridStep;
    if (!std::isfinite(step)) return true;
    if (step <= 0.0) step = DEFAULT_GRID_STEP;

    double lo[3], hi[3];
    if (p.fixedRange) {
        for (int a = 0; a < 3; ++a) lo[a] = p.axisMin[a], hi[a] = p.axisMax[a];
    } else {
        const double* first = p.atomXyz[p.guestList[0]];
        for (int a = 0; a < 3; ++a) {
            lo[a] = first[a], hi[a] = first[a];
            for (int k = 0; k < p.guestCount; ++k) {
                double x = p.atomXyz[p.guestList[k]][a];
                if (x < lo[a]) lo[a] = x;
                if (x > hi[a]) hi[a] = x;
            }
            lo[a] -= GUEST_MARGIN;
            hi[a] += GUEST_MARGIN;
            if (!(lo[a] >= -RANGE_LIMIT && hi[a] <= RANGE_LIMIT)) return true;
            // Growth in a view rarely goes far past the limits.
            lo[a] = -2 * RANGE_LIMIT;
            hi[a] = 2 * RANGE_LIMIT;
        }
    }
    int view = p.viewSelector == 0 ? 3 : p.viewSelector;
    int u = view == 1 ? 1 : view == 2 ? 2 : 0;
    int v = view == 1 ? 2 : view == 2 ? 0 : 1;
    int w = 3 - u - v;
    double q = (hi[w] - lo[w]) / step;
    if (!std::isfinite(q) || q < -INT_LIMIT - 1 || q > INT_LIMIT) return true;
    if (!fitsGrid(lo[u], step) || !fitsGrid(hi[u], step) || !fitsGrid(lo[v], step) ||
        !fitsGrid(hi[v], step))
        return true;

    double planes = 1, grid = 1;
    for (int a = 0; a < 3; ++a) {
        double lines = std::fmax(0.0, (hi[a] - lo[a]) / step) + 1;
        planes = std::fmax(planes, lines);
        grid *= lines;
    }
    double atoms = p.atomCount + p.guestCount + 1;
    double views = p.viewSelector == 0 ? 3 : 1;
    double work = views * (planes * atoms * 361 * 8 + (p.areaSampling ? grid * atoms : 0));
    return work < 1e9;
}

// The whole file, or "(none)" when there is none.
std::string readWhole(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return "(none)";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

bool endsWith(const std::string& text, const char* tail) {
    size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

bool exists(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, '\f', size));
    size_t controlSize = split ? static_cast<size_t>(split - data) : size;
    fuzz::writeInput("ovira.cnt", data, controlSize);
    if (split) fuzz::writeInput("ovira.dat", split + 1, size - controlSize - 1);
    else fuzz::writeInput("ovira.dat", data, 0);
    std::remove("ovira.log");
    std::remove("ovira.ps");
    if (!affordable()) return -1;

    std::string firstLog, firstDrawing;
    int firstStatus = -1;
    for (int threads : {1, 4}) {
        Model& m = fuzz::freshModel();
        m.threadCount = threads;
        int status = runOvira(m);
        fuzz::closeStreams(m);

        fuzz::require(status == 0 || status == 1);
        const bool drawn = exists("ovira.ps");
        const std::string log = readWhole("ovira.log"), drawing = readWhole("ovira.ps");
        fuzz::require(endsWith(log, "$ End\n"));
        if (status == 0) fuzz::require(drawn);
        if (drawn) fuzz::require(endsWith(drawing, "%%EOF\n"));
        if (threads == 1) {
            firstStatus = status;
            firstLog = log;
            firstDrawing = drawing;
        } else {
            fuzz::require(status == firstStatus);
            fuzz::require(log == firstLog);
            fuzz::require(drawing == firstDrawing);
        }
        std::remove("ovira.log");
        std::remove("ovira.ps");
    }
    // The same bytes through the library call, inputs and outputs in memory.
    const char* text = reinterpret_cast<const char*>(data);
    ovira::RunOptions options;
    options.threads = 2;
    options.planeDetail = true;
    ovira::Result r = ovira::run(ovira::Input::ofText(std::string(text, controlSize)),
                                 ovira::Input::ofText(split ? std::string(text + controlSize + 1, size - controlSize - 1)
                                                            : std::string()),
                                 options);
    fuzz::require(r.status == firstStatus);
    fuzz::require(r.log == firstLog);
    fuzz::require(r.drawing == (firstDrawing == "(none)" ? std::string() : firstDrawing));
    fuzz::require(r.status != 0 || !r.views.empty());
    return 0;
}
