// Times whole runs of the program's engine and of the literal engine on the
// generated workloads, in one process, and reports their ratio and whether
// both wrote the same files. Also shows how the sampling time of one plane
// grows with the resolution, the peak memory of a run near the atom limit,
// and that the plane loop allocates nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/literal/literal_engine.h"
#include "bench/workloads.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"

// ---- Allocation counting ---------------------------------------------------
// Every malloc of the process passes through here. Sanitizer builds bring
// their own allocator; they count nothing.
#if defined(__SANITIZE_ADDRESS__)
#define OVIRA_COUNT_ALLOCATIONS 0
#else
#define OVIRA_COUNT_ALLOCATIONS 1
#endif

namespace {
volatile long allocationCount = 0;
}

#if OVIRA_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size) {
    allocationCount = allocationCount + 1;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    allocationCount = allocationCount + 1;
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    allocationCount = allocationCount + 1;
    return __libc_realloc(p, size);
}
}
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using workloads::readWhole;
using workloads::scratchRoot;

// A fresh directory holding the inputs.
std::string freshDir(const std::string& name, const workloads::Inputs& inputs) {
    fs::path dir = scratchRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    workloads::writeInputs(dir.string(), inputs);
    return dir.string();
}

const char* pathName(EnginePath path) { return path == EnginePath::Literal ? "literal" : "program"; }

std::string dirName(const std::string& workload, const char* suffix) {
    std::string name = workload;
    for (char& c : name)
        if (c == '/') c = '_';
    return name + "-" + suffix;
}

// One whole run in `dir` with a fresh model, on one thread: the engines are
// compared core for core (bench/scale_bench.cpp measures the threads); its
// status.
int runOnce(const std::string& dir, EnginePath path) {
    fs::path before = fs::current_path();
    fs::current_path(dir);
    auto model = std::make_unique<Model>();
    model->threadCount = 1;
    int status = runWithEngine(*model, path);
    fs::current_path(before);
    return status;
}

// ---- Whole runs ----------------------------------------------------------------

struct Workload {
    std::string name;
    workloads::Inputs inputs;
};

struct Comparison {
    // Per run, program and literal: CPU time of the process, wall time.
    double cpu[2] = {0.0, 0.0}, wall[2] = {0.0, 0.0};
    bool identical = false;
};
std::map<std::string, Comparison> comparisons;
std::vector<std::string> comparisonOrder;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Every iteration runs the literal engine once and the program's engine
// PROGRAM_REPEATS times, alternating, so that both meet the same machine.
constexpr int PROGRAM_REPEATS = 3;

void BM_WholeRun(benchmark::State& state, const Workload* w) {
    const std::string dirs[2] = {freshDir(dirName(w->name, "program"), w->inputs),
                                 freshDir(dirName(w->name, "literal"), w->inputs)};
    double cpu[2] = {0.0, 0.0}, wall[2] = {0.0, 0.0};
    long runs[2] = {0, 0};
    for (auto _ : state) {
        for (int k = 0; k <= PROGRAM_REPEATS; ++k) {
            const int which = k == PROGRAM_REPEATS ? 1 : 0;
            double cpuStart = processSeconds();
            auto wallStart = Clock::now();
            int status = runOnce(dirs[which], which ? EnginePath::Literal : EnginePath::Program);
            wall[which] += std::chrono::duration<double>(Clock::now() - wallStart).count();
            cpu[which] += processSeconds() - cpuStart;
            ++runs[which];
            if (status != 0) state.SkipWithError("the run failed");
        }
    }
    if (!comparisons.count(w->name)) comparisonOrder.push_back(w->name);
    Comparison& c = comparisons[w->name];
    for (int which = 0; which < 2; ++which) {
        c.cpu[which] = cpu[which] / static_cast<double>(runs[which]);
        c.wall[which] = wall[which] / static_cast<double>(runs[which]);
    }
    // Both engines must have written the same bytes.
    c.identical = true;
    for (const char* file : {"/ovira.log", "/ovira.ps"}) {
        std::string a = readWhole(dirs[0] + file), b = readWhole(dirs[1] + file);
        c.identical = c.identical && !a.empty() && a == b;
    }
    state.counters["program_ms"] = 1e3 * c.cpu[0];
    state.counters["literal_ms"] = 1e3 * c.cpu[1];
    state.counters["speedup"] = c.cpu[1] / c.cpu[0];
    state.counters["identical"] = c.identical ? 1 : 0;
    if (!c.identical) state.SkipWithError("the two engines wrote different files");
}

