#include "report/run_record.h"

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

bool readWindow(const json& j, WindowReport* w) {
    const json& centre = field(j, "centre");
    if (!number(field(j, "diameter"), &w->diameter) || !centre.is_array() || centre.size() != 3) return false;
    for (size_t k = 0; k < 3; ++k)
        if (!number(centre[k], &w->centre[k])) return false;
    for (const json& label : field(j, "rim_atoms"))
        if (label.is_string()) w->rimAtoms.push_back(label.get<std::string>());
    return true;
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
