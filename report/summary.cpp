#include "report/summary.h"

#include <cstdio>

namespace report {

namespace {

// The title as the terminal may show it: a control character becomes '?'.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    return out;
}

}  // namespace

std::string summaryText(const Report& r, bool colour) {
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%s: step %.4g, %s range\n", r.title.empty() ? "(no title)" : printable(r.title).c_str(),
                  r.step, r.mode.c_str());
    out += line;
    if (r.failed) {
        out += "  failed: " + r.error + "\n";
        return out;
    }
    const char* axes = "xyz";
    for (const ViewReport& v : r.views) {
        const char* on = !colour ? "" : v.status == Status::Clipped ? "\033[1;33m" : isCavity(v.status) ? "\033[1;32m" : "\033[1;31m";
        const char* off = colour ? "\033[0m" : "";
        char exact[64] = "";
        if (v.hasExactVolume && v.status != Status::Capped) std::snprintf(exact, sizeof exact, "  (exact areas %.3f)", v.exactVolume);
        // A capped view's volume is the capped region's; the engine's own follows on its line.
        const bool capped = v.status == Status::Capped && v.hasQuantities;
        std::snprintf(line, sizeof line, "  view %d, planes along %c: volume %10.3f  %s%-11s%s%s\n", v.view, axes[v.axisW],
                      capped ? v.accessibleVolume : v.volume, on, statusName(v.status), off, exact);
        out += line;
        if (v.status == Status::Capped || v.status == Status::Pocket) {
            double largest = 0;
            for (int w : v.windows)
                if (w >= 0 && static_cast<size_t>(w) < r.windows.size() && r.windows[static_cast<size_t>(w)].diameter > largest)
                    largest = r.windows[static_cast<size_t>(w)].diameter;
            std::snprintf(line, sizeof line, "      cap %s: closed at %zu window%s", r.cap.c_str(), v.windows.size(),
                          v.windows.size() == 1 ? "" : "s");
            out += line;
            if (!v.windows.empty()) std::snprintf(line, sizeof line, ", the largest %.2f across", largest), out += line;
            std::snprintf(line, sizeof line, "; the exact run counted %.3f without the cap\n", v.volume);
            out += line;
            if (v.status == Status::Pocket && v.hasQuantities)
                std::snprintf(line, sizeof line, "      pocket volume %.3f: the dent under the large probe's surface (not a cavity)\n",
                              v.accessibleVolume), out += line;
        }
        if (v.hasSurface) {
            std::snprintf(line, sizeof line, "      surface %.3f on the atoms", v.surfaceArea);
            out += line;
            if (v.clipSurfaceArea > 0) std::snprintf(line, sizeof line, ", %.3f on the clipping sphere", v.clipSurfaceArea), out += line;
            if (v.hasCapSurface) std::snprintf(line, sizeof line, ", %.3f on the caps", v.capSurfaceArea), out += line;
            if (r.probe > 0)
                std::snprintf(line, sizeof line, " (%.3f on the atoms' own radii, without the probe)", v.moleculeContactArea), out += line;
            out += "\n";
        }
        if (v.hasQuantities && r.probe > 0) {
            std::snprintf(line, sizeof line, "      probe %.4g: accessible volume %.3f, occupiable volume %s\n", r.probe,
                          v.accessibleVolume, v.hasOccupiableVolume ? format3(v.occupiableVolume).c_str() : "not measured");
            out += line;
        }
        if (v.status == Status::Clipped) out += "      " + v.reason + "\n";
        if (!isCavity(v.status)) out += "      " + v.reason + "\n";
        if (!isCavity(v.status) && v.otherVolume > 0 && !v.touchesFaces && v.guestRegionVolume > 0) {
            std::snprintf(line, sizeof line, "      the guests' own closed region on this grid: %.3f\n", v.guestRegionVolume);
            out += line;
        }
    }
    if (r.capFromRecord && !r.capHow.empty()) out += "  capped volume measured (by prep.json's checked run) as " + r.capHow + "\n";
    if (r.hasLogVolume) {
        std::snprintf(line, sizeof line, "  the log's volume %s is the last view's\n", r.logVolumeText.c_str());
        out += line;
    }
    if (r.views.size() > 1) {
        std::snprintf(line, sizeof line, "  spread of the views: %.2f%%\n", 100 * r.spread);
        out += line;
    }
    return out;
}

}  // namespace report
