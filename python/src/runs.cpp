// Preparation, checked runs and reports for the Python module, all in
// memory: the structure comes as a file to read or as a text, the run's
// files go back as texts, and nothing is written.
#include "runs.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "c_locale.h"
#include "companion/tool.h"
#include "prep/source.h"
#include "prep/write.h"
#include "report/report.h"
#include "report/run_record.h"
#include "report/report_json.h"
#include "report/viewer.h"

namespace binding {

namespace {

// The converters name their texts; a name is one plain file name.
void checkName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw std::invalid_argument("a structure text needs a plain file name, not '" + name + "'");
}

prep::SourceStructure readSource(const StructureInput& s) {
    if (!s.path.empty()) return prep::readStructure(s.path);
    checkName(s.name);
    return prep::readStructureText(s.text, s.name, s.format);
}

}  // namespace

Prepared prepare(const StructureInput& structure, const prep::Options& options) {
    CLocale c;
    prep::Options o = options;
    o.structure = structure.path.empty() ? structure.name : structure.path;
    Prepared p;
    p.run = prep::prepare(o, readSource(structure));
    p.files["ovira.cnt"] = prep::controlFileText(p.run);
    p.files["ovira.dat"] = prep::structureFileText(p.run);
    p.files["prep.json"] = prep::prepJsonText(p.run);
    return p;
}

Checked checkedRun(const StructureInput& structure, const prep::Options& options, const prep::RunChoices& choices,
                   int threads) {
    CLocale c;
    prep::Options o = options;
    o.structure = structure.path.empty() ? structure.name : structure.path;
    Checked out;
    prep::StepRun last;
    out.result = prep::checkedRunInMemory(o, readSource(structure), choices, engineThreads(threads), last);
    out.files["ovira.cnt"] = std::move(last.control);
    out.files["ovira.dat"] = std::move(last.structure);
    out.files["prep.json"] = std::move(last.prepJson);
    out.files["ovira.log"] = std::move(last.log);
    out.files["ovira.ps"] = std::move(last.drawing);
    out.detail = std::move(last.result);
    return out;
}

namespace {

// The run's files as ovira-report reads them from a folder.
report::Report reportOfFiles(const RunFiles& files, report::CountedPoints* counted) {
    report::RunTexts texts;
    auto take = [&](const char* name, std::string& text) {
        auto found = files.find(name);
        if (found == files.end()) return false;
        text = found->second;
        return true;
    };
    take("ovira.cnt", texts.control);
    take("ovira.dat", texts.structure);
    take("ovira.log", texts.log);
    texts.hasDrawing = take("ovira.ps", texts.drawing);
    texts.hasPrepJson = take("prep.json", texts.prepJson);
    const std::string prepJson = texts.prepJson;
    report::Report r = report::reportTexts(".", std::move(texts), counted);
    // A checked run's cap is its record's verdict on this same run, as ovira-report takes it.
    if (r.hasPrepJson) report::applyRunRecord(r, prepJson);
    return r;
}

}  // namespace

std::string reportJsonText(const RunFiles& files) {
    CLocale c;
    // As ovira-report writes ovira.json.
    return report::reportJson(reportOfFiles(files, nullptr)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

std::string viewerPageText(const RunFiles& files) {
    CLocale c;
    report::CountedPoints counted;
    report::Report r = reportOfFiles(files, &counted);
    return report::viewerPage(r, counted);
}

std::vector<int> callerIndexOfAtoms(const prep::PreparedRun& run) {
    std::vector<int> index;
    index.reserve(run.atoms.size());
    for (const prep::PreparedAtom& a : run.atoms)
        index.push_back(a.source < 0 ? -1 : run.source.atoms[static_cast<size_t>(a.source)].fileIndex - 1);
    return index;
}

}  // namespace binding
