#include "report/run_record.h"

#include <array>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

namespace report {

namespace {

using nlohmann::json;

const json& field(const json& j, const char* key) {
    static const json none;
    return j.is_object() && j.contains(key) ? j[key] : none;
}

bool number(const json& j, double* out) {
    if (!j.is_number()) return false;
    *out = j.get<double>();
    return true;
}

// The attempt of the record that is this run: its step and every view's
// engine volume the report's (both were written from the same doubles).
const json* matchingAttempt(const Report& r, const json& attempts) {
    if (!attempts.is_array()) return nullptr;
    for (const json& a : attempts) {
        double step = 0;
        const json& views = field(a, "views");
        if (!number(field(a, "step"), &step) || step != r.step || !views.is_array() || views.size() != r.views.size()) continue;
        bool same = true;
        for (size_t k = 0; k < views.size() && same; ++k) {
            double volume = 0;
            same = number(field(views[k], "volume"), &volume) && volume == r.views[k].volume &&
                   field(views[k], "view") == json(r.views[k].view);
        }
        if (same) return &a;
    }
    return nullptr;
}

bool triple(const json& j, double out[3]) {
    if (!j.is_array() || j.size() != 3) return false;
    for (size_t k = 0; k < 3; ++k)
        if (!number(j[k], &out[k])) return false;
    return true;
}

// A window without a readable normal and cap radius keeps its place in the
// lists but has no cap to draw (capRadius 0).
bool readWindow(const json& j, WindowReport* w) {
    if (!number(field(j, "diameter"), &w->diameter) || !triple(field(j, "centre"), w->centre)) return false;
    for (const json& label : field(j, "rim_atoms"))
        if (label.is_string()) w->rimAtoms.push_back(label.get<std::string>());
    double normal[3] = {0, 0, 0}, radius = 0;
    const double length = triple(field(j, "normal"), normal)
                              ? std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2])
                              : 0.0;
    if (length > 0.5 && length < 2 && number(field(j, "cap_radius"), &radius) && radius > 0 && std::isfinite(radius)) {
        for (int k = 0; k < 3; ++k) w->normal[k] = normal[k] / length;
        w->capRadius = radius;
    }
    return true;
}

// ---- the two frames ----
//
// prep.json holds the input file's coordinates (atoms[].position, the
// windows); the run computes in ovira.dat's coordinates after its ORIGIN
// and VMT lines. The report's atoms hold the run's, so the map from one to
// the other is found on the atoms that have both: q = M (p - pMean) + qMean.

constexpr double FRAME_TOLERANCE = 0.002;  // Å: ovira.dat rounds the file's coordinates

struct FrameMap {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double pMean[3] = {0, 0, 0}, qMean[3] = {0, 0, 0};
    void point(const double p[3], double out[3]) const {
        for (int r = 0; r < 3; ++r)
            out[r] = m[r][0] * (p[0] - pMean[0]) + m[r][1] * (p[1] - pMean[1]) + m[r][2] * (p[2] - pMean[2]) + qMean[r];
    }
    void direction(const double d[3], double out[3]) const {
        for (int r = 0; r < 3; ++r) out[r] = m[r][0] * d[0] + m[r][1] * d[1] + m[r][2] * d[2];
    }
};

