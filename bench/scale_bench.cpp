// How the program scales, as ratios measured in one run of this benchmark on
// one machine: a free box at two fine steps, a 2304-atom zeolite block on
// every core against one, the drawing's records formatted against printf,
// the C60 cavity at small steps with the engine's choice of threads against
// one thread, and the C60 cavity at four steps against the program as it
// was before it scaled (built from its sources, see bench/CMakeLists.txt). Whole runs are
// separate processes in fresh directories, alternated and repeated; the
// table gives the median and the spread (fastest to slowest).
//
//   build/bench/ovira_scale_bench [--repeats N] [--format-values N] [--write-block DIR]
#include <gemmi/cif.hpp>     // reading the zeolite CIF
#include <gemmi/smcif.hpp>   // its unit cell and symmetry
#include <gemmi/small.hpp>   // every site of the unit cell

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/workloads.h"
#include "model/model.h"
#include "output/format.h"
#include "output/output.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int repeats = 5;
long long formatValues = 100000000;

const char* const SOD_CIF = "/usr/share/avogadro2/crystals/zeolites/SOD.cif";

using workloads::Inputs;
using workloads::readWhole;
using workloads::scratchRoot;

// ---- Inputs ------------------------------------------------------------------

// A control file: one guest (atom 1), radii by type, the range fixed or not.
std::string controlText(const char* title, bool fixed, const double radii[3], const double range[6],
                        double step) {
    workloads::Control c;
    c.title = title;
    c.fixed = fixed ? 1 : 0;
    c.guests = {1};
    c.markerRadius = 0.3;
    for (int t = 0; t < 3; ++t) c.radii[t] = radii[t];
    for (int k = 0; k < 6; ++k) c.range[k] = range[k];
    c.step = step;
    return workloads::controlText(c);
}

// Atom lines of these inputs carry five decimals.
std::string atomLine(const char* name, int type, double x, double y, double z) {
    return workloads::atomLine(name, type, x, y, z, 5);
}

// A fixed box of 12 x 12 x 4 with only the guest far outside it: every grid
// point is free. At step 0.005 a plane has 5.8 million points.
Inputs freeBox(double step) {
    const double radii[3] = {1.0, 0.0, 0.0};
    const double range[6] = {-6.0, 6.0, -6.0, 6.0, -2.0, 2.0};
    return {controlText("free box", true, radii, range, step), atomLine("Xe1", 3, 100.0, 100.0, 100.0)};
}

// A block of 4 x 4 x 4 unit cells of the SOD framework (Si12 O24 per cell,
// 2304 atoms) with Bondi radii (Si 2.10, O 1.52), a guest at its centre, the
// box fixed around the block.
Inputs sodBlock(double step) {
    gemmi::cif::Document doc = gemmi::cif::read_file(SOD_CIF);
    gemmi::SmallStructure cell = gemmi::make_small_structure_from_block(doc.sole_block());
    // The file names its group in the old notation ('I m 3 m'); the table
    // number finds it.
    if (!cell.find_spacegroup()) {
        const std::string* number = doc.sole_block().find_value("_symmetry_Int_Tables_number");
        if (number) cell.cell.set_cell_images_from_spacegroup(gemmi::find_spacegroup_by_number(std::atoi(number->c_str())));
    }
    std::vector<gemmi::SmallStructure::Site> sites = cell.get_all_unit_cell_sites();
    const double a = cell.cell.a;
    std::string structure = atomLine("Xe1", 3, 2.0 * a, 2.0 * a, 2.0 * a);
    int count = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                for (const auto& site : sites) {
                    gemmi::Fractional f(site.fract.x + i, site.fract.y + j, site.fract.z + k);
                    gemmi::Position p = cell.cell.orthogonalize(f);
                    bool silicon = site.element == gemmi::El::Si;
                    char name[8];
                    std::snprintf(name, sizeof name, "%s%d", silicon ? "Si" : "O", ++count % 1000);
                    structure += atomLine(name, silicon ? 1 : 2, p.x, p.y, p.z);
                }
    if (count != 2304) {
        std::fprintf(stderr, "ovira_scale_bench: %s: expected 2304 atoms in the block, got %d\n", SOD_CIF, count);
        std::exit(1);
    }
    const double radii[3] = {2.10, 1.52, 0.0};
    const double range[6] = {0.0, 4 * a, 0.0, 4 * a, 0.0, 4 * a};
    return {controlText("SOD block 4x4x4", true, radii, range, step), structure};
}

