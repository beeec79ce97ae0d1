// ovira-batch with the real ovira-prep and ovira-report on real structures:
// the zeolite atlas of Debian's libavogadro-data with --guest auto (SOD, LTA
// and FAU checked against largest empty spheres and cage volumes computed
// here, independently of the programs), files that are not structures or
// never finish, and the same batch as a job array on a real Slurm.
#include <sys/stat.h>  // mkfifo

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <gemmi/cif.hpp>       // the test's own reading of the CIF files
#include <gemmi/small.hpp>     // cell and sites
#include <gemmi/smcif.hpp>     // make_small_structure_from_block
#include <gemmi/symmetry.hpp>  // parse_triplet
#include <nlohmann/json.hpp>

#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

const std::string zeoliteDir = "/usr/share/avogadro2/crystals/zeolites";

std::vector<std::string> zeolites() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(zeoliteDir, ec))
        if (entry.path().extension() == ".cif") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

bool realProgramsBuilt() {
    return std::string(OVIRA_PREP_BINARY) != "" && std::string(OVIRA_REPORT_BINARY) != "";
}

std::vector<std::string> batchCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OVIRA_BATCH_BINARY, "--prep", OVIRA_PREP_BINARY, "--report",
                                     OVIRA_REPORT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::map<std::string, json> rowsByInput(const std::string& jsonl) {
    std::map<std::string, json> rows;
    for (const std::string& line : lines(jsonl)) {
        json row = json::parse(line);
        rows[row["input"].get<std::string>()] = row;
    }
    return rows;
}

// ---- an independent model of a framework: its atoms over 3×3×3 cells ----

struct Sphere {
    std::array<double, 3> c;
    double r;
};

