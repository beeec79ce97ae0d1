#include "batch/manifest.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>  // batch.json

#include "batch/batch.h"  // the bounds of the limits
#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace batch {

namespace {
constexpr int ManifestSchema = 1;

// JSON holds UTF-8 only; other bytes in a path cannot be recorded faithfully.
// (Lead bytes and continuations; what this lets through, the JSON writer
// still replaces instead of failing.)
bool validUtf8(const std::string& text) {
    for (size_t k = 0; k < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[k]);
        size_t length = c < 0x80 ? 1 : c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf5 ? 4 : 0;
        if (length == 0 || k + length > text.size()) return false;
        for (size_t n = 1; n < length; ++n)
            if ((static_cast<unsigned char>(text[k + n]) & 0xc0) != 0x80) return false;
        k += length;
    }
    return true;
}

// A text of the file in messages: quoted, control characters escaped.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// What loadManifest promises about the names and limits it returns (see
// manifest.h); a file that breaks it was changed outside ovira-batch.
void checkManifest(const Manifest& m, const std::string& path) {
    const std::string fix = "; batch.json was changed outside ovira-batch: restore it, or use a new OUT_DIR";
    std::set<std::string> steps, inputs, names;
    for (const std::string& step : m.steps) {
        if (!isStepText(step))
            throw companion::Failure("the step " + quoted(step) + " is not a positive number" + fix, path);
        if (!steps.insert(step).second) throw companion::Failure("the step " + step + " is listed twice" + fix, path);
    }
    for (size_t k = 0; k < m.entries.size(); ++k) {
        const Entry& e = m.entries[k];
        const std::string which = "structure " + std::to_string(k + 1) + " (" + quoted(e.input) + ")";
        if (e.input.empty() || e.input[0] != '/' || !validUtf8(e.input))
            throw companion::Failure(which + " is not an absolute path" + fix, path);
        const std::string expected = runFolderName(e.input);
        if (e.name != expected)
            throw companion::Failure(which + " has the run folder " + quoted(e.name) +
                                         ", not the name the naming rule gives its path (" + expected + ")" + fix,
                                     path);
        if (!inputs.insert(e.input).second) throw companion::Failure(which + " is listed twice" + fix, path);
        if (!names.insert(e.name).second)  // a hash collision, which addStructures refuses
            throw companion::Failure(which + " shares its run folder " + e.name + " with another structure" + fix,
                                     path);
    }
    const bool timeoutOk = m.timeoutSeconds == 0 ||
                           (m.timeoutSeconds >= MinTimeoutSeconds && m.timeoutSeconds <= MaxTimeoutSeconds);
    if (!timeoutOk || m.memoryMb < 0 || m.memoryMb > MaxMemoryMb)
        throw companion::Failure("timeout_s or memory_mb is out of its bounds" + fix, path);
}

}  // namespace

std::string runFolderName(const std::string& absolutePath) {
    std::string stem = fs::path(absolutePath).filename().string();
    for (char& c : stem) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
        if (!keep) c = '_';
    }
    if (stem.empty() || stem[0] == '.') stem.insert(0, "_");  // never a hidden folder
    if (stem.size() > 80) stem.resize(80);
    return stem + "-" + fnv1aHex(absolutePath).substr(0, 10);
}