// ---- Sampling time of one plane against the resolution ----------------------

// The middle plane of the dense cluster, sliced and traced at `step`, with the
// model kept for repeated sampling.
struct PlaneSetup {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    std::string dir;
};

void setUpPlane(PlaneSetup& s, double step) {
    s.dir = freshDir("plane-" + std::to_string(step), workloads::denseCluster(step, 2900));
    fs::path before = fs::current_path();
    fs::current_path(s.dir);
    Model& m = *s.model;
    prepareRun(m);
    defineMesh(m, m.viewSelector);
    beginViewGroup(m, m.viewSelector);
    setupView(m);
    m.sectionW = 10.0;
    slicePlane(m);
    m.blockerCount = m.circleCount;
    traceBoundary(m, 1, 0);
    fs::current_path(before);
}

std::map<std::string, double> planeSeconds;  // "<path>/<step>"

void BM_SamplePlane(benchmark::State& state, EnginePath path, double step) {
    PlaneSetup s;
    setUpPlane(s, step);
    Model& m = *s.model;
    int states[MAX_ATOMS];
    std::copy(m.atomState, m.atomState + MAX_ATOMS, states);
    double total = 0.0;
    double area = 0.0;
    for (auto _ : state) {
        std::copy(states, states + MAX_ATOMS, m.atomState);
        auto start = Clock::now();
        area = path == EnginePath::Literal ? literal::sampleArea(m) : sampleArea(m);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(area);
    }
    state.counters["circles"] = m.circleCount;
    // The fastest of the repetitions: the machine's noise only adds time.
    double perPlane = total / static_cast<double>(state.iterations());
    auto key = std::string(pathName(path)) + "/" + std::to_string(step);
    auto found = planeSeconds.find(key);
    if (found == planeSeconds.end() || perPlane < found->second) planeSeconds[key] = perPlane;
    writeResults(m);
}

// Tracing one plane of the dense cluster, the arcs going to the drawing.
void BM_TracePlane(benchmark::State& state, EnginePath path) {
    PlaneSetup s;
    setUpPlane(s, 0.05);
    Model& m = *s.model;
    for (auto _ : state) {
        int traced = path == EnginePath::Literal ? literal::traceBoundary(m, 1, 0)
                                                 : traceBoundary(m, 1, 0);
        benchmark::DoNotOptimize(traced);
    }
    state.counters["circles"] = m.circleCount;
    writeResults(m);
}

// ---- Memory and allocations -----------------------------------------------------

// Peak resident size of the program run as its own process on `inputs`.
long peakKibOfProgram(const workloads::Inputs& inputs) {
    workloads::ProcessRun run = workloads::runProgram(OVIRA_BINARY, freshDir("memory", inputs), 0);
    return run.status == 0 ? run.peakKib : -1;
}

// Allocations made while the view of a run is swept on one thread (the
// grid storage of sampling grows to the largest grid on the first planes;
// more threads allocate their models and the planes' text).
long allocationsInPlaneLoop(const workloads::Inputs& inputs) {
    std::string dir = freshDir("allocations", inputs);
    fs::path before = fs::current_path();
    fs::current_path(dir);
    auto model = std::make_unique<Model>();
    Model& m = *model;
    m.threadCount = 1;
    prepareRun(m);
    defineMesh(m, m.viewSelector);
    beginViewGroup(m, m.viewSelector);
    setupView(m);
    writeReverseMatrix(m);
    long start = allocationCount;
    sweepView(m);
    long made = allocationCount - start;
    endViewGroup(m);
    writeResults(m);
    fs::current_path(before);
    return made;
}