// The fullerene example (all three views, automatic range) at `step`.
Inputs c60(double step) {
    std::string control = readWhole(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene/ovira.cnt");
    size_t at = control.rfind("  0.100");
    char field[16];
    std::snprintf(field, sizeof field, "%7.3f", step);
    control.replace(at, 7, field);
    return {control, readWhole(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene/ovira.dat")};
}

// ---- Whole runs ----------------------------------------------------------------

// The files of a run are compared by a hash read in small pieces, so that
// this process stays small: a child's peak memory counts the pages it
// shared with this process before it became the program.
uint64_t fileHash(const fs::path& path) {
    uint64_t hash = 1469598103934665603ULL;
    std::ifstream in(path, std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize k = 0; k < in.gcount(); ++k)
            hash = (hash ^ static_cast<unsigned char>(buffer[k])) * 1099511628211ULL;
        if (!in) break;
    }
    return hash;
}

struct RunTime {
    double seconds = 0.0;
    long peakKib = 0;
    uint64_t log = 0, drawing = 0;
};

// One run of `binary` in a fresh directory, OVIRA_THREADS set to `threads`
// (0: not set).
RunTime runProcess(const char* binary, const Inputs& inputs, int threads, std::string* drawing = nullptr) {
    static int serial = 0;
    fs::path dir = scratchRoot() / ("run" + std::to_string(++serial));
    fs::create_directories(dir);
    if (!workloads::writeInputs(dir.string(), inputs)) {
        std::fprintf(stderr, "ovira_scale_bench: cannot write the inputs in %s\n", dir.c_str());
        std::exit(1);
    }
    workloads::ProcessRun run = workloads::runProgram(binary, dir.string(), threads);
    if (run.status != 0) {
        std::fprintf(stderr, "ovira_scale_bench: %s failed in %s\n", binary, dir.c_str());
        std::exit(1);
    }
    RunTime t;
    t.seconds = run.seconds;
    t.peakKib = run.peakKib;
    t.log = fileHash(dir / "ovira.log");
    t.drawing = fileHash(dir / "ovira.ps");
    if (drawing) *drawing = readWhole((dir / "ovira.ps").string());
    fs::remove_all(dir);
    return t;
}

struct Sample {
    std::vector<double> seconds;
    long peakKib = 0;
    double median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double fastest() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double slowest() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

struct Contender {
    const char* binary;
    Inputs inputs;
    int threads;
};

// Runs the contenders in turn, `repeats` rounds; checks that all wrote the
// same files.
std::vector<Sample> compare(const std::vector<Contender>& contenders, const char* what) {
    std::vector<Sample> samples(contenders.size());
    uint64_t log = 0, drawing = 0;
    for (int round = 0; round < repeats; ++round)
        for (size_t c = 0; c < contenders.size(); ++c) {
            RunTime t = runProcess(contenders[c].binary, contenders[c].inputs, contenders[c].threads);
            samples[c].seconds.push_back(t.seconds);
            samples[c].peakKib = std::max(samples[c].peakKib, t.peakKib);
            if (round == 0 && c == 0) {
                log = t.log;
                drawing = t.drawing;
            } else if (contenders[c].inputs.control == contenders[0].inputs.control &&
                       (t.log != log || t.drawing != drawing)) {
                std::fprintf(stderr, "ovira_scale_bench: %s: the runs wrote different files\n", what);
                std::exit(1);
            }
        }
    return samples;
}

void printTime(const char* label, const Sample& s) {
    std::printf("  %-38s %9.1f ms  (%.1f to %.1f)  peak %.1f MiB\n", label, 1e3 * s.median(),
                1e3 * s.fastest(), 1e3 * s.slowest(), s.peakKib / 1024.0);
}

// Ratio of medians, with the spread from the pairs of fastest and slowest.
void printRatio(const char* label, const Sample& slow, const Sample& fast, double target, bool atMost) {
    double ratio = slow.median() / fast.median();
    double low = slow.fastest() / fast.slowest(), high = slow.slowest() / fast.fastest();
    bool met = atMost ? ratio <= target : ratio >= target;
    std::printf("  %-38s %6.2fx  (%.2f to %.2f)  target %s %.2fx: %s\n", label, ratio, low, high,
                atMost ? "at most" : "at least", target, met ? "met" : "MISSED");
}

// "step 0.05" and what follows it, for a row of a comparison by step.
std::string stepLabel(double step, const char* what) {
    char label[64];
    std::snprintf(label, sizeof label, "step %.2f%s", step, what);
    return label;
}

// ---- Formatting ------------------------------------------------------------------

struct Arc {
    double u, v, r, w;
    int start, end;
    char name[ATOM_NAME_SIZE];
};

// The arc records of a drawing; every value gets random low digits below
// the three printed, so that it is a full double as the engine writes.
std::vector<Arc> arcsOf(const std::string& drawing) {
    std::vector<Arc> arcs;
    std::istringstream in(drawing);
    std::string line;
    uint64_t state = 7;
    auto jitter = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) * 0x1p-53 - 0.5) * 1e-3;
    };
    while (std::getline(in, line)) {
        Arc a{};
        if (std::sscanf(line.c_str(), "ca %lf %lf %lf %d %d a %% %lf %9s", &a.u, &a.v, &a.r, &a.start,
                        &a.end, &a.w, a.name) == 7) {
            a.u += jitter();
            a.v += jitter();
            a.r += jitter();
            a.w += jitter();
            arcs.push_back(a);
        }
    }
    return arcs;
}

