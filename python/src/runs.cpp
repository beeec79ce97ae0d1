// Preparation, checked runs and reports for the Python module. The checked
// run and the report work on run folders: each call here makes a private
// scratch folder under the temporary directory (TMPDIR) and removes it
// before it returns, also on an error; nothing else is written.
#include "runs.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

#include "c_locale.h"
#include "companion/files.h"
#include "companion/tool.h"
#include "prep/source.h"
#include "prep/write.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/viewer.h"

namespace binding {

namespace {

namespace fs = std::filesystem;
using companion::Failure;

const char* const INPUT_FILES[] = {"ovira.cnt", "ovira.dat", "prep.json"};
const char* const OUTPUT_FILES[] = {"ovira.log", "ovira.ps"};

// The temporary directory (TMPDIR, else /tmp), which must be a folder.
std::string scratchParent() {
    std::error_code error;
    fs::path parent = fs::temp_directory_path(error);
    if (error)
        throw Failure("the temporary directory cannot hold a scratch folder (" + error.message() +
                      "); set TMPDIR to a folder that exists");
    return parent.string();
}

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

// prep.json names the structure by the file it read: for a text, its name
// rather than the scratch file's path.
std::string withSourceFile(const std::string& prepJson, const std::string& name) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(prepJson);
    json["source"]["file"] = name;
    return prep::prepJsonText(json);
}

void writeFiles(const RunFiles& files, const std::string& dir) {
    // The inputs first: the report warns about outputs older than inputs.
    for (const char* name : INPUT_FILES)
        if (files.count(name)) companion::writePlain(dir + "/" + name, files.at(name));
    for (const char* name : OUTPUT_FILES)
        if (files.count(name)) companion::writePlain(dir + "/" + name, files.at(name));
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
    companion::ScratchFolder scratch(scratchParent(), "ovira-python-", "cannot create a scratch folder", true);
    prep::Options o = options;
    if (structure.path.empty()) {
        checkName(structure.name);
        o.structure = scratch.file(structure.name);
        companion::writePlain(o.structure, structure.text);
    } else {
        o.structure = structure.path;
    }
    const std::string runDir = scratch.file("run");
    Checked out;
    out.result = prep::checkedRun(o, choices, runDir);
    for (const char* name : INPUT_FILES) out.files[name] = companion::readText(runDir + "/" + name);
    for (const char* name : OUTPUT_FILES) out.files[name] = companion::readText(runDir + "/" + name);
    if (structure.path.empty()) out.files["prep.json"] = withSourceFile(out.files["prep.json"], structure.name);

    ovira::RunOptions run;
    run.planeDetail = true;
    run.threads = engineThreads(threads);
    out.detail = ovira::run(ovira::Input::ofText(out.files["ovira.cnt"]), ovira::Input::ofText(out.files["ovira.dat"]), run);
    // The same inputs give the same bytes; anything else is a fault of ours.
    if (out.detail.log != out.files["ovira.log"] || out.detail.drawing != out.files["ovira.ps"])
        throw std::runtime_error("the engine run in memory wrote another log or drawing than the checked run's");
    return out;
}

std::string reportJsonText(const RunFiles& files) {
    CLocale c;
    companion::ScratchFolder scratch(scratchParent(), "ovira-python-", "cannot create a scratch folder", true);
    writeFiles(files, scratch.path());
    report::Report r = report::reportRun(scratch.path());
    // As ovira-report writes ovira.json.
    return report::reportJson(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string viewerPageText(const RunFiles& files) {
    CLocale c;
    companion::ScratchFolder scratch(scratchParent(), "ovira-python-", "cannot create a scratch folder", true);
    writeFiles(files, scratch.path());
    report::CountedPoints counted;
    report::Report r = report::reportRun(scratch.path(), &counted);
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