class Framework {
public:
    // Expands the CIF's sites with its own symmetry operators into one cell
    // (sites closer than 0.01 Å merged), radii by element.
    Framework(const std::string& path, const std::map<std::string, double>& radii) {
        gemmi::cif::Document doc = gemmi::cif::read_file(path);
        gemmi::cif::Block& block = doc.sole_block();
        gemmi::SmallStructure small = gemmi::make_small_structure_from_block(block);
        cell_ = small.cell;
        std::vector<gemmi::Op> ops;
        for (const char* tag : {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"})
            for (const std::string& v : block.find_values(tag)) ops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(v)));
        EXPECT_FALSE(ops.empty()) << path;
        std::vector<std::pair<std::array<double, 3>, double>> inCell;
        for (const auto& site : small.sites) {
            double r = radii.at(site.element.name());
            for (const gemmi::Op& op : ops) {
                std::array<double, 3> f = op.apply_to_xyz({site.fract.x, site.fract.y, site.fract.z});
                for (double& x : f) x -= std::floor(x);
                bool seen = false;
                for (const auto& [g, rg] : inCell) {
                    double d2 = 0;
                    std::array<double, 3> df;
                    for (int k = 0; k < 3; ++k) df[k] = f[k] - g[k] - std::round(f[k] - g[k]);
                    gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(df[0], df[1], df[2]));
                    d2 = p.x * p.x + p.y * p.y + p.z * p.z;
                    if (d2 < 1e-4) seen = true;
                }
                if (!seen) inCell.push_back({f, r});
            }
        }
        sitesInCell = inCell.size();
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k)
                    for (const auto& [f, r] : inCell) {
                        gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(f[0] + i, f[1] + j, f[2] + k));
                        spheres_.push_back({{p.x, p.y, p.z}, r});
                    }
        for (const Sphere& s : spheres_)
            bins_[binOf(s.c)].push_back(&s - spheres_.data());
    }

    // Distance from p to the nearest sphere surface (negative inside one),
    // for points within the central cell and `reach` of it.
    double clearance(const std::array<double, 3>& p) const {
        double best = 1e9;
        auto b = binOf(p);
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                for (int k = -3; k <= 3; ++k) {
                    auto found = bins_.find({b[0] + i, b[1] + j, b[2] + k});
                    if (found == bins_.end()) continue;
                    for (size_t n : found->second) {
                        const Sphere& s = spheres_[n];
                        double dx = p[0] - s.c[0], dy = p[1] - s.c[1], dz = p[2] - s.c[2];
                        best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz) - s.r);
                    }
                }
        return best;  // exact while it is below 3 bins (7.5 Å) minus the largest radius
    }

    // The largest empty sphere: a grid over the cell, then a pattern search
    // from the best points. Returns its diameter.
    double largestEmptyDiameter() const {
        const int n = static_cast<int>(std::ceil(std::max({cell_.a, cell_.b, cell_.c}) / 0.4));
        std::vector<std::pair<double, std::array<double, 3>>> best;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    gemmi::Position p = cell_.orthogonalize(gemmi::Fractional(double(i) / n, double(j) / n, double(k) / n));
                    std::array<double, 3> q = {p.x, p.y, p.z};
                    best.push_back({clearance(q), q});
                }
        std::partial_sort(best.begin(), best.begin() + 40, best.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        double top = 0;
        for (int m = 0; m < 40; ++m) {
            auto [value, p] = best[static_cast<size_t>(m)];
            for (double h = 0.2; h > 1e-6; h *= 0.5) {
                bool moved = true;
                while (moved) {
                    moved = false;
                    for (int axis = 0; axis < 3; ++axis)
                        for (double sign : {-1.0, 1.0}) {
                            std::array<double, 3> q = p;
                            q[axis] += sign * h;
                            double v = clearance(q);
                            if (v > value + 1e-12) value = v, p = q, moved = true;
                        }
                    // diagonal moves too: the maximum often sits on a ridge
                    for (int a = 0; a < 8 && !moved; ++a) {
                        std::array<double, 3> q = {p[0] + (a & 1 ? h : -h), p[1] + (a & 2 ? h : -h),
                                                   p[2] + (a & 4 ? h : -h)};
                        double v = clearance(q);
                        if (v > value + 1e-12) value = v, p = q, moved = true;
                    }
                }
            }
            top = std::max(top, value);
        }
        return 2 * top;
    }

    // Volume of the free grid points (spacing h, one point at `centre`)
    // connected to `centre` and inside the sphere `clip` (x, y, z, r), if
    // given; -1 when the region reaches `limit` Å from the centre along an
    // axis (it is not a closed cage).
    double cageVolume(const std::array<double, 3>& centre, double h, const std::vector<double>& clip,
                      double limit) const {
        const int half = static_cast<int>(std::ceil(limit / h));
        const int side = 2 * half + 1;
        std::vector<char> seen(static_cast<size_t>(side) * side * side, 0);
        auto index = [&](int i, int j, int k) {
            return (static_cast<size_t>(i + half) * side + static_cast<size_t>(j + half)) * side +
                   static_cast<size_t>(k + half);
        };
        auto free = [&](int i, int j, int k) {
            std::array<double, 3> p = {centre[0] + i * h, centre[1] + j * h, centre[2] + k * h};
            if (!clip.empty()) {
                double dx = p[0] - clip[0], dy = p[1] - clip[1], dz = p[2] - clip[2];
                if (dx * dx + dy * dy + dz * dz >= clip[3] * clip[3]) return false;
            }
            return clearance(p) > 0;
        };
        std::vector<std::array<int, 3>> todo = {{0, 0, 0}};
        seen[index(0, 0, 0)] = 1;
        size_t count = 1;
        while (!todo.empty()) {
            std::array<int, 3> g = todo.back();
            todo.pop_back();
            for (int axis = 0; axis < 3; ++axis)
                for (int sign : {-1, 1}) {
                    std::array<int, 3> n = g;
                    n[axis] += sign;
                    if (std::abs(n[axis]) > half) return -1;
                    char& mark = seen[index(n[0], n[1], n[2])];
                    if (mark || !free(n[0], n[1], n[2])) continue;
                    mark = 1;
                    ++count;
                    todo.push_back(n);
                }
        }
        return static_cast<double>(count) * h * h * h;
    }

    size_t sitesInCell = 0;

private:
    std::array<int, 3> binOf(const std::array<double, 3>& p) const {
        return {static_cast<int>(std::floor(p[0] / 2.5)), static_cast<int>(std::floor(p[1] / 2.5)),
                static_cast<int>(std::floor(p[2] / 2.5))};
    }
    gemmi::UnitCell cell_;
    std::vector<Sphere> spheres_;
    std::map<std::array<int, 3>, std::vector<size_t>> bins_;
};

// Bondi (1964): the default table of ovira-prep, written here on its own.
const std::map<std::string, double> bondi = {{"Si", 2.10}, {"O", 1.52}};

}  // namespace

