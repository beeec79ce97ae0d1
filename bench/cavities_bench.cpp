// What finding every cavity costs against one cavity's checked run, as
// ratios measured in one run of this benchmark, on sodalite (Debian's
// libavogadro-data) at a water-sized probe:
//  - a block of 4 x 4 x 4 cells read as a molecule (2304 atoms, written
//    as XYZ without a cell from the CIF's cell and sites): `ovira-prep
//    --cavities all --run` against `ovira-prep --guest auto --run` on the
//    same block (one cage);
//  - the periodic framework, each run on its atoms within 22 Å of its cage
//    (2160 atoms): `--cavities all` against one cage's run.
// Every run is a separate process in a fresh folder (bench/workloads.h),
// the two sides alternated; medians of the repeats.
//
//   build/bench/ovira_cavities_bench [--repeats N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "companion/files.h"  // readText, writeAtomically
#include "prep/prepare.h"     // cellSites: the block's atoms from the CIF

namespace {

namespace fs = std::filesystem;

const char* const SOD = "/usr/share/avogadro2/crystals/zeolites/SOD.cif";
constexpr int BLOCK_CELLS = 4;  // a side: 4 x 4 x 4 cells of 36 atoms

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The block as XYZ text: each cell's sites (wrapped into [0, 1)) at the cell's corner.
std::string blockText(int& atoms) {
    const prep::SourceStructure s = prep::readStructure(SOD);
    const std::vector<prep::CellSite> sites = prep::cellSites(s);
    std::string lines;
    char line[128];
    atoms = 0;
    for (int i = 0; i < BLOCK_CELLS; ++i)
        for (int j = 0; j < BLOCK_CELLS; ++j)
            for (int k = 0; k < BLOCK_CELLS; ++k)
                for (const prep::CellSite& site : sites) {
                    const gemmi::Position p = s.cell.orthogonalize(gemmi::Fractional(site.fract.x + i, site.fract.y + j, site.fract.z + k));
                    std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", s.atoms[static_cast<size_t>(site.source)].element.name(),
                                  p.x, p.y, p.z);
                    lines += line;
                    ++atoms;
                }
    return std::to_string(atoms) + "\nsodalite, " + std::to_string(BLOCK_CELLS) + " cells a side\n" + lines;
}

struct Timed {
    double seconds = -1;  // -1 when it did not end with status 0
    int cavities = 0;     // --cavities all: how many it listed
};

// One timed ovira-prep on `structure` in a fresh folder.
Timed timed(const std::string& structure, std::vector<std::string> options, const std::string& name) {
    const fs::path dir = workloads::scratchRoot() / name;
    fs::create_directories(dir);
    std::vector<std::string> args{structure, "--probe", "1.4"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", "run", "--run"});
    workloads::ProcessRun run = workloads::runProgram(OVIRA_PREP_BINARY, args, dir.string(), 0);
    Timed t;
    if (run.status == 0) t.seconds = run.seconds;
    std::error_code missing;
    if (fs::exists(dir / "run" / "cavities.json", missing)) {
        const std::string text = companion::readText((dir / "run" / "cavities.json").string());
        for (size_t at = text.find("\"folder\""); at != std::string::npos; at = text.find("\"folder\"", at + 1)) ++t.cavities;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return t;
}

// --cavities all against one cavity, alternated; false when a run failed.
bool measure(const char* title, const std::string& structure, const std::vector<std::string>& options, int repeats,
             const char* tag) {
    std::vector<double> every, one;
    int cavities = 0;
    for (int r = 0; r < repeats; ++r) {
        std::vector<std::string> all = options, single = options;
        all.insert(all.end(), {"--cavities", "all"});
        single.insert(single.end(), {"--guest", "auto"});
        const Timed a = timed(structure, all, std::string(tag) + "-every-" + std::to_string(r));
        const Timed s = timed(structure, single, std::string(tag) + "-one-" + std::to_string(r));
        if (a.seconds < 0 || s.seconds < 0) {
            std::fprintf(stderr, "ovira_cavities_bench: a run on %s failed (is libavogadro-data installed?)\n", title);
            return false;
        }
        every.push_back(a.seconds);
        one.push_back(s.seconds);
        cavities = a.cavities;
    }
    const double all = median(every), single = median(one);
    std::printf("%s, probe 1.4, %d repeats:\n", title, repeats);
    std::printf("  --cavities all  %8.3f s (%d cavities)\n  one cavity      %8.3f s\n  ratio           %8.2f (%.2f a cavity)\n",
                all, cavities, single, single > 0 ? all / single : 0.0,
                single > 0 && cavities > 0 ? all / single / cavities : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 3;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--repeats") == 0 && k + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++k]));
        } else {
            std::fprintf(stderr, "usage: ovira_cavities_bench [--repeats N]\n");
            return 2;
        }
    }
    int atoms = 0;
    std::string block;
    try {
        block = blockText(atoms);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ovira_cavities_bench: %s: %s (is libavogadro-data installed?)\n", SOD, e.what());
        return 1;
    }
    fs::create_directories(workloads::scratchRoot());
    const std::string blockFile = (workloads::scratchRoot() / "sodalite-block.xyz").string();
    companion::writeAtomically(blockFile, block);
    const std::string blockTitle = "sodalite block of " + std::to_string(BLOCK_CELLS) + "^3 cells (" + std::to_string(atoms) +
                                   " atoms, no cell)";
    const bool ok = measure(blockTitle.c_str(), blockFile, {}, repeats, "block") &&
                    measure("sodalite crystal, within 22 (2160 atoms a run)", SOD, {"--within", "22"}, repeats, "crystal");
    std::error_code ignored;
    fs::remove_all(workloads::scratchRoot(), ignored);
    return ok ? 0 : 1;
}
