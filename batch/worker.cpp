#include "batch/worker.h"

#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>  // result.json

#include "batch/process.h"
#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace batch {

namespace {

constexpr int RecordSchema = 1;

std::string recordPath(const Manifest& m, size_t unit) { return m.unitDir(unit) + "/result.json"; }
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
        const char* why = signal == SIGKILL ? " (from outside, or by the system for lack of memory)"
                          : signal == SIGABRT && limits.memoryMb > 0 ? " (out of memory? see --memory)"
                                                                     : "";
        std::snprintf(text, sizeof text, "%s was killed by signal %d%s", program.c_str(), signal, why);
        return said.empty() ? text : std::string(text) + ": " + said;
    }
    if (!said.empty()) return said;
    std::snprintf(text, sizeof text, "%s failed with exit status %d", program.c_str(), r.status);
    return text;
}

}  // namespace

std::string optionsDigest(const Manifest& m, size_t unit) {
    std::string joined;
    for (const std::string& arg : m.unitPrepArgs(unit)) joined += arg + '\0';
    return fnv1aHex(joined);
}

Outcome readOutcome(const Manifest& m, size_t unit) {
    const Entry& e = m.entryOf(unit);
    Outcome o;
    o.status = StatusPending;
    std::error_code ec;
    if (!fs::exists(recordPath(m, unit), ec)) return o;
    try {
        json j = json::parse(companion::readText(recordPath(m, unit)));
        if (j.at("schema_version").get<int>() != RecordSchema || j.at("input").get<std::string>() != e.input ||
            j.at("options").get<std::string>() != optionsDigest(m, unit))
            return o;
        o.status = j.at("status").get<std::string>();
        if (j.at("error").is_string()) o.error = j.at("error").get<std::string>();
        o.seconds = j.at("run_time_s").get<double>();
    } catch (const std::exception&) {  // damaged or not ours: run it again
        o = Outcome{};
        o.status = StatusPending;
    }
    return o;
}

bool isFinished(const Manifest& m, size_t unit) {
    Outcome o = readOutcome(m, unit);
    std::error_code ec;
    return (o.status == StatusOk || o.status == StatusNotEnclosed) &&
           fs::exists(m.runDir(unit) + "/ovira.json", ec);
}

Outcome runStructure(const Manifest& m, size_t unit) {
    const Entry& e = m.entryOf(unit);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::error_code ec;
    fs::create_directories(m.unitDir(unit), ec);
    if (ec) throw companion::Failure("cannot create the run folder: " + ec.message(), m.unitDir(unit));
    // From here on the unit is unfinished, and what it holds is this attempt's
    // alone (a failed prep leaves no run folder of an earlier attempt).
    fs::remove(recordPath(m, unit), ec);
    fs::remove(logPath(m, unit), ec);
    fs::remove_all(m.runDir(unit), ec);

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

    Outcome o;
    std::vector<std::string> prep = {m.prepProgram, e.input};
    const std::vector<std::string> args = m.unitPrepArgs(unit);
    prep.insert(prep.end(), args.begin(), args.end());
    prep.insert(prep.end(), {"-o", m.runDir(unit), "--run"});
    Limits prepLimits = remaining();
    ProcessResult r = runProcess(prep, m.workingDir, logPath(m, unit), prepLimits);
    if (r.interrupted) {
        o.interrupted = true;
        return o;
    }
    // ovira-prep --run exits 3 when it ran but no step gave the guests'
    // cavity: the run folder is there, and the report says what it is.
    const bool prepNotCavity = r.status == companion::ExitNotCavity && !r.timedOut && r.startError.empty();
    if ((r.status != 0 && !prepNotCavity) || r.timedOut || !r.startError.empty()) {
        o.status = StatusFailed;
        o.error = describeFailure("ovira-prep", r, prepLimits, m.timeoutSeconds, logPath(m, unit));
        o.usageError = r.status == companion::ExitUsage && !r.timedOut;
    } else {
        Limits reportLimits = remaining();
        r = runProcess({m.reportProgram, m.runDir(unit)}, m.workingDir, logPath(m, unit), reportLimits);
        if (r.interrupted) {
            o.interrupted = true;
            return o;
        }
        const bool reported = !r.timedOut && fs::exists(m.runDir(unit) + "/ovira.json", ec);
        if (r.status == companion::ExitOk && reported && !prepNotCavity) {
            o.status = StatusOk;
        } else if ((r.status == companion::ExitNotCavity || r.status == companion::ExitOk) && reported) {
            o.status = StatusNotEnclosed;
        } else {
            o.status = StatusFailed;
            o.error = describeFailure("ovira-report", r, reportLimits, m.timeoutSeconds, logPath(m, unit));
        }
    }
    o.seconds = secondsSoFar();
    json record = {{"schema_version", RecordSchema},
                   {"input", e.input},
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
