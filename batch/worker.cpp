#include "batch/worker.h"

#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>  // getenv, strtol: OVIRA_THREADS
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>  // result.json

#include "batch/folder.h"
#include "batch/process.h"
#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace batch {

namespace {

constexpr int RecordSchema = 1;

std::string recordPath(const Manifest& m, size_t unit) { return m.unitDir(unit) + "/" + RecordName; }
std::string logPath(const Manifest& m, size_t unit) { return m.unitDir(unit) + "/programs.log"; }

// The first line of the log that a program wrote as "<program>: ...error...",
// else its last line: what the table shows for a failure.
std::string errorLineOf(const std::string& logFile, const std::string& program) {
    std::ifstream in(logFile);
    std::string line, first, last;
    const std::string prefix = program + ":";
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        last = line;
        if (first.empty() && line.compare(0, prefix.size(), prefix) == 0 &&
            line.find("error") != std::string::npos)
            first = line;
    }
    return first.empty() ? last : first;
}

std::string describeFailure(const std::string& program, const ProcessResult& r, const Limits& limits,
                            double timeoutSeconds, const std::string& logFile) {
    if (!r.startError.empty()) return r.startError;
    char text[160];
    if (r.timedOut) {
        std::snprintf(text, sizeof text, "%s ran past the time limit of %g s and was killed (--timeout)",
                      program.c_str(), timeoutSeconds);
        return text;
    }
    std::string said = errorLineOf(logFile, program);
    if (r.status > 128) {
        const int signal = r.status - 128;
        // Under --memory a program that cannot allocate dies of the failed
        // allocation (SIGABRT) or of a stack or mapping it could not grow
        // (SIGSEGV, SIGBUS): the limit is the likely cause.
        const bool underLimit = limits.memoryMb > 0 && (signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS);
        char why[96] = "";
        if (signal == SIGKILL)
            std::snprintf(why, sizeof why, " (from outside, or by the system for lack of memory)");
        else if (underLimit)
            std::snprintf(why, sizeof why, " (out of memory under --memory %ld MB? raise --memory)", limits.memoryMb);
        std::snprintf(text, sizeof text, "%s was killed by signal %d%s", program.c_str(), signal, why);
        return said.empty() ? text : std::string(text) + ": " + said;
    }
    if (!said.empty()) return said;
    std::snprintf(text, sizeof text, "%s failed with exit status %d", program.c_str(), r.status);
    return text;
}

}  // namespace

std::string optionsDigest(const Manifest& m, size_t unit) {
    std::string joined = m.pores ? std::string("--pores") + '\0' : std::string();
    for (const std::string& arg : m.unitPrepArgs(unit)) joined += arg + '\0';
    return fnv1aHex(joined);
}

namespace {

// The unit's record when it is one of this unit (same schema, input and
// options), else null.
json readRecord(const Manifest& m, size_t unit) {
    std::error_code ec;
    if (!fs::exists(recordPath(m, unit), ec)) return nullptr;
    try {
        json j = json::parse(companion::readText(recordPath(m, unit)));
        if (j.at("schema_version").get<int>() != RecordSchema ||
            j.at("input").get<std::string>() != m.entryOf(unit).input ||
            j.at("options").get<std::string>() != optionsDigest(m, unit))
            return nullptr;
        return j;
    } catch (const std::exception&) {  // damaged or not ours: run it again
        return nullptr;
    }
}

// What a record says; pending for none (or one that is not whole).
Outcome outcomeOf(const json& record) {
    Outcome o;
    o.status = StatusPending;
    if (record.is_null()) return o;
    try {
        o.status = record.at("status").get<std::string>();
        if (record.at("error").is_string()) o.error = record.at("error").get<std::string>();
        o.seconds = record.at("run_time_s").get<double>();
    } catch (const std::exception&) {
        o = Outcome{};
        o.status = StatusPending;
    }
    return o;
}

}  // namespace

Outcome readOutcome(const Manifest& m, size_t unit) { return outcomeOf(readRecord(m, unit)); }

UnitState unitState(const Manifest& m, size_t unit, const Fingerprint& source) {
    const json record = readRecord(m, unit);
    const Outcome o = outcomeOf(record);
    std::error_code ec;
    const std::string result = m.runDir(unit) + "/" + (m.pores ? PoresName : "ovira.json");
    if ((o.status != StatusOk && o.status != StatusNotEnclosed) || !fs::exists(result, ec))
        return UnitState::Unfinished;
    // A record without "source" (of an older ovira-batch) cannot tell: run it again.
    if (!record.contains("source") || !sameContent(fingerprintFromJson(record["source"]), source))
        return UnitState::SourceChanged;
    return UnitState::Finished;
}

namespace {

// The threads a program of the unit computes on: OVIRA_THREADS (which the
// batch sets to share the cores among its runs), else one.
std::string threadsOfUnit() {
    const char* given = std::getenv("OVIRA_THREADS");
    char* end = nullptr;
    const long threads = given ? std::strtol(given, &end, 10) : 0;
    return given && *end == '\0' && threads >= 1 && threads <= 1024 ? std::to_string(threads) : "1";
}

// ovira-prep --run, then ovira-report when it ran (in a pore batch
// ovira-pores alone): the outcome without the record (interrupted when the
// batch was).
Outcome runPrograms(const Manifest& m, size_t unit) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Limits limits;
    limits.memoryMb = m.memoryMb;
#if defined(__SANITIZE_ADDRESS__)
    limits.memoryMb = 0;  // AddressSanitizer reserves terabytes of address space
#endif
    auto secondsSoFar = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    auto remaining = [&] {
        Limits l = limits;
        l.timeoutSeconds = m.timeoutSeconds > 0 ? std::max(0.001, m.timeoutSeconds - secondsSoFar()) : 0;
        return l;
    };
    const std::string log = logPath(m, unit), scratch = m.scratchDir(unit);

