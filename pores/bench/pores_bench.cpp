// How fast ovira-pores measures frameworks, in one run on one machine: every
// framework CIF of a folder (Debian's libavogadro-data: the IZA zeolites)
// on one core, one after the other, and the same set on every core at once;
// then a cell of more than 10,000 atoms (a supercell of MFI) on one core and
// on every core. Radii as the IZA figures behave: O 1.32, Si a point.
//
//   cmake --build build --target ovira_pores_bench
//   build/pores/ovira_pores_bench [--probe R] [--spacing H] [--only N] [DIR]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "companion/tool.h"
#include "pores/analyse.h"
#include "prep/prepare.h"  // cellSites: the supercell's atoms

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The unit cell repeated na x nb x nc times, as one P 1 structure.
prep::SourceStructure supercell(const prep::SourceStructure& s, int na, int nb, int nc) {
    prep::SourceStructure big = s;
    big.cell = gemmi::UnitCell(s.cell.a * na, s.cell.b * nb, s.cell.c * nc, s.cell.alpha, s.cell.beta, s.cell.gamma);
    big.spaceGroup = "P 1";
    big.operators = {gemmi::Op::identity()};
    big.atoms.clear();
    for (const prep::CellSite& site : prep::cellSites(s))
        for (int i = 0; i < na; ++i)
            for (int j = 0; j < nb; ++j)
                for (int k = 0; k < nc; ++k) {
                    prep::SourceAtom a = s.atoms[static_cast<size_t>(site.source)];
                    a.pos = s.cell.orthogonalize(gemmi::Fractional(site.fract.x + i, site.fract.y + j, site.fract.z + k));
                    a.fileIndex = static_cast<int>(big.atoms.size()) + 1;
                    big.atoms.push_back(a);
                }
    return big;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ZEOLITE_DIR;
    pores::Options options;
    options.radii.overrides = {{"O", 1.32}, {"Si", 0.0}};
    size_t only = 0;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--probe") && k + 1 < argc) options.probe = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--spacing") && k + 1 < argc) options.spacing = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--only") && k + 1 < argc) only = static_cast<size_t>(std::atol(argv[++k]));
        else dir = argv[k];
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".cif") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (only && files.size() > only) files.resize(only);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("ovira-pores benchmark: %zu frameworks in %s, probe %.3f, spacing %.3f, %u cores\n", files.size(), dir.c_str(),
                options.probe, options.spacing, cores);

    // One core, one after the other.
    std::vector<double> times(files.size(), 0.0);
    std::vector<int> failed;
    int inexact = 0;
    Clock::time_point start = Clock::now();
    for (size_t k = 0; k < files.size(); ++k) {
        Clock::time_point t = Clock::now();
        try {
            pores::PoreResult r = pores::analyseFile(files[k], options);
            for (const pores::AxisPassage& p : r.axis) inexact += p.pld.diameter > 0 && !p.pld.exact;
        } catch (const std::exception& e) {
            failed.push_back(static_cast<int>(k));
            std::printf("  %s: %s\n", files[k].c_str(), e.what());
        }
        times[k] = seconds(t);
    }
    const double serial = seconds(start);
    size_t slowest = static_cast<size_t>(std::max_element(times.begin(), times.end()) - times.begin());
    std::printf("one core:   total %.2f s; per framework median %.3f s, mean %.3f s, 90%% %.3f s, slowest %.3f s (%s)\n",
                serial, quantile(times, 0.5), serial / static_cast<double>(files.size()), quantile(times, 0.9),
                times[slowest], fs::path(files[slowest]).filename().c_str());
    std::printf("            %zu failed, %d axis passages not exact\n", failed.size(), inexact);

    // Every core, one framework each.
    std::atomic<size_t> next{0};
    start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < cores; ++t)
        pool.emplace_back([&]() {
            for (size_t k; (k = next++) < files.size();) try {
                    pores::analyseFile(files[k], options);
                } catch (const std::exception&) {
                }
        });
    for (std::thread& t : pool) t.join();
    const double parallel = seconds(start);
    std::printf("all cores:  total %.2f s (%.1f times one core)\n", parallel, serial / parallel);

    // A cell of more than 10,000 atoms.
    const std::string mfi = dir + "/MFI.cif";
    if (fs::exists(mfi)) {
        prep::SourceStructure unit = prep::readStructure(mfi);
        prep::SourceStructure big = supercell(unit, 3, 3, 4);
        Clock::time_point t = Clock::now();
        pores::PoreResult small = pores::analyse(unit, options);
        const double unitTime = seconds(t);
        t = Clock::now();
        pores::PoreResult r = pores::analyse(big, options);
        const double bigSerial = seconds(t);
        pores::Options all = options;
        all.threads = static_cast<int>(cores);
        t = Clock::now();
        pores::analyse(big, all);
        const double bigParallel = seconds(t);
        std::printf("MFI 3x3x4:  %d atoms, %.0f A^3, grid %dx%dx%d (spacing %.3f): one core %.2f s, all cores %.2f s "
                    "(%.1f times); %.1f times the unit cell's %.3f s for %.0f times its volume\n",
                    r.atoms, r.cell.volume, r.grid[0], r.grid[1], r.grid[2], r.spacing, bigSerial, bigParallel,
                    bigSerial / bigParallel, bigSerial / unitTime, unitTime, r.cell.volume / small.cell.volume);
        std::printf("            LCD %.3f (unit cell %.3f), PLD %.3f (unit cell %.3f)\n", r.lcd.diameter, small.lcd.diameter,
                    r.pld, small.pld);
    }
    return failed.empty() ? 0 : 1;
}
