// Builds the benchmark inputs in the column formats of the two input files,
// and runs the program on them.
#include "bench/workloads.h"

#include <sys/resource.h>  // rusage: peak memory of a run
#include <sys/wait.h>      // wait4
#include <unistd.h>        // access, fork, chdir, execl, mkdtemp

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace workloads {
namespace {

namespace fs = std::filesystem;

struct Atom {
    char element;
    int type;
    double x, y, z;
};

// Ten (or five pairs of) seven-column fields per line.
void appendFields(std::string& text, const std::vector<int>& values, int perLine) {
    char field[16];
    for (size_t k = 0; k < values.size(); ++k) {
        std::snprintf(field, sizeof field, "%7d", values[k]);
        text += field;
        if ((k + 1) % perLine == 0 || k + 1 == values.size()) text += '\n';
    }
}

}  // namespace

std::string controlText(const Control& c) {
    char line[256];
    std::string text = std::string(c.title) + "\n";
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d\n", c.view, c.fixed, c.sampling,
                  c.structure, c.list, c.guestCircles, static_cast<int>(c.used.size()),
                  static_cast<int>(c.bondFirst.size()), static_cast<int>(c.guests.size()));
    text += line;
    std::snprintf(line, sizeof line, "%7.3f%7.3f%7d%7d%7d%7d\n", 1.0, c.markerRadius, 1, 2, 3, 4);
    text += line;
    appendFields(text, c.used, 10);
    std::vector<int> pairs;
    for (size_t k = 0; k < c.bondFirst.size(); ++k) {
        pairs.push_back(c.bondFirst[k]);
        pairs.push_back(c.bondSecond[k]);
    }
    appendFields(text, pairs, 10);
    appendFields(text, c.guests, 10);
    for (double r : c.radii) {
        std::snprintf(line, sizeof line, "%7.3f", r);
        text += line;
    }
    text += '\n';
    for (double r : c.range) {
        std::snprintf(line, sizeof line, " %7.3f", r);
        text += line;
    }
    std::snprintf(line, sizeof line, " %7.4f\n", c.step);
    text += line;
    return text;
}

std::string atomLine(const char* name, int type, double x, double y, double z, int decimals) {
    char line[128];
    std::snprintf(line, sizeof line, "%-6s%4d%10.*f%10.*f%10.*f\n", name, type, decimals, x, decimals, y,
                  decimals, z);
    return line;
}

namespace {

// Atoms named by element and number.
std::string structureText(const std::vector<Atom>& atoms) {
    std::string text;
    for (size_t k = 0; k < atoms.size(); ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%d", atoms[k].element, static_cast<int>(k + 1) % 10000);
        text += atomLine(name, atoms[k].type, atoms[k].x, atoms[k].y, atoms[k].z, 4);
    }
    return text;
}

// A small fixed generator, so that every machine builds the same inputs.
struct Random {
    uint64_t state;
    double next() {  // in [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Points spread evenly over a sphere of radius `radius`.
std::vector<Atom> shell(int count, double radius) {
    std::vector<Atom> atoms;
    const double golden = 2.399963229728653;
    for (int k = 0; k < count; ++k) {
        double z = 1.0 - (2.0 * k + 1.0) / count;
        double ring = std::sqrt(1.0 - z * z);
        double phi = golden * k;
        atoms.push_back({k % 3 == 0 ? 'O' : 'C', k % 3 == 0 ? 2 : 1, radius * ring * std::cos(phi),
                         radius * ring * std::sin(phi), radius * z});
    }
    return atoms;
}

Control cageControl(std::vector<Atom>& atoms, double step, int guests) {
    atoms = shell(198, 4.0);
    atoms.push_back({'X', 3, 1.2, -0.2, 0.1});
    if (guests > 1) atoms.push_back({'X', 3, -1.1, 0.6, 0.4});
    Control c;
    c.title = "cage";
    c.guestCircles = 1;
    for (int g = 0; g < guests; ++g) c.guests.push_back(199 + g);
    c.used = {1, 50, 100, 150};
    c.radii[0] = 1.05;  // type 1, shell carbon
    c.radii[1] = 0.95;  // type 2, shell oxygen
    c.radii[2] = 1.2;   // type 3, guest
    c.step = step;
    return c;
}

}  // namespace

Inputs cage(double step, int guests) {
    std::vector<Atom> atoms;
    Control c = cageControl(atoms, step, guests);
    return {controlText(c), structureText(atoms)};
}

Inputs denseCluster(double step, int atoms) {
    Random random{20240607};
    std::vector<Atom> list;
    const char elements[3] = {'C', 'O', 'H'};
    for (int k = 0; k < atoms; ++k) {
        int type = 1 + static_cast<int>(random.next() * 3.0);
        double x = 20.0 * random.next(), y = 20.0 * random.next(), z = 20.0 * random.next();
        list.push_back({elements[type - 1], type, x, y, z});
    }
    Control c;
    c.title = "dense cluster";
    c.fixed = 1;
    c.guests = {atoms / 2};
    c.radii[0] = 1.2;
    c.radii[1] = 1.0;
    c.radii[2] = 0.8;
    const double range[6] = {0.0, 20.0, 0.0, 20.0, 0.0, 20.0};
    for (int k = 0; k < 6; ++k) c.range[k] = range[k];
    c.step = step;
    return {controlText(c), structureText(list)};
}

Inputs threeViews(double step) {
    std::vector<Atom> atoms;
    Control c = cageControl(atoms, step, 2);
    c.title = "three views";
    c.view = 0;
    c.list = 1;
    c.structure = 1;
    c.markerRadius = 0.3;
    for (int k = 0; k < 20; ++k) {
        c.bondFirst.push_back(1 + 9 * k);
        c.bondSecond.push_back(2 + 9 * k);
    }
    c.bondFirst.push_back(199);
    c.bondSecond.push_back(200);
    return {controlText(c), structureText(atoms)};
}

bool writeInputs(const std::string& dir, const Inputs& inputs) {
    std::ofstream control(dir + "/ovira.cnt", std::ios::binary);
    control << inputs.control;
    control.close();
    std::ofstream structure(dir + "/ovira.dat", std::ios::binary);
    structure << inputs.structure;
    structure.close();
    return control && structure;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path& scratchRoot() {
    static const fs::path root = [] {
        fs::path base = fs::temp_directory_path();
        if (const char* chosen = std::getenv("OVIRA_BENCH_DIR")) base = chosen;
        else if (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = (base / "ovira-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "benchmark: cannot make a directory in %s; set OVIRA_BENCH_DIR to one that "
                         "may be written\n", base.c_str());
            std::exit(1);
        }
        return fs::path(pattern);
    }();
    return root;
}

ProcessRun runProgram(const char* binary, const std::string& dir, int threads) {
    return runProgram(binary, {}, dir, threads);
}

ProcessRun runProgram(const char* binary, const std::vector<std::string>& args, const std::string& dir, int threads) {
    const std::string threadCount = std::to_string(threads);
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ProcessRun run;
    std::fflush(nullptr);  // the child reopens standard output: nothing of ours may be left in it
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (threads > 0) setenv("OVIRA_THREADS", threadCount.c_str(), 1);
        if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(127);
        execv(binary, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKib = usage.ru_maxrss;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace workloads