double determinant(const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The map, when at least four atoms not in one plane have both positions
// and a shift, or else a rotation (or reflection) and a shift, puts every
// one of them within FRAME_TOLERANCE; otherwise false.
bool frameMap(const Report& r, const json& prep, FrameMap* map) {
    const json& list = field(prep, "atoms");
    if (!list.is_array()) return false;
    std::vector<std::array<double, 6>> pairs;  // p (file), q (run)
    std::vector<bool> seen(list.size(), false);
    for (const auto* atoms : {&r.outlined, &r.covering, &r.used, &r.guests})
        for (const AtomReport& a : *atoms) {
            const size_t k = static_cast<size_t>(a.number - 1);
            if (a.number < 1 || k >= list.size() || seen[k]) continue;
            std::array<double, 6> pair{};
            if (!triple(field(list[k], "position"), pair.data())) continue;
            seen[k] = true;
            pair[3] = a.xyz[0], pair[4] = a.xyz[1], pair[5] = a.xyz[2];
            pairs.push_back(pair);
        }
    if (pairs.size() < 4) return false;
    FrameMap f;
    for (const auto& p : pairs)
        for (int c = 0; c < 3; ++c) f.pMean[c] += p[c] / static_cast<double>(pairs.size()), f.qMean[c] += p[3 + c] / static_cast<double>(pairs.size());
    double scatter[3][3] = {}, cross[3][3] = {};  // sum p' p'^T, sum q' p'^T
    for (const auto& p : pairs)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                scatter[a][b] += (p[a] - f.pMean[a]) * (p[b] - f.pMean[b]);
                cross[a][b] += (p[3 + a] - f.qMean[a]) * (p[b] - f.pMean[b]);
            }
    const double spread = (scatter[0][0] + scatter[1][1] + scatter[2][2]) / 3;
    const double det = determinant(scatter);
    if (!(spread > 0) || !(det > 1e-6 * spread * spread * spread)) return false;  // the atoms lie in one plane
    auto fits = [&](const FrameMap& candidate) {
        for (const auto& p : pairs) {
            double q[3];
            candidate.point(p.data(), q);
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(q[c] - p[3 + c]) <= FRAME_TOLERANCE)) return false;
        }
        return true;
    };
    if (fits(f)) {  // a shift alone (ovira-prep writes an ORIGIN line only)
        *map = f;
        return true;
    }
    // M = cross scatter^-1, by the adjugate.
    double inverse[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const int a1 = (b + 1) % 3, a2 = (b + 2) % 3, b1 = (a + 1) % 3, b2 = (a + 2) % 3;
            inverse[a][b] = (scatter[a1][b1] * scatter[a2][b2] - scatter[a1][b2] * scatter[a2][b1]) / det;
        }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) f.m[a][b] = cross[a][0] * inverse[0][b] + cross[a][1] * inverse[1][b] + cross[a][2] * inverse[2][b];
    // A disc stays a disc only under a rotation or a reflection.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double dot = f.m[0][a] * f.m[0][b] + f.m[1][a] * f.m[1][b] + f.m[2][a] * f.m[2][b];
            if (!(std::fabs(dot - (a == b ? 1.0 : 0.0)) <= 1e-3)) return false;
        }
    if (!fits(f)) return false;
    *map = f;
    return true;
}

// Each window's cap in the run's frame; a warning when the frames cannot be related.
void placeWindows(Report& r, const json& prep, std::vector<WindowReport>& windows) {
    bool anyCap = false;  // a record without normals and radii has nothing to draw
    for (const WindowReport& w : windows) anyCap = anyCap || w.capRadius > 0;
    if (!anyCap) return;
    FrameMap map;
    if (!frameMap(r, prep, &map)) {
        r.warnings.push_back("prep.json's atom positions and the run's do not differ by one shift or rotation: the caps "
                             "of the windows are not drawn; run ovira-prep --run again");
        return;
    }
    for (WindowReport& w : windows) {
        map.point(w.centre, w.runCentre);
        double n[3];
        map.direction(w.normal, n);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) w.runNormal[k] = n[k] / length;
        w.inRunFrame = true;
    }
}

// An atom of the report's lists by ovira's number, or null.
const AtomReport* atomOf(const Report& r, int number) {
    for (const auto* list : {&r.outlined, &r.covering, &r.used})
        for (const AtomReport& a : *list)
            if (a.number == number) return &a;
    return nullptr;
}

double radiusOf(const Report& r, int number) {
    const AtomReport* a = atomOf(r, number);
    return a ? a->radius : 0.0;
}

bool sameWindow(const WindowReport& a, const WindowReport& b) {
    return a.diameter == b.diameter && a.centre[0] == b.centre[0] && a.centre[1] == b.centre[1] && a.centre[2] == b.centre[2];
}

}  // namespace

