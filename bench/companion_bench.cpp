// What a checked run costs beside the exact runs it makes, as ratios
// measured in one run of this benchmark: `ovira-prep --run` on C240 from
// its CML against `ovira` alone in the finished folder, and on the zeolite
// frameworks SOD, LTA and FAU at a point probe against `ovira` in every
// folder of the run (each step it tried), with the peak memory of the
// checked run; and two runs with a probe, whose report measures the
// occupiable volume too. Every run is a separate process in a fresh folder on tmpfs
// (bench/workloads.h), the two sides alternated; medians of the repeats.
//
//   build/bench/ovira_companion_bench [--repeats N] [--prep PATH] [--ovira PATH]
// (--prep and --ovira: the programs of another build, to compare with it.)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/workloads.h"

namespace {

namespace fs = std::filesystem;

const char* const FULLERENES = "/usr/share/avogadro2/molecules/fullerenes/";  // Debian libavogadro-data
const char* const ZEOLITES = "/usr/share/avogadro2/crystals/zeolites/";
constexpr double TIME_TARGET = 3.0;   // the checked run against its exact runs, at most
constexpr double PEAK_TARGET_MIB = 64.0;

std::string prepBinary = OVIRA_PREP_BINARY, oviraBinary = OVIRA_BINARY;

struct Case {
    const char* name;
    std::string input;               // the structure file
    std::vector<std::string> options;  // of ovira-prep, before -o run --run
};

struct Measured {
    double checked = 0, exact = 0;  // seconds
    long peakKib = 0;
    int status = -1;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The folders of a finished checked run that hold a run: the folder itself
// and its step-S folders.
std::vector<std::string> runFolders(const fs::path& run) {
    std::vector<std::string> folders;
    if (fs::exists(run / "ovira.cnt")) folders.push_back(run.string());
    for (const auto& entry : fs::directory_iterator(run))
        if (entry.is_directory() && fs::exists(entry.path() / "ovira.cnt")) folders.push_back(entry.path().string());
    return folders;
}

// One repeat: the checked run in a fresh folder, then ovira in each of its
// run folders (which rewrites their log and drawing: the same bytes).
Measured measureOnce(const Case& c, int round) {
    Measured m;
    const fs::path dir = workloads::scratchRoot() / (std::string(c.name) + "-" + std::to_string(round));
    fs::create_directories(dir);
    std::vector<std::string> args{c.input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "run", "--run"});
    workloads::ProcessRun checked = workloads::runProgram(prepBinary.c_str(), args, dir.string(), 0);
    m.checked = checked.seconds;
    m.peakKib = checked.peakKib;
    m.status = checked.status;
    if (checked.status != 0 && checked.status != 3) return m;
    for (const std::string& folder : runFolders(dir / "run")) {
        workloads::ProcessRun exact = workloads::runProgram(oviraBinary.c_str(), folder, 0);
        if (exact.status != 0) m.status = -1;
        m.exact += exact.seconds;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 5;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--repeats") == 0 && k + 1 < argc) {
            repeats = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "--prep") == 0 && k + 1 < argc) {
            prepBinary = argv[++k];
        } else if (std::strcmp(argv[k], "--ovira") == 0 && k + 1 < argc) {
            oviraBinary = argv[++k];
        } else {
            std::fprintf(stderr, "usage: %s [--repeats N] [--prep PATH] [--ovira PATH]\n", argv[0]);
            return 2;
        }
    }
    if (repeats < 1) repeats = 1;
    const std::vector<Case> cases = {
        {"C240 (guest: the empty sphere found)", std::string(FULLERENES) + "C240.cml", {"--radius", "C=1.70"}},
        {"C240 (guest at its centre)", std::string(FULLERENES) + "C240.cml", {"--radius", "C=1.70", "--guest-at", "0,0,0"}},
        {"SOD, point probe", std::string(ZEOLITES) + "SOD.cif", {}},
        {"LTA, point probe", std::string(ZEOLITES) + "LTA.cif", {}},
        {"FAU, point probe", std::string(ZEOLITES) + "FAU.cif", {}},
        // With a probe the report also measures the occupiable volume on the grid.
        {"C240, probe 1.4, step 0.05", std::string(FULLERENES) + "C240.cml",
         {"--radius", "C=1.70", "--probe", "1.4", "--step", "0.05"}},
        {"SOD, probe 1.4", std::string(ZEOLITES) + "SOD.cif", {"--probe", "1.4"}},
    };
    std::printf("%-38s %12s %12s %7s %12s  %s\n", "ovira-prep --run", "checked run", "exact runs", "ratio", "peak",
                "targets");
    bool met = true;
    for (const Case& c : cases) {
        if (!fs::exists(c.input)) {
            std::printf("%-38s skipped: %s is missing (Debian: libavogadro-data)\n", c.name, c.input.c_str());
            continue;
        }
        std::vector<double> checked, exact, ratios, peaks;
        bool failed = false;
        for (int round = 0; round < repeats; ++round) {
            Measured m = measureOnce(c, round);
            if (m.status != 0 && m.status != 3) failed = true;
            checked.push_back(m.checked);
            exact.push_back(m.exact);
            ratios.push_back(m.exact > 0 ? m.checked / m.exact : 0);
            peaks.push_back(m.peakKib / 1024.0);
        }
        if (failed) {
            std::printf("%-38s failed: a run did not finish\n", c.name);
            met = false;
            continue;
        }
        const double ratio = median(ratios), peak = *std::max_element(peaks.begin(), peaks.end());
        const bool good = ratio <= TIME_TARGET && peak < PEAK_TARGET_MIB;
        met = met && good;
        std::printf("%-38s %9.1f ms %9.1f ms %6.2fx %8.1f MiB  %s (<= %.0fx, < %.0f MiB)\n", c.name, 1000 * median(checked),
                    1000 * median(exact), ratio, peak, good ? "met" : "missed", TIME_TARGET, PEAK_TARGET_MIB);
    }
    std::printf("(%d repeats; medians; the ratio is the median of the repeats' ratios; peak: the largest)\n", repeats);
    std::error_code ignored;
    fs::remove_all(workloads::scratchRoot(), ignored);
    return met ? 0 : 1;
}
