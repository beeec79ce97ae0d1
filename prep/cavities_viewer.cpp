/*
 * Turns the checked runs of a structure's cavities into the JSON data, and from it the HTML text,
 * of one page that shows them together. A layer is built per cavity first: its planes, caps and
 * atoms are moved from the run's own frame into the input file's frame by adding the run's origin.
 * The page data then joins the layers to the cavity list by id and pools their atoms. Nothing is
 * written to disk here.
 */
#include "prep/cavities_viewer.h"

#include <cmath>
#include <set>
#include <tuple>

#include "companion/tool.h"
#include "report/guest_region.h"  // guestRegionRuns
#include "report/map_scripts.h"   // cavityPalette
#include "report/pictures.h"      // capSection
#include "report/viewer.h"        // withData

namespace prep {

namespace {

// Four decimals, so 1.23456 becomes 1.2346. Besides shortening the data, this makes atom positions
// from different runs compare equal when cavitiesPageData removes duplicates.
double round4(double x) { return std::round(x * 1e4) / 1e4; }

nlohmann::json viewLayer(const report::CountedView& cv, const report::ViewReport& vr, const report::Report& r,
                         const std::vector<report::CountedAtom>& atoms, bool capped, const double origin[3]) {
    // The axes are indices into x, y, z, so each view picks the origin's components in its own u,
    // v, w order. The shift is added only to values being output; the geometry below is still
    // worked out in the run's frame.
    const double shiftU = origin[cv.axisU], shiftV = origin[cv.axisV], shiftW = origin[cv.axisW];
    // The capped region is all the planes hold; otherwise only the runs the guest's fill reaches.
    const std::vector<std::vector<char>> inRegion = capped ? std::vector<std::vector<char>>() : report::guestRegionRuns(cv, atoms);
    nlohmann::json planes = nlohmann::json::array();
    for (size_t p = 0; p < cv.planes.size(); ++p) {
        const report::CountedPlane& plane = cv.planes[p];
        nlohmann::json free = nlohmann::json::array();
        for (size_t k = 0; k < plane.runs.size(); ++k) {
            // A run without an entry in the region table counts as outside the region, so a short
            // or empty table drops runs and never reads past its end.
            if (!capped && (p >= inRegion.size() || k >= inRegion[p].size() || !inRegion[p][k])) continue;
            // A flat list, three numbers per run: line, first point, count. These stay unshifted,
            // as the origin enters through u0, v0 and w.
            free.push_back(plane.runs[k].line);
            free.push_back(plane.runs[k].firstPoint);
            free.push_back(plane.runs[k].count);
        }
        nlohmann::json caps = nlohmann::json::array();
        for (int index : vr.windows) {
            if (index < 0 || static_cast<size_t>(index) >= r.windows.size()) continue;
            // Takes the unshifted plane.w, because the windows are in the run's frame too.
            const report::CapSection s = report::capSection(r.windows[static_cast<size_t>(index)], cv.axisU, cv.axisV, cv.axisW, plane.w);
            if (s.kind == report::CapSection::Chord)
                for (double x : {0.0, s.u1 + shiftU, s.v1 + shiftV, s.u2 + shiftU, s.v2 + shiftV}) caps.push_back(round4(x));
            else if (s.kind == report::CapSection::Rim)
                for (double x : {1.0, s.u1 + shiftU, s.v1 + shiftV, s.r, 0.0}) caps.push_back(round4(x));
        }
        // Skipped planes leave no placeholder, so a position in the output list need not match the
        // index in cv.planes; w tells which plane it is.
        if (free.empty() && caps.empty()) continue;  // nothing of this cavity in the plane
        planes.push_back({{"w", round4(plane.w + shiftW)},
                          {"u0", round4(plane.uMin + shiftU)},
                          {"v0", round4(plane.vMin + shiftV)},
                          {"free", free},
                          {"caps", caps}});
    }
    return {{"view", cv.selector},
            {"axes", {report::axisLetter(cv.axisU), report::axisLetter(cv.axisV), report::axisLetter(cv.axisW)}},
            {"axis_index", {cv.axisU, cv.axisV, cv.axisW}},
            {"step", cv.step},
            {"region", capped ? "capped" : "guests"},
            {"volume", report::format3(vr.status == report::Status::Capped && vr.hasQuantities ? vr.accessibleVolume : vr.volume)},
            {"status", report::statusName(vr.status)},
            {"planes", planes}};
}

}  // namespace

const std::vector<std::string> CAVITY_COLOURS = report::cavityPalette();  // the scripts' colours too

nlohmann::json cavityLayer(const CheckedView& view, const gemmi::Position& origin) {
    const double shift[3] = {origin.x, origin.y, origin.z};
    nlohmann::json views = nlohmann::json::array();
    // The two view lists are paired by index and the longer one is cut. A view with no capped flag
    // is treated as not capped.
    for (size_t k = 0; k < view.counted.views.size() && k < view.report.views.size(); ++k)
        views.push_back(viewLayer(view.counted.views[k], view.report.views[k], view.report, view.counted.atoms,
                                  k < view.capped.size() && view.capped[k], shift));
    nlohmann::json atoms = nlohmann::json::array();
    for (const report::CountedAtom& a : view.counted.atoms)
        if (!a.guest && a.radius > 0)
            atoms.push_back({round4(a.xyz[0] + shift[0]), round4(a.xyz[1] + shift[1]), round4(a.xyz[2] + shift[2]), round4(a.radius)});
    return {{"views", views}, {"atoms", atoms}};
}

nlohmann::json cavitiesPageData(const std::string& structure, const std::vector<Cavity>& cavities,
                                const std::map<int, nlohmann::json>& layers) {
    nlohmann::json data;
    data["schema_version"] = CAVITIES_PAGE_SCHEMA_VERSION;
    data["structure"] = structure;
    data["version"] = companion::version();
    // The periodic images of one site stand at the same place in every run: once each.
    std::set<std::tuple<double, double, double, double>> seen;
    nlohmann::json atoms = nlohmann::json::array();
    nlohmann::json list = nlohmann::json::array();
    for (const Cavity& c : cavities) {
        auto layer = layers.find(c.id);
        nlohmann::json windows = nlohmann::json::array();
        // Diameters whole: the page prints three decimals, and rounding a rounded number can move the third.
        for (const CavityWindow& w : c.windows) windows.push_back({{"diameter", w.diameter}, {"rim_atoms", w.rim}});
        list.push_back({{"id", c.id},
                        {"kind", c.kind},
                        {"status", report::statusName(c.status)},
                        {"volume", c.accessibleVolume ? nlohmann::json(report::format3(*c.accessibleVolume)) : nlohmann::json()},
                        {"diameter", c.diameter},
                        {"centre", {round4(c.centre.x), round4(c.centre.y), round4(c.centre.z)}},
                        {"windows", windows},
                        {"colour", CAVITY_COLOURS[static_cast<size_t>(c.id - 1) % CAVITY_COLOURS.size()]},
                        {"views", layer == layers.end() ? nlohmann::json::array() : layer->second["views"]}});
        // The cavity is already in the list by now, with empty views; only its atoms are left out.
        if (layer == layers.end()) continue;
        for (const nlohmann::json& a : layer->second["atoms"]) {
            auto key = std::make_tuple(a[0].get<double>(), a[1].get<double>(), a[2].get<double>(), a[3].get<double>());
            // Exact comparison of doubles works because cavityLayer has rounded them: 4.99998 and
            // 5.00001 both arrive as 5. The radius is part of the key, so equal positions with
            // different radii are both kept.
            if (seen.insert(key).second) atoms.push_back(a);
        }
    }
    data["cavities"] = list;
    data["atoms"] = atoms;  // x, y, z, radius in the input file's frame
    return data;
}

std::string cavitiesPage(const std::string& structure, const std::vector<Cavity>& cavities,
                         const std::map<int, nlohmann::json>& layers) {
    // The included text is the initialiser itself, so it has to be a string literal expression
    // without its own semicolon.
    static const char* const PAGE =
#include "prep/cavities_page.inc"
        ;
    return report::withData(PAGE, cavitiesPageData(structure, cavities, layers));
}

}  // namespace prep
