// The whole measurement of one framework: the clearance grid, the largest
// included sphere, the passages along a, b and c, then the free region at
// the probe radius with its volumes and areas. Reads the framework; the
// result record is all a caller sees.
#include "pores/analyse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "companion/tool.h"
#include "pores/clearance.h"
#include "pores/measure.h"
#include "pores/network.h"
#include "pores/refine.h"

namespace pores {

using companion::Failure;

namespace {

// Cell volumes are in A^3 and 1 A^3 is 1e-24 cm^3, so the powers of ten cancel and mass *
// AMU_GRAMS_E24 / volume is already in g/cm^3: 1000 amu in 1000 A^3 give 1.66.
constexpr double AMU_GRAMS_E24 = 1.66053906660;  // 1 amu = 1.66053906660e-24 g
constexpr int MAXIMA_TRIED = 64;                 // grid maxima refined for the largest sphere

std::string fixed(double v, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Moves the centre into the home cell through fractional coordinates, then rebuilds the Cartesian
// centre from the wrapped fractions so that both describe the same periodic image. Takes a radius
// but stores a diameter.
SpherePoint spherePoint(const gemmi::UnitCell& cell, const gemmi::Vec3& centre, double radius, bool exact) {
    SpherePoint s;
    gemmi::Fractional f = cell.fractionalize(gemmi::Position(centre));
    double w[3] = {f.x, f.y, f.z};
    for (double& x : w) {
        x -= std::floor(x);
        // A tiny negative fraction such as -1e-17 becomes exactly 1.0 after subtracting its floor,
        // so it is folded to 0 to keep the range half-open.
        if (x >= 1.0) x = 0.0;
    }
    s.fract = gemmi::Fractional(w[0], w[1], w[2]);
    s.centre = cell.orthogonalize(s.fract);
    s.diameter = 2 * radius;
    s.exact = exact;
    return s;
}

// The largest included sphere: every grid maximum that a finer grid could
// lift above the highest one (within a grid-cell diagonal), refined.
EmptySphere largestIncluded(const ClearanceGrid& grid) {
    const std::vector<float>& v = grid.values();
    const float top = *std::max_element(v.begin(), v.end());
    std::vector<std::pair<float, size_t>> maxima;
    for (size_t x = 0; x < v.size(); ++x) {
        if (v[x] < top - grid.diagonal) continue;
        int i, j, k;
        grid.coordinates(x, i, j, k);
        bool highest = true;
        // m counts the 3 x 3 x 3 neighbourhood in base 3, each digit less 1 being an offset from
        // -1 to 1; 13 is the point itself. Adding n before the remainder wraps across the periodic
        // cell: with n = 10, i = 0 and offset -1 give 9.
        for (int m = 0; m < 27 && highest; ++m) {
            if (m == 13) continue;
            int a = (i + m / 9 - 1 + grid.n[0]) % grid.n[0], b = (j + m / 3 % 3 - 1 + grid.n[1]) % grid.n[1],
                c = (k + m % 3 - 1 + grid.n[2]) % grid.n[2];
            // Only a strictly higher neighbour disqualifies a point, so every point of a flat top
            // stays a candidate instead of all of them ruling each other out.
            if (v[grid.index(a, b, c)] > v[x]) highest = false;
        }
        if (highest) maxima.emplace_back(v[x], x);
    }
    // Equal values are ordered by grid index, because std::sort is not stable and the cut below
    // would otherwise depend on how ties happened to fall.
    std::sort(maxima.begin(), maxima.end(), [](const auto& p, const auto& q) {
        return p.first != q.first ? p.first > q.first : p.second < q.second;
    });
    if (maxima.size() > static_cast<size_t>(MAXIMA_TRIED)) maxima.resize(MAXIMA_TRIED);
    // The clearance starts far below any real one, so the first refined sphere replaces this
    // placeholder even when it is negative, as in a cell without free space.
    EmptySphere best{grid.point(maxima.empty() ? 0 : maxima[0].second), -1e300, false};
    for (const auto& [value, x] : maxima) {
        EmptySphere s = largestSphereNear(grid, grid.point(x), 2 * grid.diagonal);
        if (s.clearance > best.clearance) best = s;
    }
    return best;
}

}  // namespace

// The number is a radius, half the diameter quoted in the text. The table is built on the first
// call and lives until the program ends, so the reference stays valid.
const std::vector<ProbePreset>& probePresets() {
    static const std::vector<ProbePreset> presets = {
        {"point", 0.0, "a point: the geometric pore"},
        {"he", 1.30, "helium, kinetic diameter 2.60 A"},
        {"water", 1.40, "the solvent probe of Lee and Richards (1971), 2.80 A"},
        {"h2", 1.445, "hydrogen, kinetic diameter 2.89 A"},
        {"co2", 1.65, "carbon dioxide, kinetic diameter 3.30 A"},
        {"ar", 1.70, "argon, kinetic diameter 3.40 A"},
        {"kr", 1.80, "krypton, kinetic diameter 3.60 A"},
        {"n2", 1.82, "nitrogen, kinetic diameter 3.64 A"},
        {"ch4", 1.90, "methane, kinetic diameter 3.80 A"},
        {"xe", 1.98, "xenon, kinetic diameter 3.96 A"},
    };
    return presets;
}

// Matching ignores case, and h2o is accepted for water: "H2O" becomes "h2o", then "water", radius
// 1.40. The cast to unsigned char is needed because tolower is undefined for negative values other
// than EOF. An unknown name gives nullopt.
std::optional<ProbePreset> probePreset(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "h2o") lower = "water";
    for (const ProbePreset& p : probePresets())
        if (lower == p.name) return p;
    return std::nullopt;
}

namespace {

// Everything one grid gives.
struct OnGrid {
    std::array<int, 3> n{};
    double spacing = 0;
    EmptySphere lcd;
    std::array<AxisPassage, 3> axis;
    std::array<bool, 3> passesAtProbe{};
    int rank = 0, channels = 0, pockets = 0, basins = 0, bottlenecks = 0;
    Volumes volumes;
    Areas areas;
};

// Takes one grid through all stages: largest sphere, passages, then the parts open to the probe
// and their volumes and areas. The passages do not depend on o.probe, which enters only at
// partsAt, so one network serves both questions.
OnGrid measure(const Framework& f, const Options& o, double spacing) {
    OnGrid out;
    Clearance clearance(f);
    ClearanceGrid grid(clearance, spacing, o.maxGridPoints, o.threads);
    out.n = {grid.n[0], grid.n[1], grid.n[2]};
    out.spacing = grid.edge;
    out.lcd = largestIncluded(grid);

    // Passages, from a point probe up: one network for every radius.
    Network network(grid, 0.0, o.threads);
    const EmptySphere top = network.highest();
    if (top.clearance > out.lcd.clearance) out.lcd = top;
    for (int a = 0; a < 3; ++a) {
        const Passage& p = network.along(a);
        // An axis without a passage keeps its default AxisPassage, which later code recognises by
        // a PLD that is not positive.
        if (!p.passes) continue;
        AxisPassage& axis = out.axis[static_cast<size_t>(a)];
        axis.pld = spherePoint(f.cell, p.centre, p.clearance, p.exact);
        if (p.top >= 0) {
            EmptySphere s = largestSphereNear(grid, grid.point(static_cast<size_t>(p.top)), 2 * grid.diagonal);
            axis.lifsp = spherePoint(f.cell, s.centre, s.clearance, s.exact);
            // The sphere refined along a passage can beat the one found from the grid maxima;
            // raising lcd here keeps it at least as large as each axis's own sphere.
            if (s.clearance > out.lcd.clearance) out.lcd = s;
        }
    }

    // The free region at the probe radius: each grid point's part.
    Parts parts = network.partsAt(o.probe);
    std::vector<uint8_t> kind(grid.size(), NotFree);
    // Sets of part numbers, so a part is counted once however many grid points it holds, and not
    // at all if no grid point in it reaches the probe radius.
    std::set<int32_t> channels, pockets;
    for (size_t x = 0; x < grid.size(); ++x) {
        if (grid.value(x) < o.probe) continue;
        const int32_t b = network.basinOf(x);
        // A point without a basin, or whose basin belongs to no part at this radius, gets -1. It
        // is still marked InPocket below, so its volume counts, but it adds nothing to the number
        // of pockets.
        const int32_t part = b >= 0 ? parts.ofBasin[static_cast<size_t>(b)] : -1;
        if (part >= 0 && parts.rank[static_cast<size_t>(part)] > 0) {
            kind[x] = InChannel;
            channels.insert(part);
        } else {
            kind[x] = InPocket;
            if (part >= 0) pockets.insert(part);
        }
    }
    out.channels = static_cast<int>(channels.size());
    out.pockets = static_cast<int>(pockets.size());
    out.rank = parts.maxRank;
    // Bit a of allAxes stands for axis a: binary 101 sets a and c and leaves b false.
    for (int a = 0; a < 3; ++a) out.passesAtProbe[static_cast<size_t>(a)] = (parts.allAxes >> a) & 1u;
    out.basins = static_cast<int>(network.basins());
    out.bottlenecks = static_cast<int>(network.bottlenecks());
    out.volumes = measureVolumes(grid, kind, o.probe, o.threads);
    out.areas = measureSurface(grid, kind, o.probe, o.surfaceDensity, o.threads);
    return out;
}

// Decides whether analyse tries a finer grid. Axes with no passage are skipped, since their
// default record says nothing about a bottleneck.
bool anyInexact(const OnGrid& g) {
    for (const AxisPassage& p : g.axis)
        if (p.pld.diameter > 0 && !p.pld.exact) return true;
    return false;
}

}  // namespace

PoreResult analyse(const Framework& f, const Options& o) {
    // The range checks are written as negations so that NaN, which fails every comparison, is
    // rejected too.
    if (!(o.probe >= 0 && o.probe < 100)) throw Failure("the probe radius must lie from 0 up to 100 A");
    if (!(o.spacing >= 0.01 && o.spacing <= 2)) throw Failure("the grid spacing must lie from 0.01 up to 2 A");
    if (!(o.surfaceDensity > 0 && o.surfaceDensity <= 1000))
        throw Failure("the surface sampling must lie above 0, at most 1000 points per A^2");
    PoreResult r;
    r.file = f.file;
    r.name = f.name;
    r.cell = f.cell;
    r.atoms = static_cast<int>(f.atoms.size());
    r.mass = f.mass;
    r.density = f.mass * AMU_GRAMS_E24 / f.cell.volume;
    r.radiusTable = f.radiusTable;
    r.radii = f.radii;
    if (!f.fallbackNote.empty()) r.notes.push_back(f.fallbackNote);
    r.probe = o.probe;
    r.probeName = o.probeName;
    r.surfaceDensity = o.surfaceDensity;

    OnGrid g = measure(f, o, o.spacing);
    // A passage limited where the grid found no exact bottleneck (the
    // clearance's ridges there are finer than the grid): once more at half
    // the spacing. Every passage either grid finds is a real one, so each
    // axis keeps the wider; the rest comes from the finer grid.
    if (anyInexact(g) && g.spacing > 0.6 * o.spacing) {
        OnGrid fine = measure(f, o, o.spacing / 2);
        // The second result is used only if its grid really came out finer. From 0.20, a grid of
        // 0.10 is below 0.15 and is taken; one of 0.16 is not, and the first result stands.
        if (fine.spacing < 0.75 * g.spacing) {
            for (int a = 0; a < 3; ++a) {
                AxisPassage& p = fine.axis[static_cast<size_t>(a)];
                const AxisPassage& q = g.axis[static_cast<size_t>(a)];
                // At equal width an exact bottleneck wins over an inexact one. The whole record is
                // copied, so a PLD and the sphere along its path come from the same grid.
                if (q.pld.diameter > p.pld.diameter || (q.pld.diameter == p.pld.diameter && q.pld.exact && !p.pld.exact))
                    p = q;
                fine.passesAtProbe[static_cast<size_t>(a)] =
                    fine.passesAtProbe[static_cast<size_t>(a)] || g.passesAtProbe[static_cast<size_t>(a)];
            }
            // Rank, like the passes above, keeps the better of the two grids, while the channel
            // and pocket counts, volumes and areas remain those of the finer one.
            fine.rank = std::max(fine.rank, g.rank);
            if (g.lcd.clearance > fine.lcd.clearance) fine.lcd = g.lcd;
            g = fine;
        }
    }
    r.grid = g.n;
    r.spacing = g.spacing;
    r.axis = g.axis;
    r.basins = g.basins;
    r.bottlenecks = g.bottlenecks;
    static const char* AXIS_NAMES[3] = {"a", "b", "c"};
    for (int a = 0; a < 3; ++a) {
        const AxisPassage& axis = r.axis[static_cast<size_t>(a)];
        if (axis.pld.diameter > 0 && !axis.pld.exact)
            r.notes.push_back(std::string("the passage along ") + AXIS_NAMES[a] +
                              " is limited where no exact bottleneck was found: its PLD is a lower bound (a passage "
                              "that wide exists); a finer --spacing may find a wider one");
        // The strict comparison gives ties to the earlier axis: from a negative pldAxis, diameters
        // 0, 3.2 and 3.2 leave pldAxis at -1 after a, set it to 1 at b and do not change it at c.
        if (r.pldAxis < 0 || axis.pld.diameter > r.pld) {
            if (axis.pld.diameter <= 0 && r.pldAxis >= 0) continue;
            r.pld = axis.pld.diameter;
            r.pldAxis = axis.pld.diameter > 0 ? a : -1;
            r.lifsp = axis.lifsp;
        }
    }
    if (g.lcd.clearance > 0) {
        r.lcd = spherePoint(f.cell, g.lcd.centre, g.lcd.clearance, g.lcd.exact);
    } else {
        // The best clearance is zero or negative here, so the diameter is reported as 0 rather
        // than as a negative number.
        r.lcd = spherePoint(f.cell, g.lcd.centre, 0.0, false);
        r.notes.push_back("no free space: every point of the cell lies inside an atom");
    }
    r.channels = g.channels;
    r.pockets = g.pockets;
    r.dimensionality = g.rank;
    r.passes = g.passesAtProbe;

    const Volumes& v = g.volumes;
    const Areas& s = g.areas;
    const double V = f.cell.volume;
    r.accessibleVolume = v.accessible;
    r.nonAccessibleVolume = v.pocket;
    r.occupiableVolume = v.occupiable;
    r.nonAccessibleOccupiableVolume = v.occupiablePocket;
    r.voidFraction = v.accessible / V;
    r.nonAccessibleVoidFraction = v.pocket / V;
    r.occupiableFraction = v.occupiable / V;
    r.accessibleVolumePerGram = f.mass > 0 ? v.accessible / (f.mass * AMU_GRAMS_E24) : 0.0;
    r.accessibleSurfaceArea = s.accessible;
    r.nonAccessibleSurfaceArea = s.pocket;
    // 1 A^2 is 1e-20 m^2 and the mass carries 1e-24 g, which leaves the factor 1e4 for m^2/g. The
    // same factor gives m^2/cm^3 below: 100 A^2 in 1000 A^3 are 1000. A framework without mass
    // reports 0 instead of dividing by it.
    r.accessibleSurfaceAreaPerGram = f.mass > 0 ? s.accessible * 1e4 / (f.mass * AMU_GRAMS_E24) : 0.0;
    r.accessibleSurfaceAreaPerVolume = s.accessible * 1e4 / V;
    r.accessibleVolumeError = v.accessibleError;
    r.nonAccessibleVolumeError = v.pocketError;
    r.occupiableVolumeError = v.occupiableError;
    r.surfaceAreaError = s.error;

    // Without free space neither note is added, as the one above already says so. With a largest
    // clearance of 2.5, a probe of 3 gets the first note, and a probe of 2 gets the second if the
    // rank is 0.
    if (g.lcd.clearance > 0 && o.probe > g.lcd.clearance)
        r.notes.push_back("the probe (radius " + fixed(o.probe, 3) + ") fits nowhere: the largest included sphere is " +
                          fixed(r.lcd.diameter, 3) + " across");
    else if (o.probe > 0 && r.dimensionality == 0 && g.lcd.clearance > o.probe)
        r.notes.push_back("the probe (radius " + fixed(o.probe, 3) + ") fits in pockets only: no channel lets it through (PLD " +
                          fixed(r.pld, 3) + ")");
    return r;
}

PoreResult analyse(const prep::SourceStructure& structure, const Options& options) {
    return analyse(frameworkOf(structure, options.radii), options);
}

PoreResult analyseFile(const std::string& path, const Options& options) {
    return analyse(readFramework(path, options.radii), options);
}

}  // namespace pores
