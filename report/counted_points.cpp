// Runs the engine with a sample observer in a scratch copy of the run's
// inputs. The child process streams what the observer sees into a record
// file (atoms once, then per plane its box and circles followed by its free
// runs); the parent reads it back into views on the view grid.
#include "report/counted_points.h"

#include <unistd.h>  // getpid

#include <algorithm>  // max
#include <cstdlib>  // _Exit
#include <cmath>    // lround, isfinite
#include <cstdio>   // FILE
#include <cstring>  // memcpy
#include <filesystem>
#include <system_error>

#include "companion/engine_run.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "engine/engine.h"  // repeatedSum: the engine's own sum of equal cells
#include "model/model.h"

namespace fs = std::filesystem;

namespace report {

long long CountedPlane::freePoints() const {
    long long n = 0;
    for (const FreeRun& r : runs) n += r.count;
    return n;
}

double CountedPlane::area(double cell) const { return repeatedSum(cell, freePoints()); }

double CountedView::volume() const {
    double total = 0.0;
    const double c = cell();
    for (const CountedPlane& p : planes) total = total + p.area(c);
    return total;
}

namespace {

// ---- The child: the observer writes records -------------------------------
// Record kinds, one byte each, followed by their fields in native layout.
constexpr char ATOMS = 'A', PLANE = 'P', RUN = 'R';

struct PlaneHeader {
    int axisU, axisV, axisW, circleCount, extraCount, withCircles;
    double sectionW, uMin, uMax, vMin, vMax, wMin, gridStep, clipU, clipV, clipR2, totalVolume;
};
struct CircleRecord {
    double u, v, r;
    int atom, onBoundary;
};
struct RunRecord {
    int line, firstPoint, count;
};
struct AtomRecord {
    char name[ATOM_NAME_SIZE];
    double xyz[3], radius;
    int type, guest;
};

struct Recorder {
    FILE* file = nullptr;
    bool circles = true;
    bool atomsWritten = false;
};

void put(FILE* f, const void* data, size_t size) { std::fwrite(data, size, 1, f); }

void recordPlane(void* context, const Model& m) {
    Recorder& rec = *static_cast<Recorder*>(context);
    if (!rec.atomsWritten) {
        rec.atomsWritten = true;
        std::fputc(ATOMS, rec.file);
        put(rec.file, &m.atomCount, sizeof m.atomCount);
        for (int a = 0; a < m.atomCount; ++a) {
            AtomRecord atom{};
            std::memcpy(atom.name, m.atomName[a], ATOM_NAME_SIZE);
            for (int k = 0; k < 3; ++k) atom.xyz[k] = m.atomXyz[a][k];
            atom.radius = m.atomRadius[a];
            atom.type = m.atomType[a];
            atom.guest = m.guestFlag[a];
            put(rec.file, &atom, sizeof atom);
        }
    }
    PlaneHeader h{m.axisU, m.axisV, m.axisW, m.circleCount, m.extraCount, rec.circles,
                  m.sectionW, m.uMin, m.uMax, m.vMin, m.vMax, m.wMin, m.gridStep,
                  m.clipU, m.clipV, m.clipR2, m.totalVolume};
    std::fputc(PLANE, rec.file);
    put(rec.file, &h, sizeof h);
    if (!rec.circles) return;
    for (int i = 0; i < m.circleCount + m.extraCount; ++i) {
        CircleRecord c{m.circleU[i], m.circleV[i], m.circleR[i], m.circleAtom[i],
                       i < m.circleCount && m.circleOnBoundary[i]};
        put(rec.file, &c, sizeof c);
    }
}

void recordRun(void* context, int line, int firstPoint, int count, double, double) {
    Recorder& rec = *static_cast<Recorder*>(context);
    RunRecord r{line, firstPoint, count};
    std::fputc(RUN, rec.file);
    put(rec.file, &r, sizeof r);
}

// ---- The parent: reading the records back ---------------------------------
class RecordReader {
public:
    explicit RecordReader(const std::string& path) : path_(path) {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) throw companion::Failure("the engine left no record of its sampling", path);
    }
    ~RecordReader() { std::fclose(file_); }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    int kind() { return std::fgetc(file_); }
    template <class T>
    void get(T& value) {
        if (std::fread(&value, sizeof value, 1, file_) != 1)
            throw companion::Failure("the engine's record of its sampling is cut short", path_);
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

// Points of a grid from `low` to `high` by the engine's own additions.
int gridCount(double low, double high, double step) {
    const int limit = 1 << 20;
    int n = 0;
    for (double x = low; x <= high; x += step)
        if (++n > limit) throw companion::Failure("a plane's grid is too large to map");
    return n;
}

int steps(double from, double to, double step) {
    return static_cast<int>(std::lround((to - from) / step));
}

// Places the planes of each view on its grid: the origin is the lowest
// corner any plane was sampled with (the faces only move outward).
void placeOnGrid(CountedView& view, double wMin) {
    view.wOrigin = wMin;
    view.uOrigin = view.planes.front().uMin;
    view.vOrigin = view.planes.front().vMin;
    for (const CountedPlane& p : view.planes) {
        if (p.uMin < view.uOrigin) view.uOrigin = p.uMin;
        if (p.vMin < view.vOrigin) view.vOrigin = p.vMin;
    }
    for (CountedPlane& p : view.planes) {
        p.index = steps(view.wOrigin, p.w, view.step);
        p.lineOffset = steps(view.uOrigin, p.uMin, view.step);
        p.pointOffset = steps(view.vOrigin, p.vMin, view.step);
        view.nu = std::max(view.nu, p.lineOffset + p.lines);
        view.nv = std::max(view.nv, p.pointOffset + p.points);
        view.nw = std::max(view.nw, p.index + 1);
    }
}

CountedPoints readRecords(const std::string& path) {
    CountedPoints result;
    RecordReader in(path);
    CountedPlane* plane = nullptr;
    double viewWMin = 0.0;
    for (int kind = in.kind(); kind != EOF; kind = in.kind()) {
        if (kind == ATOMS) {
            int count = 0;
            in.get(count);
            if (count < 0 || count > MAX_ATOMS) throw companion::Failure("bad atom record", path);
            for (int a = 0; a < count; ++a) {
                AtomRecord r;
                in.get(r);
                CountedAtom atom;
                atom.name.assign(r.name, strnlen(r.name, ATOM_NAME_SIZE));
                for (int k = 0; k < 3; ++k) atom.xyz[k] = r.xyz[k];
                atom.radius = r.radius;
                atom.type = r.type;
                atom.guest = r.guest != 0;
                result.atoms.push_back(atom);
            }
        } else if (kind == PLANE) {
            PlaneHeader h;
            in.get(h);
            if (result.views.empty() || result.views.back().axisW != h.axisW) {
                if (!result.views.empty()) placeOnGrid(result.views.back(), viewWMin);
                CountedView view;
                view.axisU = h.axisU;
                view.axisV = h.axisV;
                view.axisW = h.axisW;
                view.selector = h.axisW + 1;
                view.step = h.gridStep;
                result.views.push_back(view);
            }
            viewWMin = h.wMin;  // the lowest face: it only moves before plane 0 is sampled
            CountedPlane p;
            p.w = h.sectionW;
            p.uMin = h.uMin;
            p.uMax = h.uMax;
            p.vMin = h.vMin;
            p.vMax = h.vMax;
            p.clipU = h.clipU;
            p.clipV = h.clipV;
            p.clipR2 = h.clipR2;
            p.engineVolumeBefore = h.totalVolume;
            p.lines = gridCount(h.uMin, h.uMax, h.gridStep);
            p.points = gridCount(h.vMin, h.vMax, h.gridStep);
            if (h.withCircles) {
                for (int i = 0; i < h.circleCount + h.extraCount; ++i) {
                    CircleRecord c;
                    in.get(c);
                    p.circles.push_back({c.u, c.v, c.r, c.atom, i >= h.circleCount, c.onBoundary != 0});
                }
            }
            result.views.back().planes.push_back(std::move(p));
            plane = &result.views.back().planes.back();
        } else if (kind == RUN && plane) {
            RunRecord r;
            in.get(r);
            // The point-by-point walk reports single points: join them.
            if (!plane->runs.empty() && plane->runs.back().line == r.line &&
                plane->runs.back().firstPoint + plane->runs.back().count == r.firstPoint)
                plane->runs.back().count += r.count;
            else
                plane->runs.push_back({r.line, r.firstPoint, r.count});
        } else {
            throw companion::Failure("the engine's record of its sampling is damaged", path);
        }
    }
    if (!result.views.empty()) placeOnGrid(result.views.back(), viewWMin);
    return result;
}

}  // namespace

CountedPoints countPoints(const std::string& runDir, bool circles) {
    companion::ScratchFolder scratch(fs::temp_directory_path().string(), "ovira-counted-", "cannot create a scratch folder",
                                     true);
    for (const char* input : {"ovira.cnt", "ovira.dat"}) {
        fs::path from = fs::path(runDir) / input;
        std::error_code ec;
        if (!fs::is_regular_file(from, ec))
            throw companion::Failure(std::string("the run folder has no ") + input +
                                         ": the counted points come from running the engine on the run's inputs "
                                         "again; put the run's inputs back, or run ovira again",
                                     from.string());
        fs::copy_file(from, fs::path(scratch.path()) / input, ec);
        if (ec) throw companion::Failure("cannot copy the input: " + ec.message(), from.string());
    }
    const std::string records = scratch.file("counted.records");
    Recorder recorder;
    recorder.circles = circles;
    SampleObserver observer;
    observer.beginPlane = recordPlane;
    observer.freeRun = recordRun;
    observer.context = &recorder;
    companion::EngineResult run = companion::runEngineIn(scratch.path(), [&](Model& m) {
        // In the child: the file is flushed when the engine's process ends.
        recorder.file = std::fopen(records.c_str(), "wb");
        if (!recorder.file) std::_Exit(126);
        static char buffer[1 << 16];
        std::setvbuf(recorder.file, buffer, _IOFBF, sizeof buffer);
        m.sampleObserver = &observer;
    });
    if (run.status != 0 && run.status != 1)
        throw companion::Failure("the engine did not finish when run again on the inputs (status " +
                                     std::to_string(run.status) + ")",
                                 runDir);
    CountedPoints result = readRecords(records);
    result.engineStatus = run.status;
    result.engineError = run.errorLine;
    return result;
}

}  // namespace report