uint64_t fnv1aAdd(uint64_t hash, const char* data, size_t size) {
    for (size_t k = 0; k < size; ++k) {
        hash ^= static_cast<unsigned char>(data[k]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex16(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

std::string fnv1aHex(const std::string& text) { return hex16(fnv1aAdd(Fnv1aBasis, text.data(), text.size())); }

bool readPlainNumber(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &stop);
    return *stop == '\0' && errno != ERANGE && std::isfinite(value);
}

bool isStepText(const std::string& text) {
    double value = 0;
    return readPlainNumber(text, value) && value > 0;
}

std::string absoluteDir(const std::string& dir) {
    std::string path = fs::absolute(dir).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> Manifest::unitPrepArgs(size_t unit) const {
    std::vector<std::string> args = prepArgs;
    if (!steps.empty()) args.insert(args.end(), {"--step", stepOf(unit), "--min-step", stepOf(unit)});
    return args;
}

std::string Manifest::describe(size_t unit) const {
    return steps.empty() ? entryOf(unit).input : entryOf(unit).input + " at step " + stepOf(unit);
}

std::string structureIdentity(const std::string& path) {
    std::error_code ec;
    fs::path identity = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) identity = fs::absolute(path).lexically_normal();
    return identity.string();
}

std::string manifestPath(const std::string& outDir) { return outDir + "/batch.json"; }

bool manifestExists(const std::string& outDir) {
    std::error_code ec;
    return fs::exists(manifestPath(outDir), ec);
}

Manifest loadManifest(const std::string& outDir) {
    const std::string path = manifestPath(outDir);
    Manifest m;
    try {
        json j = json::parse(companion::readText(path));
        if (j.at("schema_version").get<int>() != ManifestSchema)
            throw companion::Failure("written by another version of ovira-batch (schema_version " +
                                         j.at("schema_version").dump() + "); use a new OUT_DIR",
                                     path);
        m.outDir = absoluteDir(outDir);
        m.workingDir = j.at("working_dir").get<std::string>();
        m.prepProgram = j.at("programs").at("prep").get<std::string>();
        m.reportProgram = j.at("programs").at("report").get<std::string>();
        // A batch.json without "pores" was written before the pore batches.
        m.pores = j.value("pores", false);
        if (m.pores) m.poresProgram = j.at("programs").at("pores").get<std::string>();
        m.prepArgs = j.at("prep_args").get<std::vector<std::string>>();
        m.steps = j.at("steps").get<std::vector<std::string>>();
        m.timeoutSeconds = j.at("timeout_s").get<double>();
        m.memoryMb = j.at("memory_mb").get<long>();
        for (const json& s : j.at("structures"))
            m.entries.push_back({s.at("input").get<std::string>(), s.at("run").get<std::string>()});
        checkManifest(m, path);
    } catch (const json::exception& e) {
        throw companion::Failure(std::string("not a batch file of ovira-batch (") + e.what() +
                                     "); use a new OUT_DIR",
                                 path);
    }
    return m;
}

void saveManifest(const Manifest& m) {
    json structures = json::array();
    for (const Entry& e : m.entries) structures.push_back({{"input", e.input}, {"run", e.name}});
    json programs = {{"prep", m.prepProgram}, {"report", m.reportProgram}};
    if (m.pores) programs["pores"] = m.poresProgram;
    json j = {{"schema_version", ManifestSchema},
              {"program", "ovira-batch"},
              {"version", companion::version()},
              {"working_dir", m.workingDir},
              {"programs", programs},
              {"pores", m.pores},
              {"prep_args", m.prepArgs},
              {"steps", m.steps},
              {"timeout_s", m.timeoutSeconds},
              {"memory_mb", m.memoryMb},
              {"structures", structures}};
    companion::writeAtomically(manifestPath(m.outDir), j.dump(1, ' ', false, json::error_handler_t::replace) + "\n");
}

std::vector<size_t> addStructures(Manifest& m, const std::vector<std::string>& paths) {
    std::map<std::string, size_t> byInput, byName;
    for (size_t k = 0; k < m.entries.size(); ++k) {
        byInput[m.entries[k].input] = k;
        byName[m.entries[k].name] = k;
    }
    std::vector<size_t> indices;
    std::set<size_t> taken;
    for (const std::string& path : paths) {
        std::string input = structureIdentity(path);
        if (!validUtf8(input))
            throw companion::Failure("its path is not valid UTF-8, which the batch's files cannot record; rename it",
                                     path);
        auto found = byInput.find(input);
        if (found == byInput.end()) {
            Entry e{input, runFolderName(input)};
            if (byName.count(e.name))  // a 40-bit hash collision: never seen, never silent
                throw companion::Failure("its run folder name " + e.name + " is taken by " +
                                             m.entries[byName[e.name]].input +
                                             "; rename one of the two files",
                                         path);
            found = byInput.emplace(input, m.entries.size()).first;
            byName[e.name] = m.entries.size();
            m.entries.push_back(e);
        }
        if (taken.insert(found->second).second) indices.push_back(found->second);
    }
    return indices;
}

}  // namespace batch