// The arc record as it was written before: every field through printf.
void printfArc(FILE* f, const Arc& a) {
    auto field = [](char* text, size_t size, double value) {
        int n = std::snprintf(text + 1, size - 1, "%8.3f", value);
        bool full = n > 0 && text[1] != ' ';
        text[0] = ' ';
        if (!full) std::memmove(text, text + 1, std::strlen(text + 1) + 1);
    };
    char u[400], v[400], r[400], w[400];
    field(u, sizeof u, a.u);
    field(v, sizeof v, a.v);
    field(r, sizeof r, a.r);
    field(w, sizeof w, a.w);
    std::fprintf(f, "ca  %s%s%s%5d%5d a %% %s    %-6s\n", u, v, r, a.start, a.end, w, a.name);
}

void benchFormatting(const std::string& drawing) {
    std::vector<Arc> arcs = arcsOf(drawing);
    auto model = std::make_unique<Model>();
    Model& m = *model;
    for (int k = 0; k < ANGLE_STEPS; ++k) m.cosTable[k] = m.sinTable[k] = 0.5;
    std::vector<double> printfSeconds, ownSeconds;
    std::string printfText, ownText;
    for (int round = 0; round < repeats; ++round) {
        for (int which = 0; which < 2; ++which) {
            char* text = nullptr;
            size_t size = 0;
            FILE* f = open_memstream(&text, &size);
            auto start = Clock::now();
            for (int pass = 0; pass < 20; ++pass)
                for (const Arc& a : arcs) {
                    if (which == 0) {
                        printfArc(f, a);
                    } else {
                        m.psFile = f;
                        drawArc(m, a.u, a.v, a.w, a.r, a.start, a.end, a.name);
                    }
                }
            std::fflush(f);
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (which == 0 ? printfSeconds : ownSeconds).push_back(seconds);
            (which == 0 ? printfText : ownText).assign(text, size);
            std::fclose(f);
            std::free(text);
        }
    }
    m.psFile = nullptr;
    if (printfText != ownText) {
        std::fprintf(stderr, "ovira_scale_bench: the arc records differ from printf's\n");
        std::exit(1);
    }
    Sample p{printfSeconds, 0}, o{ownSeconds, 0};
    std::printf("\nWriting the %zu arc records of the C60 drawing at step 0.02, 20 times, into memory:\n",
                arcs.size());
    std::printf("  printf                                 %9.2f ms  (%.2f to %.2f)\n", 1e3 * p.median(),
                1e3 * p.fastest(), 1e3 * p.slowest());
    std::printf("  the drawing writer                     %9.2f ms  (%.2f to %.2f)\n", 1e3 * o.median(),
                1e3 * o.fastest(), 1e3 * o.slowest());
    printRatio("drawing writer against printf", p, o, 3.0, false);
}

