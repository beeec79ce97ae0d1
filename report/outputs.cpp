#include "report/outputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace report {

namespace {

bool viewNumbered(const std::string& name, const std::string& prefix, const std::string& suffix) {
    return name.size() == prefix.size() + 1 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
           name.compare(prefix.size() + 1, suffix.size(), suffix) == 0;
}

}  // namespace

bool isReportOutput(const std::string& name) {
    for (const char* fixed : {"ovira.json", "ovira-areas.svg", "ovira.html", "ovira-atoms.pqr", "ovira-view.pml", "ovira-view.cxc"})
        if (name == fixed) return true;
    if (viewNumbered(name, "ovira-view", ".svg") || viewNumbered(name, "ovira-view", ".png")) return true;
    for (const char* format : {".cube", ".ccp4", ".dx"})
        if (name == std::string("ovira-void") + format || viewNumbered(name, "ovira-void-view", format)) return true;
    return false;
}

std::vector<std::string> removeReportOutputs(const std::string& runDir, const std::vector<std::string>& keep) {
    std::vector<std::string> removed;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(runDir) / "ovira.cnt", ec) && !fs::is_regular_file(fs::path(runDir) / "ovira.log", ec))
        return removed;
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::directory_iterator(runDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isReportOutput(name) || std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        std::error_code typeError;
        fs::file_type type = entry.symlink_status(typeError).type();
        if (!typeError && (type == fs::file_type::regular || type == fs::file_type::symlink)) stale.push_back(entry.path());
    }
    for (const fs::path& path : stale)
        if (fs::remove(path, ec) && !ec) removed.push_back(path.filename().string());
    std::sort(removed.begin(), removed.end());
    return removed;
}

}  // namespace report
