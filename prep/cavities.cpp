// Every cavity: the candidates from the largest empty spheres, each new one
// measured by a checked run with a dummy guest at its centre, whose report
// gives its lining atoms and its grid (the run the checked run held, or its
// texts in memory reported again, report::reportTexts); a later candidate
// inside a measured cavity's region joins it. One search serves both: only
// where the runs are kept differs.
#include "prep/cavities.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/run_maps.h"
#include "prep/cavities_viewer.h"  // --html
#include "prep/checked_viewer.h"
#include "hosts/candidates.h"  // a block's cages, where no line from them is walled in
#include "hosts/cap.h"         // DEFAULT_LARGE_PROBE
#include "report/guest_region.h"
#include "report/report.h"

namespace fs = std::filesystem;

namespace prep {

using companion::Failure;

namespace {

// What a measured cavity keeps to tell whether a point lies in it: its
// run's frame origin and one view's grid with the guests' region on it;
// for a capped cavity the capped region instead, and the caps that close it.
struct CavityGrid {
    gemmi::Position origin;
    double trusted = 1e300;  // a periodic run holds the whole wall of a point's cavity only this near its origin
    report::CountedView view;
    std::vector<std::vector<char>> region;  // per plane, per run: in the guests' region
    bool capped = false;
    std::vector<hosts::RegionRun> cappedRegion;  // capped: the region its cap filled
    std::vector<hosts::Window> caps;             // capped: the windows' caps, the run's frame
};

// The point p's image nearest to the run's origin, less that origin (the run's frame).
gemmi::Vec3 inRunFrame(const CavityGrid& g, const SourceStructure& s, const gemmi::Position& p) {
    gemmi::Vec3 d = p - g.origin;
    if (s.periodic) {
        gemmi::Fractional f = s.cell.fractionalize_difference(gemmi::Position(d));
        f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
        d = s.cell.orthogonalize_difference(f);
    }
    return d;
}

// Whether the source-frame point p lies in the region (its nearest grid
// point or one of their 26 neighbours is in it). A periodic structure's
// point is taken at its image nearest to the run's origin.
bool holds(const CavityGrid& g, const SourceStructure& s, const gemmi::Position& p, double reach) {
    const gemmi::Vec3 d = inRunFrame(g, s, p);
    // Farther out the run's atoms, cut at --within, may leave the point's own cavity open.
    if (d.length() + reach > g.trusted) return false;
    const double xyz[3] = {d.x, d.y, d.z};
    const report::CountedView& v = g.view;
    if (v.planes.empty() || !(v.step > 0)) return false;
    const long long k0 = std::llround((xyz[v.axisW] - v.wOrigin) / v.step);
    const long long i0 = std::llround((xyz[v.axisU] - v.uOrigin) / v.step);
    const long long j0 = std::llround((xyz[v.axisV] - v.vOrigin) / v.step);
    if (g.capped) {
        for (const hosts::RegionRun& r : g.cappedRegion)
            if (r.k >= k0 - 1 && r.k <= k0 + 1 && r.i >= i0 - 1 && r.i <= i0 + 1 && r.j <= j0 + 1 && r.j + r.count - 1 >= j0 - 1)
                return true;
        return false;
    }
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

// Whether the straight path from a to b (b's image nearest to a) goes
// through a cap of the capped cavity g: then a and b are not one region.
bool crossesCaps(const CavityGrid& g, const SourceStructure& s, const gemmi::Position& a, gemmi::Position b) {
    if (!g.capped || g.caps.empty()) return false;
    if (s.periodic) {
        gemmi::Fractional f = s.cell.fractionalize_difference(b - a);
        f.x -= std::round(f.x), f.y -= std::round(f.y), f.z -= std::round(f.z);
        b = gemmi::Position(gemmi::Vec3(a) + s.cell.orthogonalize_difference(f));
    }
    const gemmi::Vec3 p = inRunFrame(g, s, a), q = p + (b - a);
    for (const hosts::Window& w : g.caps)
        if (hosts::crossesCap(w, {p.x, p.y, p.z}, {q.x, q.y, q.z})) return true;
    return false;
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
    nlohmann::json windows = nlohmann::json::array();
    for (const CavityWindow& w : c.windows)
        windows.push_back({{"diameter", w.diameter},
                           {"centre", {w.centre.x, w.centre.y, w.centre.z}},
                           {"rim_atoms", w.rim},
                           {"normal", w.normal},
                           {"cap_radius", w.capRadius},
                           {"cap_area", w.capArea},
                           {"to_outside", w.toOutside}});
    return {{"id", c.id},
            {"kind", c.kind},
            {"centre", {c.centre.x, c.centre.y, c.centre.z}},
            {"largest_sphere_diameter", c.diameter},
            {"accessible_volume", orNull(c.accessibleVolume)},
            {"occupiable_volume", orNull(c.occupiableVolume)},
            {"surface_area", orNull(c.surfaceArea)},
            {"cap_surface_area", orNull(c.capSurfaceArea)},
            {"pocket_volume", orNull(c.pocketVolume)},
            {"windows", windows},
            {"pore_limiting_diameter", c.windows.empty() ? nlohmann::json() : nlohmann::json(c.windows.front().diameter)},
            {"lining_atoms", lining},
            {"status", report::statusName(c.status)},
            {"folder", "cavity-" + std::to_string(c.id)},
            {"merged_candidates", c.merged}};
}

// What one cavity's checked run hands to the search: its record, the
// attempt it keeps (the finest enclosed one, else the last), and that
// attempt's report with its counted points.
struct Measured {
    CheckedResult checked;
    size_t chosen = 0;
    report::Report report;
    report::CountedPoints counted;
};

size_t chosenAttempt(const CheckedResult& checked) {
    size_t chosen = checked.attempts.size() - 1;
    for (size_t n = 0; n < checked.attempts.size(); ++n) {
        const Attempt& a = checked.attempts[n];
        if (a.cavity() && (!checked.attempts[chosen].cavity() || a.step < checked.attempts[chosen].step)) chosen = n;
    }
    return chosen;
}

// The share of SKY_DIRECTIONS directions, spread evenly over the sphere,
// along which the line from p meets an atom.
constexpr int SKY_DIRECTIONS = 400;
constexpr double WALLED_SHARE = 2.0 / 3;  // a cage's candidate meets atoms along this share at least
constexpr double POCKET_SHARE = 0.6;      // ... a pocket's, which the large probe reaches, along this share

double walledShare(const SourceStructure& source, const std::vector<double>& radii, const gemmi::Position& p) {
    const double turn = M_PI * (3 - std::sqrt(5.0));  // the golden angle: a spiral of even spread
    int met = 0;
    for (int d = 0; d < SKY_DIRECTIONS; ++d) {
        const double z = 1 - 2 * (d + 0.5) / SKY_DIRECTIONS, r = std::sqrt(1 - z * z);
        const gemmi::Vec3 dir(r * std::cos(turn * d), r * std::sin(turn * d), z);
        for (size_t a = 0; a < source.atoms.size(); ++a) {
            const gemmi::Vec3 e = source.atoms[a].pos - p;
            const double t = e.dot(dir);
            if (t > 0 && e.length_sq() - t * t < radii[a] * radii[a]) {
                ++met;
                break;
            }
        }
    }
    return static_cast<double>(met) / SKY_DIRECTIONS;
}

// A molecule's candidates walled in along the 26 lines miss the cages
// whose lines leave through aligned windows (a block of a framework, a
// cage with portals), and which lines leave depends on how the molecule
// is turned. So the clearance maxima that the large probe from far away
// does not reach (as --guest auto takes them for a cage) join the list
// when they are walled in along most directions (WALLED_SHARE: a groove
// between two molecules, which the large probe does not fill either,
// looks out along half of them), at least the size floor and the crevice
// floor across, unless inside a candidate's sphere (or it in theirs);
// then largest first, at most CAVITY_CANDIDATES.
void addCageCandidates(const SourceStructure& source, const std::vector<double>& radii, double floor,
                       std::vector<EmptySphere>& candidates) {
    if (source.atoms.size() < 2) return;
    std::vector<hosts::Ball> balls;
    for (size_t a = 0; a < source.atoms.size(); ++a)
        balls.push_back({{source.atoms[a].pos.x, source.atoms[a].pos.y, source.atoms[a].pos.z}, radii[a]});
    const size_t walled = candidates.size();
    for (const hosts::Candidate& c :
         hosts::cageCandidates(hosts::BallIndex(balls), hosts::DEFAULT_LARGE_PROBE, std::max(floor, hosts::CANDIDATE_FLOOR), true)) {
        const gemmi::Position p(c.centre[0], c.centre[1], c.centre[2]);
        bool known = false;
        for (size_t k = 0; k < walled && !known; ++k)
            known = candidates[k].center.dist(p) < std::max(candidates[k].diameter, c.diameter) / 2;
        // A top the large probe covers is a pocket's when the wall stands around it on more than one side.
        if (!known && walledShare(source, radii, p) >= (c.covered ? POCKET_SHARE : WALLED_SHARE)) candidates.push_back({p, c.diameter});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const EmptySphere& a, const EmptySphere& b) { return a.diameter > b.diameter; });
    if (candidates.size() > static_cast<size_t>(CAVITY_CANDIDATES)) candidates.resize(static_cast<size_t>(CAVITY_CANDIDATES));
}

// The radii and the candidates, before any run.
struct Search {
    std::vector<double> radii;
    std::vector<EmptySphere> candidates;
    double floor = 0;
};

Search startSearch(const Options& options, const SourceStructure& source, const CavityChoices& choices) {
    Search s;
    const RadiusTable table = options.radiiFile.empty()
                                  ? namedRadiusTable(options.radiusTable)
                                  : radiusTableFromText(companion::readText(options.radiiFile), options.radiiFile);
    s.radii = radiiOf(source, table, options);
    // A probe's centre reaches a cavity only where the empty sphere is wider than the probe.
    s.floor = std::max(choices.minDiameter, 2 * options.probe);
    if (choices.at) {
        gemmi::Position p((*choices.at)[0], (*choices.at)[1], (*choices.at)[2]);
        s.candidates.push_back({p, emptyDiameterAt(source, s.radii, p)});
    } else {
        for (const EmptySphere& e : largestEmptySpheres(source, s.radii, CAVITY_CANDIDATES))
            if (e.diameter >= s.floor) s.candidates.push_back(e);
        if (!source.periodic) addCageCandidates(source, s.radii, s.floor, s.candidates);
    }
    return s;
}

// The search and the merging, whatever keeps the runs: `measure` makes
// cavity `id`'s checked run, `drop` forgets the run of a cavity that is not
// kept (one found the same as an earlier one, or not picked).
CavitiesResult runSearch(const Options& options, const SourceStructure& source, const CavityChoices& choices,
                         const Search& search, const std::function<Measured(const Options&, int)>& measure,
                         const std::function<void(int)>& drop, const std::function<void(const Cavity&)>& told) {
    CavitiesResult result;
    result.candidates = static_cast<int>(search.candidates.size());
    result.floor = search.floor;
    const std::vector<double>& radii = search.radii;
    // How far beyond its centre a cavity's wall reaches: its empty sphere and a host atom across.
    double widest = 0;
    for (double r : radii) widest = std::max(widest, r);
    auto wallReach = [&](double diameter) { return 0.5 * diameter + 2 * (widest + options.probe); };
    std::vector<CavityGrid> grids;
    for (size_t rank = 0; rank < search.candidates.size(); ++rank) {
        const EmptySphere& candidate = search.candidates[rank];
        bool inside = false;
        for (size_t c = 0; c < grids.size() && !inside; ++c)
            if (holds(grids[c], source, candidate.center, wallReach(candidate.diameter)) ||
                (straightPath(source, radii, options.probe, result.cavities[c].centre, candidate.center) &&
                 !crossesCaps(grids[c], source, result.cavities[c].centre, candidate.center))) {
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
        Measured m = measure(one, cavity.id);
        const Attempt& chosen = m.checked.attempts[m.chosen];
        cavity.status = chosen.status;
        cavity.kind = chosen.status == report::Status::Capped ? "capped"
                      : chosen.cavity()                           ? "enclosed"
                      : source.periodic                           ? "channel"
                                                                  : "pocket";
        if (chosen.cavity()) {
            cavity.accessibleVolume = chosen.accessibleVolume;
            cavity.occupiableVolume = chosen.occupiableVolume;
            cavity.surfaceArea = chosen.surfaceArea;
            cavity.capSurfaceArea = chosen.capSurfaceArea;
        } else if (chosen.status == report::Status::Pocket) {
            cavity.pocketVolume = chosen.accessibleVolume;
            cavity.surfaceArea = chosen.surfaceArea;
        }
        const PreparedRun& run = m.checked.run;
        // The engine's lining atoms, or a capped region's own (the atoms with a share of its surface).
        std::vector<report::AtomReport> lining = m.report.outlined;
        if (chosen.liningFromRegion) {
            lining.clear();
            for (const LiningShare& l : chosen.lining) {
                report::AtomReport a;
                for (const auto* list : {&m.report.outlined, &m.report.covering, &m.report.used})
                    for (const report::AtomReport& known : *list)
                        if (known.number == l.atom + 1) a = known;
                a.number = l.atom + 1;
                if (a.name.empty() && static_cast<size_t>(l.atom) < run.atoms.size()) {
                    const PreparedAtom& p = run.atoms[static_cast<size_t>(l.atom)];
                    a.name = p.name;
                    a.element = p.element;
                    if (p.source >= 0) a.label = run.source.atoms[static_cast<size_t>(p.source)].label;
                }
                a.area = l.area;
                lining.push_back(a);
            }
        }
        for (const report::AtomReport& a : lining) {
            CavityLiningAtom atom{a.number, a.name, a.label, a.element, a.area, 0};
            const size_t k = static_cast<size_t>(a.number - 1);
            if (a.number >= 1 && k < run.atoms.size() && run.atoms[k].source >= 0)
                atom.fileIndex = run.source.atoms[static_cast<size_t>(run.atoms[k].source)].fileIndex;
            cavity.lining.push_back(atom);
        }
        for (size_t k = 0, listed = chosen.listedWindows(); k < listed; ++k) {  // the crevices' caps stay in grid.caps
            const hosts::Window& w = chosen.windows[k];
            CavityWindow cw;
            cw.diameter = w.diameter;
            // The engine's frame is the file's less the origin.
            cw.centre = gemmi::Position(w.centre[0] + run.origin.x, w.centre[1] + run.origin.y, w.centre[2] + run.origin.z);
            for (int r : w.rim) {
                const PreparedAtom& a = run.atoms[static_cast<size_t>(r)];
                cw.rim.push_back(a.source >= 0 ? run.source.atoms[static_cast<size_t>(a.source)].label : a.name);
            }
            cw.normal = {w.normal[0], w.normal[1], w.normal[2]};
            cw.capRadius = w.capRadius;
            cw.capArea = w.capArea;
            cw.toOutside = w.toOutside;
            cavity.windows.push_back(std::move(cw));
        }
        CavityGrid grid;
        grid.origin = run.origin;
        if (source.periodic) grid.trusted = options.within;
        if (!m.counted.views.empty()) {
            grid.view = std::move(m.counted.views.front());
            // A capped cavity is the region its cap filled, not the exact run's, which runs on through the windows;
            // a pocket the dent it measured (none: it holds no other cavity).
            const report::Status first = chosen.views.empty() ? report::Status::NotCounted : chosen.views.front().status;
            if (first == report::Status::Capped || first == report::Status::Pocket) {
                grid.capped = true;
                grid.cappedRegion = chosen.views.front().cappedRegion;
                grid.caps = chosen.windows;
            } else {
                grid.region = report::guestRegionRuns(grid.view, m.counted.atoms);
            }
            for (report::CountedPlane& p : grid.view.planes) p.circles.clear();  // only the runs are needed
        }
        // A cavity measured before may lie in this one's region where its own run could not tell.
        int sameAs = -1;
        for (size_t c = 0; c < result.cavities.size() && sameAs < 0; ++c)
            if (holds(grid, source, result.cavities[c].centre, wallReach(result.cavities[c].diameter))) sameAs = static_cast<int>(c);
        if (sameAs >= 0) {
            drop(cavity.id);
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
            if (c.id != choices.pick) drop(c.id);
        result.cavities.erase(result.cavities.begin(), result.cavities.end() - 1);
    }
    return result;
}

}  // namespace

std::string cavitiesJsonText(const Options& options, const CavitiesResult& result) {
    nlohmann::json j;
    j["schema_version"] = 1;
    j["program"] = "ovira-prep";
    j["version"] = companion::version();
    j["structure"] = options.structure;
    j["min_cavity"] = result.floor;
    j["candidates"] = result.candidates;
    j["cavities"] = nlohmann::json::array();
    for (const Cavity& c : result.cavities) j["cavities"].push_back(cavityJson(c));
    return j.dump(2) + "\n";
}

CavitiesResult findCavities(const Options& options, const RunChoices& runChoices, const CavityChoices& choices,
                            const std::string& outDir, const std::function<void(const Cavity&)>& told) {
    const SourceStructure source = readStructure(options.structure);
    const Search search = startSearch(options, source, choices);
    companion::StagedFolder folder(outDir);
    auto dirOf = [&](int id) { return folder.path() + "/cavity-" + std::to_string(id); };
    AllCavityMaps maps;  // with a map format: each cavity's run writes its own maps, these show them all
    std::map<int, nlohmann::json> layers;  // --html: each cavity's sections for ovira-cavities.html
    auto measure = [&](const Options& one, int id) {
        Measured m;
        const std::string dir = dirOf(id);
        HeldRun held;
        m.checked = checkedRun(one, runChoices, dir, {}, &held);
        m.chosen = chosenAttempt(m.checked);
        const std::string runDir = (fs::path(dir) / m.checked.attempts[m.chosen].folder).lexically_normal().string();
        // The run the checked run held is the last attempt's; only a list of
        // steps can choose an earlier one, whose folder is read back.
        if (m.chosen + 1 == m.checked.attempts.size()) {
            m.report = std::move(held.report);
            m.counted = std::move(held.counted);
        } else {
            held = HeldRun{};
            m.report = report::reportRun(runDir, &m.counted);
        }
        if (!runChoices.mapFormat.empty()) maps.add(id, m.checked, m.chosen, m.report, m.counted, runChoices.mapFormat);
        if (choices.viewers && !m.report.failed && !m.counted.views.empty()) {
            const CheckedView view = checkedView(m.report, m.counted, companion::readText(dir + "/prep.json"),
                                                 m.checked.attempts[m.chosen]);
            companion::writeAtomically(runDir + "/ovira.html", checkedViewerPage(view));
            layers[id] = cavityLayer(view, m.checked.run.origin);
        }
        return m;
    };
    auto drop = [&](int id) {
        fs::remove_all(dirOf(id));
        maps.drop(id);
        layers.erase(id);
    };
    CavitiesResult result = runSearch(options, source, choices, search, measure, drop, told);
    if (!runChoices.mapFormat.empty() && !result.cavities.empty()) {
        std::vector<int> ids;
        for (const Cavity& c : result.cavities) ids.push_back(c.id);
        result.mapFiles = maps.write(folder.path(), ids);
    }
    companion::writeAtomically(folder.file("cavities.json"), cavitiesJsonText(options, result));
    if (choices.viewers)
        companion::writeAtomically(folder.file("ovira-cavities.html"),
                                   cavitiesPage(fs::path(options.structure).filename().string(), result.cavities, layers));
    folder.publish();
    return result;
}

CavitiesResult findCavitiesInMemory(const Options& options, SourceStructure source, const RunChoices& runChoices,
                                    const CavityChoices& choices, int threads, const std::function<void(const Cavity&)>& told) {
    if (!runChoices.steps.empty()) throw std::invalid_argument("every cavity in memory takes no list of steps");
    if (!runChoices.mapFormat.empty()) throw std::invalid_argument("every cavity in memory writes no maps");
    const Search search = startSearch(options, source, choices);
    auto measure = [&](const Options& one, int id) {
        Measured m;
        StepRun last;
        m.checked = checkedRunInMemory(one, source, runChoices, threads, last);
        // Without a list of steps the last attempt is the one kept: the retries stop at the first cavity.
        m.chosen = m.checked.attempts.size() - 1;
        report::RunTexts texts;
        texts.control = std::move(last.control);
        texts.structure = std::move(last.structure);
        texts.log = std::move(last.log);
        texts.drawing = std::move(last.drawing);
        texts.prepJson = std::move(last.prepJson);
        texts.hasDrawing = texts.hasPrepJson = true;
        m.report = report::reportTexts("cavity-" + std::to_string(id), std::move(texts), &m.counted);
        return m;
    };
    return runSearch(options, source, choices, search, measure, [](int) {}, told);
}

}  // namespace prep