// format::fixed against snprintf on `count` values: random bit patterns,
// coordinates, and exact halfway cases with their neighbours; every core.
void checkFormatting(long long count) {
    const int threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<long long> mismatches{0};
    auto work = [&](int part) {
        uint64_t state = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(part + 1);
        const int widths[] = {8, 8, 10, 10, 10, 7, 6};
        const int precisions[] = {3, 2, 6, 4, 5, 3, 2};
        char a[400], b[400];
        for (long long n = part; n < count; n += threads) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            uint64_t bits = state;
            double value;
            int kind = static_cast<int>(n % 3);
            int c = static_cast<int>((n / 3) % 7);
            if (kind == 0) {
                std::memcpy(&value, &bits, sizeof value);
            } else if (kind == 1) {
                value = (static_cast<double>(bits >> 11) * 0x1p-53 - 0.5) * 200.0;
            } else {
                // An exact tie at the last kept digit, or one step off it.
                double tie = std::ldexp(static_cast<double>((bits >> 20) | 1), -(precisions[c] + 1));
                tie = std::ldexp(tie, -static_cast<int>((bits >> 8) % 24));
                value = (bits & 1) ? tie : std::nextafter(tie, (bits & 2) ? 0.0 : 1e300);
                if (bits & 4) value = -value;
            }
            std::snprintf(a, sizeof a, "%*.*f", widths[c], precisions[c], value);
            *format::fixed(b, value, widths[c], precisions[c]) = '\0';
            if (std::strcmp(a, b) != 0 && mismatches.fetch_add(1) < 5)
                std::fprintf(stderr, "  mismatch: printf \"%s\", field \"%s\"\n", a, b);
        }
    };
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (std::thread& t : pool) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("\nFixed-point fields against printf on %lld values (random doubles, coordinates,\n"
                "halfway cases and their neighbours): %lld differ (%.1f s)\n",
                count, mismatches.load(), seconds);
    if (mismatches.load() != 0) std::exit(1);
}