void printSummary() {
    std::printf("\nWhole runs, program engine against the literal engine (same process,\n"
                "alternating; CPU time of the process per run, wall time in brackets):\n");
    std::printf("  %-20s %20s %22s %9s  %s\n", "workload", "program ms", "literal ms", "speedup",
                "files");
    for (const std::string& name : comparisonOrder) {
        const Comparison& c = comparisons[name];
        std::printf("  %-20s %9.2f (%8.2f) %10.1f (%9.1f) %8.1fx  %s\n", name.c_str(),
                    1e3 * c.cpu[0], 1e3 * c.wall[0], 1e3 * c.cpu[1], 1e3 * c.wall[1],
                    c.cpu[1] / c.cpu[0], c.identical ? "identical" : "DIFFERENT");
    }
    const struct {
        const char* name;
        double target;
    } targets[] = {{"dense_2900/0.05", 20.0}, {"cage/0.05", 10.0}};
    for (const auto& t : targets) {
        auto found = comparisons.find(t.name);
        if (found == comparisons.end()) continue;
        double ratio = found->second.cpu[1] / found->second.cpu[0];
        double wallRatio = found->second.wall[1] / found->second.wall[0];
        std::printf("  target %-15s at least %4.0fx: %s (%.1fx, wall %.1fx)\n", t.name, t.target,
                    ratio >= t.target ? "met" : "MISSED", ratio, wallRatio);
    }

    std::printf("\nSampling one plane of the dense cluster (time per plane, fastest of 5):\n");
    const double steps[] = {0.1, 0.05, 0.025};
    for (const char* path : {"program", "literal"}) {
        double previous = 0.0;
        for (double step : steps) {
            auto found = planeSeconds.find(std::string(path) + "/" + std::to_string(step));
            if (found == planeSeconds.end()) continue;
            std::printf("  %-8s step %-6.3f %10.3f ms", path, step, 1e3 * found->second);
            if (previous > 0.0) std::printf("   x%.2f for twice the resolution", found->second / previous);
            std::printf("\n");
            previous = found->second;
        }
    }

    long peak = peakKibOfProgram(workloads::denseCluster(0.2, 2999));
    std::printf("\nPeak memory of a run with 2999 atoms: %.1f MiB (target: under 64 MiB)\n",
                peak / 1024.0);
#if OVIRA_COUNT_ALLOCATIONS
    std::printf("Allocations while the planes of the dense cluster are swept: %ld\n",
                allocationsInPlaneLoop(workloads::denseCluster(0.2, 2900)));
    std::printf("Allocations while the planes of the cage are swept: %ld\n",
                allocationsInPlaneLoop(workloads::cage(0.1, 2)));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    static std::vector<Workload> list = {
        {"cage/0.2", workloads::cage(0.2, 2)},
        {"cage/0.1", workloads::cage(0.1, 2)},
        {"cage/0.05", workloads::cage(0.05, 2)},
        {"cage_one_guest/0.05", workloads::cage(0.05, 1)},
        {"dense_2900/0.2", workloads::denseCluster(0.2, 2900)},
        {"dense_2900/0.05", workloads::denseCluster(0.05, 2900)},
        {"three_views/0.1", workloads::threeViews(0.1)},
    };
    for (const Workload& w : list) {
        // The literal engine takes seconds on the finest workloads.
        int iterations = w.name == "dense_2900/0.05" ? 2 : w.name.find("0.05") != std::string::npos ? 4 : 6;
        benchmark::RegisterBenchmark(("run/" + w.name).c_str(), BM_WholeRun, &w)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations);
    }
    for (double step : {0.1, 0.05, 0.025})
        for (EnginePath path : {EnginePath::Program, EnginePath::Literal})
            benchmark::RegisterBenchmark(
                ("sample_plane/" + std::string(pathName(path)) + "/" + std::to_string(step)).c_str(),
                BM_SamplePlane, path, step)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);

    for (EnginePath path : {EnginePath::Program, EnginePath::Literal})
        benchmark::RegisterBenchmark(("trace_plane/" + std::string(pathName(path))).c_str(),
                                     BM_TracePlane, path)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    std::error_code ignored;
    fs::remove_all(scratchRoot(), ignored);
    return 0;
}
