#include "report/viewer.h"

#include <cmath>

#include "companion/tool.h"
#include "report/pictures.h"  // capSection

namespace report {

namespace {

// Enough for the screen and for the table (the drawing itself keeps 3 decimals).
double round4(double x) { return std::round(x * 1e4) / 1e4; }

std::string trimmed(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The circle of the plane an arc record was drawn on: the same atom name and
// the same centre and radius as the record's three decimals show them.
int circleOfArc(const CountedPlane& plane, const std::vector<CountedAtom>& atoms, const ArcRecord& arc) {
    const double tolerance = 0.0005 + 1e-9;
    for (size_t i = 0; i < plane.circles.size(); ++i) {
        const PlaneCircle& c = plane.circles[i];
        if (std::fabs(c.u - arc.u) <= tolerance && std::fabs(c.v - arc.v) <= tolerance &&
            std::fabs(c.r - arc.r) <= tolerance && trimmed(atoms[c.atom].name) == trimmed(arc.atom))
            return static_cast<int>(i);
    }
    return -1;
}

// The caps that close a view where this plane meets them: six numbers
// each, kind (0 a chord from (u1, v1) to (u2, v2), 1 the rim of a disc in
// the plane: centre (u1, v1), radius r, the fourth number 0), the window's
// index in the page's windows.
nlohmann::json capData(const Report& r, const ViewReport& view, double w) {
    nlohmann::json caps = nlohmann::json::array();
    for (int index : view.windows) {
        if (index < 0 || static_cast<size_t>(index) >= r.windows.size()) continue;
        const CapSection s = capSection(r.windows[static_cast<size_t>(index)], view.axisU, view.axisV, view.axisW, w);
        if (s.kind == CapSection::None) continue;
        const bool chord = s.kind == CapSection::Chord;
        for (double x : {chord ? 0.0 : 1.0, round4(s.u1), round4(s.v1), round4(chord ? s.u2 : s.r), chord ? round4(s.v2) : 0.0,
                         static_cast<double>(index)})
            caps.push_back(x);
    }
    return caps;
}

nlohmann::json planeData(const CountedPlane& plane, const PlanePass* pass, const PlaneReport& report,
                         const std::vector<CountedAtom>& atoms) {
    nlohmann::json p;
    p["w"] = round4(plane.w);
    p["area"] = format3(report.countedArea);
    p["volume"] = report.volumeText;
    p["box"] = {round4(plane.uMin), round4(plane.uMax), round4(plane.vMin), round4(plane.vMax)};
    p["clip"] = plane.clipR2 > 0.0 ? nlohmann::json({round4(plane.clipU), round4(plane.clipV), round4(std::sqrt(plane.clipR2))})
                                   : nlohmann::json();
    // Flat lists: circles u v r atom outlined guest; arcs u v r start end
    // circle; free runs line firstPoint count (line i at u = uMin + i step).
    nlohmann::json circles = nlohmann::json::array();
    for (const PlaneCircle& c : plane.circles)
        for (const nlohmann::json& x : {nlohmann::json(round4(c.u)), nlohmann::json(round4(c.v)), nlohmann::json(round4(c.r)),
                                        nlohmann::json(c.atom), nlohmann::json(c.outlined ? 1 : 0), nlohmann::json(c.guest ? 1 : 0)})
            circles.push_back(x);
    p["circles"] = circles;
    nlohmann::json arcs = nlohmann::json::array();
    if (pass)
        for (const ArcRecord& a : pass->arcs)
            for (const nlohmann::json& x : {nlohmann::json(a.u), nlohmann::json(a.v), nlohmann::json(a.r), nlohmann::json(a.start),
                                            nlohmann::json(a.end), nlohmann::json(circleOfArc(plane, atoms, a))})
                arcs.push_back(x);
    p["arcs"] = arcs;
    nlohmann::json runs = nlohmann::json::array();
    for (const FreeRun& r : plane.runs) {
        runs.push_back(r.line);
        runs.push_back(r.firstPoint);
        runs.push_back(r.count);
    }
    p["free"] = runs;
    return p;
}

nlohmann::json atomRow(const AtomReport& a) {
    return {{"number", a.number},
            {"name", a.name},
            {"xyz", {round4(a.xyz[0]), round4(a.xyz[1]), round4(a.xyz[2])}},
            {"radius", round4(a.radius)},
            {"guest_distance", a.guestDistance < 0 ? nlohmann::json() : nlohmann::json(round4(a.guestDistance))},
            {"label", a.label},
            {"element", a.element},
            {"residue", a.residue},
            {"area", a.area < 0 ? nlohmann::json() : nlohmann::json(round4(a.area))}};
}

}  // namespace

nlohmann::json viewerData(const Report& r, const CountedPoints& counted, const std::vector<bool>& cappedRegion) {
    nlohmann::json data;
    data["schema_version"] = VIEWER_DATA_SCHEMA_VERSION;
    data["title"] = r.title;
    data["step"] = r.step;
    data["mode"] = r.mode;
    data["version"] = companion::version();
    data["log_volume"] = r.logVolumeText;
    // ovira-prep's range markers stand on the guest lines but are no guests:
    // the page lists them apart and draws them not at all.
    std::vector<bool> marker(counted.atoms.size(), false);
    nlohmann::json markers = nlohmann::json::array();
    for (int number : r.rangeMarkers)
        if (number >= 1 && static_cast<size_t>(number) <= marker.size() && counted.atoms[static_cast<size_t>(number - 1)].guest) {
            marker[static_cast<size_t>(number - 1)] = true;
            markers.push_back(number);
        }
    nlohmann::json atoms = nlohmann::json::array();
    for (size_t i = 0; i < counted.atoms.size(); ++i) {
        const CountedAtom& a = counted.atoms[i];
        atoms.push_back({trimmed(a.name), round4(a.radius), a.guest && !marker[i] ? 1 : 0, round4(a.xyz[0]), round4(a.xyz[1]),
                         round4(a.xyz[2])});
    }
    data["atoms"] = atoms;  // name, radius, guest, x, y, z; index = ovira number - 1
    data["range_markers"] = markers;  // ovira numbers
    nlohmann::json lining = nlohmann::json::array();
    for (const AtomReport& a : r.outlined) lining.push_back(atomRow(a));
    data["lining"] = lining;  // each with its share of the surface (area, null when not measured)
    data["surface_area"] = r.surfaceArea() < 0 ? nlohmann::json() : nlohmann::json(r.surfaceArea());
    nlohmann::json windows = nlohmann::json::array();
    for (const WindowReport& w : r.windows)
        windows.push_back({{"diameter", w.diameter},  // whole: the page prints three decimals
                           {"centre", {round4(w.centre[0]), round4(w.centre[1]), round4(w.centre[2])}},
                           {"rim_atoms", w.rimAtoms},
                           {"cap_radius", round4(w.capRadius)},
                           {"drawn", w.inRunFrame && w.capRadius > 0}});
    data["windows"] = windows;  // the cap's windows, largest first; centre in the input file's frame
    data["cap"] = r.cap;
    nlohmann::json views = nlohmann::json::array();
    for (size_t k = 0; k < counted.views.size(); ++k) {
        const CountedView& cv = counted.views[k];
        const ViewReport& vr = r.views[k];
        const DrawingView* dv = nullptr;
        for (const DrawingView& d : r.drawing.views)
            if (d.view == cv.selector) dv = &d;
        std::vector<const PlanePass*> passes;
        if (dv)
            for (const PlanePass& pass : dv->passes)
                if (pass.counted) passes.push_back(&pass);
        if (passes.size() != cv.planes.size() || vr.planes.size() != cv.planes.size())
            throw companion::Failure("the drawing's planes of view " + std::to_string(cv.selector) +
                                         " are not those the inputs give: they changed since the run; run ovira again",
                                     r.runDir + "/ovira.ps");
        nlohmann::json view;
        view["view"] = cv.selector;
        view["axes"] = {axisLetter(cv.axisU), axisLetter(cv.axisV), axisLetter(cv.axisW)};
        view["axis_index"] = {cv.axisU, cv.axisV, cv.axisW};
        view["step"] = cv.step;
        const bool region = k < cappedRegion.size() && cappedRegion[k];
        // A capped view's volume is the capped region's, as the summary gives it.
        view["volume"] = format3(vr.status == Status::Capped && vr.hasQuantities ? vr.accessibleVolume : vr.volume);
        view["status"] = statusName(vr.status);
        view["cavity"] = isCavity(vr.status);
        view["reason"] = vr.reason;
        view["windows"] = vr.windows;
        view["region"] = region ? "capped" : "counted";
        nlohmann::json planes = nlohmann::json::array();
        size_t largest = 0;  // the first plane of the largest area shown: the page opens there
        std::vector<double> areas(cv.planes.size());
        for (size_t p = 0; p < cv.planes.size(); ++p) {
            planes.push_back(planeData(cv.planes[p], passes[p], vr.planes[p], counted.atoms));
            planes.back()["caps"] = capData(r, vr, cv.planes[p].w);
            areas[p] = vr.planes[p].countedArea;
            if (region) {
                // The plane's numbers are those of the region drawn, not of the exact run's count.
                long long points = 0;
                for (const FreeRun& run : cv.planes[p].runs) points += run.count;
                areas[p] = static_cast<double>(points) * cv.step * cv.step;
                planes.back()["area"] = format3(areas[p]);
                planes.back()["volume"] = format3(areas[p] * cv.step);
            }
            if (areas[p] > areas[largest]) largest = p;
        }
        view["planes"] = planes;
        view["largest_plane"] = largest;
        views.push_back(view);
    }
    data["views"] = views;
    return data;
}

std::string scriptJson(const nlohmann::json& data) {
    std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Inside a script element no text may close it: '<' only appears in
    // strings, where \u003c stands for it.
    std::string safe;
    safe.reserve(json.size());
    for (char c : json) {
        if (c == '<') safe += "\\u003c";
        else safe += c;
    }
    return safe;
}

std::string withData(std::string page, const nlohmann::json& data) {
    const std::string slot = "/*OVIRA_DATA*/null";
    size_t at = page.find(slot);
    page.replace(at, slot.size(), scriptJson(data));
    return page;
}

std::string viewerPage(const Report& r, const CountedPoints& counted, const std::vector<bool>& cappedRegion) {
    static const char* const PAGE =
#include "report/viewer_page.inc"
        ;
    return withData(PAGE, viewerData(r, counted, cappedRegion));
}

}  // namespace report