int usage() {
    std::fprintf(stderr, "usage: ovira_scale_bench [--repeats N] [--format-values N] [--write-block DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* blockDir = nullptr;
    for (int k = 1; k < argc; k += 2) {
        if (k + 1 == argc) return usage();  // every option takes a value
        if (std::strcmp(argv[k], "--repeats") == 0) {
            repeats = std::max(1, std::atoi(argv[k + 1]));
        } else if (std::strcmp(argv[k], "--format-values") == 0) {
            formatValues = std::atoll(argv[k + 1]);
        } else if (std::strcmp(argv[k], "--write-block") == 0) {
            blockDir = argv[k + 1];
        } else {
            return usage();
        }
    }
    if (blockDir) {
        // The zeolite block's two input files into a folder, to run by hand.
        std::error_code made;
        fs::create_directories(blockDir, made);
        if (!workloads::writeInputs(blockDir, sodBlock(0.02))) {
            std::fprintf(stderr, "ovira_scale_bench: %s: cannot write ovira.cnt and ovira.dat there; "
                         "give a folder you may write to\n", blockDir);
            return 1;
        }
        return 0;
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("ovira scaling, %d cores, %d rounds per comparison (median, spread fastest to slowest)\n",
                cores, repeats);

    std::printf("\nFree box of 12 x 12 x 4, no atoms, one thread:\n");
    {
        auto s = compare({{OVIRA_BINARY, freeBox(0.01), 1}, {OVIRA_BINARY, freeBox(0.005), 1}}, "free box");
        printTime("step 0.01", s[0]);
        printTime("step 0.005 (4x the grid lines)", s[1]);
        printRatio("time 0.005 against 0.01", s[1], s[0], 1.3 * 4.0, true);
        auto before = compare({{OVIRA_BASELINE_BINARY, freeBox(0.01), 1}, {OVIRA_BASELINE_BINARY, freeBox(0.005), 1}},
                              "free box before");
        printTime("before: step 0.01", before[0]);
        printTime("before: step 0.005", before[1]);
        printRatio("before: time 0.005 against 0.01", before[1], before[0], 1.3 * 4.0, true);
    }

    std::printf("\nSOD block, 2304 atoms, fixed box, step 0.02:\n");
    {
        Inputs block = sodBlock(0.02);
        auto s = compare({{OVIRA_BINARY, block, 1}, {OVIRA_BINARY, block, cores}}, "SOD block");
        printTime("OVIRA_THREADS=1", s[0]);
        std::string label = "all " + std::to_string(cores) + " cores";
        printTime(label.c_str(), s[1]);
        printRatio("all cores against one", s[0], s[1], 0.6 * cores, false);
        std::printf("  peak memory with all cores: %.1f MiB (target: under 64 MiB)\n", s[1].peakKib / 1024.0);
        auto chosen = compare({{OVIRA_BINARY, block, 1}, {OVIRA_BINARY, block, 0}}, "SOD block, engine's choice");
        printTime("OVIRA_THREADS unset (engine's choice)", chosen[1]);
        printRatio("engine's choice against one", chosen[0], chosen[1], 0.6 * cores, false);
    }

    // OVIRA_THREADS unset: the engine uses threads only where they pay, so
    // a small run is never slower on every core than on one.
    std::printf("\nC60 cavity, OVIRA_THREADS unset (up to %d cores) against one thread:\n", cores);
    for (double step : {0.2, 0.1, 0.05}) {
        Inputs inputs = c60(step);
        auto s = compare({{OVIRA_BINARY, inputs, 1}, {OVIRA_BINARY, inputs, 0}}, "C60 threads");
        printTime(stepLabel(step, ", one thread").c_str(), s[0]);
        printTime(stepLabel(step, ", every core").c_str(), s[1]);
        printRatio(stepLabel(step, ", every core against one").c_str(), s[1], s[0], 1.05, true);
        double peak = static_cast<double>(s[1].peakKib) / static_cast<double>(s[0].peakKib);
        std::printf("  %-38s %6.2fx  target at most 2.00x: %s\n", "peak memory, every core against one", peak,
                    peak <= 2.0 ? "met" : "MISSED");
    }

    std::printf("\nC60 cavity, whole process, against the program before scaling (all cores):\n");
    std::string drawing002;
    for (double step : {0.1, 0.05, 0.02, 0.01}) {
        Inputs inputs = c60(step);
        auto s = compare({{OVIRA_BASELINE_BINARY, inputs, 0}, {OVIRA_BINARY, inputs, 0}}, "C60");
        printTime(stepLabel(step, " before").c_str(), s[0]);
        printTime(stepLabel(step, " now").c_str(), s[1]);
        printRatio(stepLabel(step, ", before against now").c_str(), s[0], s[1], step == 0.02 ? 2.0 : 1.0, false);
        if (step == 0.02) runProcess(OVIRA_BINARY, inputs, 1, &drawing002);
    }

    benchFormatting(drawing002);
    if (formatValues > 0) checkFormatting(formatValues);
    std::error_code ignored;
    fs::remove_all(scratchRoot(), ignored);
    return 0;
}