bool applyRunRecord(Report& r, const std::string& prepText) {
    if (r.failed || r.views.empty()) return false;
    json prep;
    try {
        prep = json::parse(prepText);
    } catch (const json::exception&) {
        return false;  // readPrepJson has warned
    }
    const json& record = field(prep, "run");
    const json& attempts = field(record, "attempts");
    // Only a record whose run capped something has a verdict to give.
    bool anyCap = false;
    if (attempts.is_array())
        for (const json& a : attempts) anyCap = anyCap || (field(a, "cap").is_string() && field(a, "cap") != json("none"));
    if (!anyCap) return false;
    if (!r.outputsCompared || !r.logMatches || !r.drawingMatches) {
        r.warnings.push_back("prep.json's checked run closed windows with a cap, but ovira.log or ovira.ps is not what the "
                             "inputs give: the cap is left out; run ovira-prep --run again");
        return false;
    }
    const json* attempt = matchingAttempt(r, attempts);
    if (!attempt) {
        r.warnings.push_back("prep.json's checked run closed windows with a cap, but none of its attempts is this folder's run "
                             "(another step or other volumes): the cap is left out; run ovira-prep --run again");
        return false;
    }
    const json& cap = field(*attempt, "cap");
    if (!cap.is_string() || cap == json("none")) return false;
    std::vector<WindowReport> windows;
    for (const json& w : field(*attempt, "windows")) {
        WindowReport window;
        if (readWindow(w, &window)) windows.push_back(window);
    }
    const json& views = field(*attempt, "views");
    for (size_t k = 0; k < r.views.size(); ++k) {
        ViewReport& v = r.views[k];
        const json& status = field(views[k], "status");
        const bool capped = status == json(statusName(Status::Capped));
        if (!capped && status != json(statusName(Status::Pocket))) continue;
        v.status = capped ? Status::Capped : Status::Pocket;
        const json& reason = field(views[k], "reason");
        if (reason.is_string()) v.reason = reason.get<std::string>();
        // The capped region's own volume (or a pocket's dent's) and the
        // union of the probe balls over it; its contact surface over that
        // region with each atom's share, and the caps' part.
        double accessible = 0, occupiable = 0, surface = 0, caps = 0;
        v.hasQuantities = number(field(views[k], "accessible_volume"), &accessible);
        v.accessibleVolume = v.hasQuantities ? accessible : 0;
        v.hasOccupiableVolume = v.hasQuantities && number(field(views[k], "occupiable_volume"), &occupiable);
        v.occupiableVolume = v.hasOccupiableVolume ? occupiable : 0;
        v.hasSurface = number(field(views[k], "surface_area"), &surface);
        v.surfaceArea = surface;
        v.clipSurfaceArea = v.guestSurfaceArea = 0;
        v.hasCapSurface = v.hasSurface && number(field(views[k], "cap_surface_area"), &caps);
        v.capSurfaceArea = caps;
        v.atomAreas.clear();
        if (v.hasSurface)
            for (const json& a : field(views[k], "atom_areas")) {
                double area = 0, atom = 0;
                if (!number(field(a, "number"), &atom) || !number(field(a, "area"), &area)) continue;
                const int n = static_cast<int>(atom);
                v.atomAreas.push_back({n, area, radiusOf(r, n)});
            }
        v.windows.clear();
        // A view's closing windows are copies of the attempt's: found by their centre.
        for (const json& w : field(views[k], "windows")) {
            WindowReport window;
            if (!readWindow(w, &window)) continue;
            for (size_t n = 0; n < windows.size(); ++n)
                if (sameWindow(windows[n], window)) {
                    v.windows.push_back(static_cast<int>(n));
                    break;
                }
        }
    }
    placeWindows(r, prep, windows);
    r.cap = cap.get<std::string>();
    r.windows = std::move(windows);
    r.capFromRecord = true;
    setProbe(r, r.probe);  // the molecular contact surface of the views read back
    // The lining atoms of a capped region (or a pocket's dent): those with a
    // share of its surface, as the record's result lists them.
    const json& result = field(record, "result");
    double resultStep = 0;
    if (field(result, "lining") == json("region") && field(result, "lining_atoms").is_array() &&
        number(field(result, "step"), &resultStep) && resultStep == r.step) {
        std::vector<AtomReport> lining;
        for (const json& a : field(result, "lining_atoms")) {
            double atom = 0, area = -1;
            if (!number(field(a, "number"), &atom)) continue;
            const AtomReport* known = atomOf(r, static_cast<int>(atom));
            if (!known) continue;  // an atom the run does not list: its name and place are not known here
            AtomReport copy = *known;
            copy.area = number(field(a, "area"), &area) ? area : -1;
            lining.push_back(copy);
        }
        r.outlined = std::move(lining);
    }
    const json& how = field(field(record, "cap"), "measured");
    r.capHow = how.is_string() ? how.get<std::string>() : "";
    return true;
}

}  // namespace report
