// What finding every cavity costs against one cavity's checked run, as
// ratios measured in one run of this benchmark: `ovira-prep --cavities all
// --run` on sodalite (Debian's libavogadro-data) at a water-sized probe,
// each run on the framework's atoms within 22 Å of its cage (2160 atoms,
// near the 2304 of a 4 x 4 x 4 block of cells), against `ovira-prep
// --run` on the largest cage alone with the same settings. Every run is a
// separate process in a fresh folder (bench/workloads.h), the two sides
// alternated; medians of the repeats.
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

namespace {

namespace fs = std::filesystem;

const char* const SOD = "/usr/share/avogadro2/crystals/zeolites/SOD.cif";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// One timed ovira-prep in a fresh folder; -1 when it did not end with status 0.
double timed(const std::vector<std::string>& options, const std::string& name) {
    const fs::path dir = workloads::scratchRoot() / name;
    fs::create_directories(dir);
    std::vector<std::string> args{SOD, "--probe", "1.4", "--within", "22"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", "run", "--run"});
    workloads::ProcessRun run = workloads::runProgram(OVIRA_PREP_BINARY, args, dir.string(), 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return run.status == 0 ? run.seconds : -1;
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
    std::vector<double> every, one;
    for (int r = 0; r < repeats; ++r) {
        double all = timed({"--cavities", "all"}, "every-" + std::to_string(r));
        double single = timed({"--guest", "auto"}, "one-" + std::to_string(r));
        if (all < 0 || single < 0) {
            std::fprintf(stderr, "ovira_cavities_bench: a run failed (is libavogadro-data installed?)\n");
            return 1;
        }
        every.push_back(all);
        one.push_back(single);
    }
    const double all = median(every), single = median(one);
    std::printf("sodalite, probe 1.4, within 22 (2160 atoms a run), %d repeats:\n", repeats);
    std::printf("  --cavities all  %8.3f s\n  one cavity      %8.3f s\n  ratio           %8.2f (two cages a cell: 2 is the "
                "cost of their runs alone)\n",
                all, single, single > 0 ? all / single : 0.0);
    std::error_code ignored;
    fs::remove_all(workloads::scratchRoot(), ignored);
    return 0;
}