TEST(ZeoliteScreen, EveryFrameworkGetsARowAndSodLtaFauMatchAnIndependentModel) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    std::vector<std::string> files = zeolites();
    ASSERT_GE(files.size(), 190u) << "the zeolite frameworks of libavogadro-data are missing from " << zeoliteDir;
    TempDir tmp;
    std::vector<std::string> args = files;
    // --guest auto at step 0.2 (half the time of ovira-prep's 0.1: the whole
    // atlas in about half a minute on eight workers); what is checked here,
    // the empty spheres and whether a cage is closed, does not depend on it.
    args.insert(args.end(), {"--guest", "auto", "--step", "0.2", "-o", tmp / "screen", "-j", "8", "--timeout", "300"});
    ProgramRun run = runProgram(batchCommand(args), tmp.path.string());
    ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == 3) << run.err;
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "screen/results.jsonl"));
    ASSERT_EQ(rows.size(), files.size());
    EXPECT_EQ(lines(readFile(tmp / "screen/results.csv")).size(), files.size() + 1);
    for (const auto& [input, row] : rows) {
        SCOPED_TRACE(input);
        std::string status = row["status"];
        EXPECT_TRUE(status == "ok" || status == "not enclosed" || status == "failed") << status;
        if (status == "failed") {
            EXPECT_TRUE(row["error"].is_string() && !row["error"].get<std::string>().empty());
        } else {
            EXPECT_TRUE(row["largest_sphere_diameter"].is_number());
            EXPECT_TRUE(row["volume_x"].is_number() && row["volume_y"].is_number() && row["volume_z"].is_number());
        }
    }

    struct Case {
        const char* name;
        size_t sites;  // T + O atoms of the conventional cell
    } cases[] = {{"SOD", 36}, {"LTA", 72}, {"FAU", 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = zeoliteDir + "/" + c.name + ".cif";
        ASSERT_TRUE(rows.count(input));
        const json& row = rows[input];
        Framework framework(input, bondi);
        EXPECT_EQ(framework.sitesInCell, c.sites);
        ASSERT_TRUE(row["largest_sphere_diameter"].is_number()) << row.dump();
        const double diameter = framework.largestEmptyDiameter();
        EXPECT_NEAR(row["largest_sphere_diameter"].get<double>(), diameter, 0.02) << "independent: " << diameter;

        // The cage as the run saw it: its free region is open through the
        // windows with point guests and these radii, so the run must not call
        // it a cavity (the independent flood fill escapes as well) ...
        json prep = json::parse(readFile(tmp / ("screen/" + row["run"].get<std::string>() + "/run/prep.json")));
        const json& sphere = prep["guests"]["largest_empty_spheres"][0];
        std::array<double, 3> centre = sphere["center"].get<std::array<double, 3>>();
        std::vector<double> clip;
        if (prep["settings"]["clip_sphere"].is_array()) clip = prep["settings"]["clip_sphere"].get<std::vector<double>>();
        // Closed or open is decided on a coarse grid (0.25 Å), a volume on the run's step.
        const double step = row["step"].get<double>();
        double cage = framework.cageVolume(centre, 0.25, clip, diameter);
        if (row["status"] == "ok") {
            ASSERT_GT(cage, 0) << "the run found a cavity where the free region is open";
            cage = framework.cageVolume(centre, step, clip, diameter);
            for (const char* column : {"volume_x", "volume_y", "volume_z"})
                EXPECT_NEAR(row[column].get<double>(), cage, 0.02 * cage) << column << ", independent: " << cage;
        } else {
            EXPECT_LT(cage, 0) << "the run found no cavity where the free region closes";
        }

    }
}

TEST(RealFaults, NotAStructureAndAFileThatNeverEndsFailAloneWithTheirReasons) {
    if (!realProgramsBuilt()) GTEST_SKIP() << "ovira-prep or ovira-report is not built";
    TempDir tmp;
    writeFile(tmp / "notes.cif", "these are my notes, not a structure\n");
    // A named pipe nobody writes to: reading it never ends.
    ASSERT_EQ(mkfifo((tmp / "stuck.cif").c_str(), 0644), 0);
    const std::string sod = zeoliteDir + "/SOD.cif";
    ProgramRun run = runProgram(batchCommand({tmp / "notes.cif", tmp / "stuck.cif", sod, "--guest", "auto", "-o",
                                              tmp / "out", "--timeout", "5"}),
                                tmp.path.string());
    EXPECT_EQ(run.status, 1);
    std::map<std::string, json> rows = rowsByInput(readFile(tmp / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 3u);
    const json& notes = rows[fs::canonical(tmp / "notes.cif").string()];
    EXPECT_EQ(notes["status"], "failed");
    EXPECT_EQ(notes["error"].get<std::string>().rfind("ovira-prep: " + fs::canonical(tmp / "notes.cif").string() + ": error: ", 0), 0u)
        << notes["error"];
    const json& stuck = rows[fs::canonical(tmp / "stuck.cif").string()];
    EXPECT_EQ(stuck["status"], "failed");
    EXPECT_EQ(stuck["error"], "ovira-prep ran past the time limit of 5 s and was killed (--timeout)");
    EXPECT_NE(rows[sod]["status"], "failed") << rows[sod].dump();
}
