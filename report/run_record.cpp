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
        // The capped region's own volume and the union of the probe balls
        // over it; its surface (part of it on the caps) was not measured.
        double accessible = 0, occupiable = 0;
        v.hasQuantities = capped && number(field(views[k], "accessible_volume"), &accessible);
        v.accessibleVolume = v.hasQuantities ? accessible : 0;
        v.hasOccupiableVolume = v.hasQuantities && number(field(views[k], "occupiable_volume"), &occupiable);
        v.occupiableVolume = v.hasOccupiableVolume ? occupiable : 0;
        v.hasSurface = false;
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
    const json& how = field(field(record, "cap"), "measured");
    r.capHow = how.is_string() ? how.get<std::string>() : "";
    return true;
}

}  // namespace report