    Outcome o;
    if (m.pores) {
        // ovira-pores writes run/pores.json whole, and nothing when it fails.
        std::error_code ec;
        fs::create_directories(m.runDir(unit), ec);
        if (ec) throw companion::Failure("cannot create the run folder: " + ec.message(), m.runDir(unit));
        std::vector<std::string> pores = {m.poresProgram, m.entryOf(unit).input};
        pores.insert(pores.end(), m.prepArgs.begin(), m.prepArgs.end());
        pores.insert(pores.end(), {"-j", threadsOfUnit(), "-o", m.runDir(unit) + "/" + PoresName});
        Limits poresLimits = remaining();
        ProcessResult r = runProcess(pores, m.workingDir, log, poresLimits, scratch);
        if (r.interrupted) {
            o.interrupted = true;
            return o;
        }
        if (r.status == companion::ExitOk && !r.timedOut && r.startError.empty() &&
            fs::exists(m.runDir(unit) + "/" + PoresName, ec)) {
            o.status = StatusOk;
        } else {
            o.status = StatusFailed;
            o.error = describeFailure("ovira-pores", r, poresLimits, m.timeoutSeconds, log);
            o.usageError = r.status == companion::ExitUsage && !r.timedOut;
        }
        o.seconds = secondsSoFar();
        return o;
    }
    std::vector<std::string> prep = {m.prepProgram, m.entryOf(unit).input};
    const std::vector<std::string> args = m.unitPrepArgs(unit);
    prep.insert(prep.end(), args.begin(), args.end());
    prep.insert(prep.end(), {"-o", m.runDir(unit), "--run"});
    Limits prepLimits = remaining();
    ProcessResult r = runProcess(prep, m.workingDir, log, prepLimits, scratch);
    if (r.interrupted) {
        o.interrupted = true;
        return o;
    }
    // ovira-prep --run exits 3 when it ran but no step gave the guests'
    // cavity: the run folder is there, and the report says what it is.
    const bool prepNotCavity = r.status == companion::ExitNotCavity && !r.timedOut && r.startError.empty();
    if ((r.status != 0 && !prepNotCavity) || r.timedOut || !r.startError.empty()) {
        o.status = StatusFailed;
        o.error = describeFailure("ovira-prep", r, prepLimits, m.timeoutSeconds, log);
        o.usageError = r.status == companion::ExitUsage && !r.timedOut;
    } else {
        Limits reportLimits = remaining();
        r = runProcess({m.reportProgram, m.runDir(unit)}, m.workingDir, log, reportLimits, scratch);
        if (r.interrupted) {
            o.interrupted = true;
            return o;
        }
        std::error_code ec;
        const bool reported = !r.timedOut && fs::exists(m.runDir(unit) + "/ovira.json", ec);
        if (r.status == companion::ExitOk && reported && !prepNotCavity) {
            o.status = StatusOk;
        } else if ((r.status == companion::ExitNotCavity || r.status == companion::ExitOk) && reported) {
            o.status = StatusNotEnclosed;
        } else {
            o.status = StatusFailed;
            o.error = describeFailure("ovira-report", r, reportLimits, m.timeoutSeconds, log);
        }
    }
    o.seconds = secondsSoFar();
    return o;
}

}  // namespace

Outcome runStructure(const Manifest& m, size_t unit) {
    const Entry& e = m.entryOf(unit);
    const std::string dir = m.unitDir(unit);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw companion::Failure("cannot create the run folder: " + ec.message(), dir);
    // From here on the unit is unfinished, and what it holds is this attempt's
    // alone (a failed prep leaves no run folder of an earlier attempt, a
    // killed one no scratch).
    fs::remove(recordPath(m, unit), ec);
    fs::remove(logPath(m, unit), ec);
    fs::remove_all(m.runDir(unit), ec);
    removeUnitLeftovers(dir);
    fs::create_directory(m.scratchDir(unit), ec);
    if (ec) throw companion::Failure("cannot create the scratch folder: " + ec.message(), m.scratchDir(unit));
    // Before the programs read it: a change while they run shows next time.
    const Fingerprint source = fingerprintOf(e.input);

    Outcome o = runPrograms(m, unit);
    removeUnitLeftovers(dir);  // what a killed or timed-out program left
    if (o.interrupted) return o;
    json record = {{"schema_version", RecordSchema},
                   {"input", e.input},
                   {"source", fingerprintJson(source)},
                   {"options", optionsDigest(m, unit)},
                   {"step", m.steps.empty() ? json(nullptr) : json(m.stepOf(unit))},
                   {"status", o.status},
                   {"error", o.error.empty() ? json(nullptr) : json(o.error)},
                   {"run_time_s", std::round(o.seconds * 1000) / 1000}};
    // A program's message may hold bytes that are not UTF-8: they become U+FFFD.
    companion::writeAtomically(recordPath(m, unit),
                               record.dump(1, ' ', false, json::error_handler_t::replace) + "\n");
    return o;
}

}  // namespace batch
