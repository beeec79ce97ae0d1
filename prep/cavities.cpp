// Every cavity: the candidates from the largest empty spheres, each new one
// measured by checkedRun with a dummy guest at its centre and reported again
// from its folder (report::reportRun) for its lining atoms and its grid; a
// later candidate inside a measured cavity's region joins it.
#include "prep/cavities.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/guest_region.h"
#include "report/report.h"

namespace fs = std::filesystem;

namespace prep {

using companion::Failure;

namespace {

// What a measured cavity keeps to tell whether a point lies in it: its
// run's frame origin and one view's grid with the guests' region on it.
struct CavityGrid {
    gemmi::Position origin;
    double trusted = 1e300;  // a periodic run holds the whole wall of a point's cavity only this near its origin
    report::CountedView view;
    std::vector<std::vector<char>> region;  // per plane, per run: in the guests' region
};

// Whether the source-frame point p lies in the region (its nearest grid
// point or one of their 26 neighbours is in it). A periodic structure's
// point is taken at its image nearest to the run's origin.
bool holds(const CavityGrid& g, const SourceStructure& s, const gemmi::Position& p, double reach) {
    gemmi::Vec3 d = p - g.origin;
    if (s.periodic) {
        gemmi::Fractional f = s.cell.fractionalize_difference(gemmi::Position(d));
        f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
        d = s.cell.orthogonalize_difference(f);
    }
    // Farther out the run's atoms, cut at --within, may leave the point's own cavity open.
    if (d.length() + reach > g.trusted) return false;
    const double xyz[3] = {d.x, d.y, d.z};
    const report::CountedView& v = g.view;
    if (v.planes.empty() || !(v.step > 0)) return false;
    const long long k0 = std::llround((xyz[v.axisW] - v.wOrigin) / v.step);
    const long long i0 = std::llround((xyz[v.axisU] - v.uOrigin) / v.step);
    const long long j0 = std::llround((xyz[v.axisV] - v.vOrigin) / v.step);
    for (size_t n = 0; n < v.planes.size(); ++n) {
        const report::CountedPlane& plane = v.planes[n];
        if (plane.index < k0 - 1 || plane.index > k0 + 1) continue;
        for (size_t r = 0; r < plane.runs.size(); ++r) {
            if (!g.region[n][r]) continue;
            const report::FreeRun& run = plane.runs[r];
            const long long line = plane.lineOffset + run.line, first = plane.pointOffset + run.firstPoint;
            if (line >= i0 - 1 && line <= i0 + 1 && first <= j0 + 1 && first + run.count - 1 >= j0 - 1) return true;
        }
    }
    return false;
}

// Whether a probe's centre can go straight from a to b: no atom (its radius
// + probe) comes nearer the segment than its radius. Then a and b lie in
// one region. A periodic structure's b is taken at its image nearest to a,
// every atom at each of its images near the segment.
bool straightPath(const SourceStructure& s, const std::vector<double>& radii, double probe, const gemmi::Position& a,
                  gemmi::Position b) {
    if (s.periodic) {
        gemmi::Fractional f = s.cell.fractionalize_difference(b - a);
        f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
        b = gemmi::Position(gemmi::Vec3(a) + s.cell.orthogonalize_difference(f));
    }
    const gemmi::Vec3 d = b - a;
    const double length2 = d.length_sq();
    auto blocks = [&](const gemmi::Position& c, double r) {
        const gemmi::Vec3 e = c - a;
        double t = length2 > 0 ? e.dot(d) / length2 : 0;
        t = std::max(0.0, std::min(1.0, t));
        return (e - d * t).length_sq() < (r + probe) * (r + probe);
    };
    if (!s.periodic) {
        for (size_t k = 0; k < s.atoms.size(); ++k)
            if (blocks(s.atoms[k].pos, radii[k])) return false;
        return true;
    }
    const gemmi::Fractional fa = s.cell.fractionalize(a);
    for (const CellSite& site : cellSites(s))
        for (int i = -2; i <= 2; ++i)
            for (int j = -2; j <= 2; ++j)
                for (int k = -2; k <= 2; ++k) {
                    gemmi::Fractional f(site.fract.x + i + std::floor(fa.x), site.fract.y + j + std::floor(fa.y),
                                        site.fract.z + k + std::floor(fa.z));
                    if (blocks(s.cell.orthogonalize(f), radii[static_cast<size_t>(site.source)])) return false;
                }
    return true;
}

std::vector<double> radiiOf(const SourceStructure& source, const RadiusTable& table, const Options& options) {
    std::vector<double> radii;
    for (const SourceAtom& a : source.atoms) {
        auto r = radiusOf(table, options.radiusOverrides, a.element.name());
        if (!r)
            throw Failure(std::string("no radius for element ") + a.element.name() + " in the " + table.name +
                              " table; give one with --radius " + a.element.name() + "=R",
                          source.file);
        radii.push_back(*r);
    }
    return radii;
}

// The empty sphere at p: its diameter to the atoms' surfaces (0 inside an atom).
double emptyDiameterAt(const SourceStructure& s, const std::vector<double>& radii, const gemmi::Position& p) {
    double nearest = 1e300;
    for (size_t a = 0; a < s.atoms.size(); ++a) nearest = std::min(nearest, s.atoms[a].pos.dist(p) - radii[a]);
    return std::max(0.0, 2 * nearest);
}

nlohmann::json cavityJson(const Cavity& c) {
    auto orNull = [](const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    nlohmann::json lining = nlohmann::json::array();
    for (const CavityLiningAtom& a : c.lining)
        lining.push_back({{"number", a.number},
                          {"name", a.name},
                          {"label", a.label.empty() ? nlohmann::json() : nlohmann::json(a.label)},
                          {"element", a.element.empty() ? nlohmann::json() : nlohmann::json(a.element)},
                          {"area", a.area >= 0 ? nlohmann::json(a.area) : nlohmann::json()}});
    return {{"id", c.id},
            {"kind", c.kind},
            {"centre", {c.centre.x, c.centre.y, c.centre.z}},
            {"largest_sphere_diameter", c.diameter},
            {"accessible_volume", orNull(c.accessibleVolume)},
            {"occupiable_volume", orNull(c.occupiableVolume)},
            {"surface_area", orNull(c.surfaceArea)},
            {"windows", nlohmann::json::array()},
            {"lining_atoms", lining},
            {"status", report::statusName(c.status)},
            {"folder", "cavity-" + std::to_string(c.id)},
            {"merged_candidates", c.merged}};
}

}  // namespace

CavitiesResult findCavities(const Options& options, const RunChoices& runChoices, const CavityChoices& choices,
                            const std::string& outDir, const std::function<void(const Cavity&)>& told) {
    CavitiesResult result;
    const SourceStructure source = readStructure(options.structure);
    const RadiusTable table = options.radiiFile.empty()
                                  ? namedRadiusTable(options.radiusTable)
                                  : radiusTableFromText(companion::readText(options.radiiFile), options.radiiFile);
    const std::vector<double> radii = radiiOf(source, table, options);
    // A probe's centre reaches a cavity only where the empty sphere is wider than the probe.
    const double floor = std::max(choices.minDiameter, 2 * options.probe);
    std::vector<EmptySphere> candidates;
    if (choices.at) {
        gemmi::Position p((*choices.at)[0], (*choices.at)[1], (*choices.at)[2]);
        candidates.push_back({p, emptyDiameterAt(source, radii, p)});
    } else {
        for (const EmptySphere& e : largestEmptySpheres(source, radii, CAVITY_CANDIDATES))
            if (e.diameter >= floor) candidates.push_back(e);
    }
    result.candidates = static_cast<int>(candidates.size());

    companion::StagedFolder folder(outDir);
    // How far beyond its centre a cavity's wall reaches: its empty sphere and a host atom across.
    double widest = 0;
    for (double r : radii) widest = std::max(widest, r);
    auto wallReach = [&](double diameter) { return 0.5 * diameter + 2 * (widest + options.probe); };
    std::vector<CavityGrid> grids;
    for (size_t rank = 0; rank < candidates.size(); ++rank) {
        const EmptySphere& candidate = candidates[rank];
        bool inside = false;
        for (size_t c = 0; c < grids.size() && !inside; ++c)
            if (holds(grids[c], source, candidate.center, wallReach(candidate.diameter)) ||
                straightPath(source, radii, options.probe, result.cavities[c].centre, candidate.center)) {
                result.cavities[c].merged.push_back(static_cast<int>(rank) + 1);
                inside = true;
            }
        if (inside) continue;
        Cavity cavity;
        cavity.id = static_cast<int>(result.cavities.size()) + 1;
        cavity.centre = candidate.center;
        cavity.diameter = candidate.diameter;
        Options one = options;
        one.guest.clear();
        one.guestAt = std::array<double, 3>{candidate.center.x, candidate.center.y, candidate.center.z};
        const std::string dir = folder.path() + "/cavity-" + std::to_string(cavity.id);
        CheckedResult checked = checkedRun(one, runChoices, dir);
        // The finest enclosed attempt, else the last.
        const Attempt* chosen = &checked.attempts.back();
        for (const Attempt& a : checked.attempts)
            if (a.cavity() && (!chosen->cavity() || a.step < chosen->step)) chosen = &a;
        cavity.status = chosen->status;
        cavity.kind = chosen->status == report::Status::Capped ? "capped"
                      : chosen->cavity()                           ? "enclosed"
                      : source.periodic                            ? "channel"
                                                                   : "pocket";
        if (chosen->cavity()) {
            cavity.accessibleVolume = chosen->volume;
            cavity.occupiableVolume = chosen->occupiableVolume;
            cavity.surfaceArea = chosen->surfaceArea;
        }
        report::CountedPoints counted;
        report::Report rep = report::reportRun((fs::path(dir) / chosen->folder).lexically_normal().string(), &counted);
        for (const report::AtomReport& a : rep.outlined) cavity.lining.push_back({a.number, a.name, a.label, a.element, a.area});
        CavityGrid grid;
        grid.origin = checked.run.origin;
        if (source.periodic) grid.trusted = options.within;
        if (!counted.views.empty()) {
            grid.view = std::move(counted.views.front());
            grid.region = report::guestRegionRuns(grid.view, counted.atoms);
            for (report::CountedPlane& p : grid.view.planes) p.circles.clear();  // only the runs are needed
        }
        // A cavity measured before may lie in this one's region where its own run could not tell.
        int sameAs = -1;
        for (size_t c = 0; c < result.cavities.size() && sameAs < 0; ++c)
            if (holds(grid, source, result.cavities[c].centre, wallReach(result.cavities[c].diameter))) sameAs = static_cast<int>(c);
        if (sameAs >= 0) {
            fs::remove_all(dir);
            result.cavities[static_cast<size_t>(sameAs)].merged.push_back(static_cast<int>(rank) + 1);
            continue;
        }
        grids.push_back(std::move(grid));
        result.cavities.push_back(cavity);
        if (told) told(result.cavities.back());
        if (choices.pick > 0 && cavity.id == choices.pick) break;
    }
    if (choices.pick > 0) {
        // Only the cavity asked for stays: the others were measured to know its number.
        if (static_cast<int>(result.cavities.size()) < choices.pick)
            throw Failure("there are " + std::to_string(result.cavities.size()) + " cavities above the size floor, no cavity " +
                              std::to_string(choices.pick) + "; give --cavity from 1 to " +
                              std::to_string(result.cavities.size()),
                          options.structure);
        for (const Cavity& c : result.cavities)
            if (c.id != choices.pick) fs::remove_all(folder.path() + "/cavity-" + std::to_string(c.id));
        result.cavities.erase(result.cavities.begin(), result.cavities.end() - 1);
    }
    nlohmann::json j;
    j["schema_version"] = 1;
    j["program"] = "ovira-prep";
    j["version"] = companion::version();
    j["structure"] = options.structure;
    j["min_cavity"] = floor;
    j["candidates"] = result.candidates;
    j["cavities"] = nlohmann::json::array();
    for (const Cavity& c : result.cavities) j["cavities"].push_back(cavityJson(c));
    companion::writeAtomically(folder.file("cavities.json"), j.dump(2) + "\n");
    folder.publish();
    return result;
}

}  // namespace prep
