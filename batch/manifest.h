// OUT_DIR/batch.json: the structures of a batch, their run folders and the
// options they are run with. Written when a batch starts (and extended when a
// later call adds structures); read by resumed calls, array tasks and
// --collect, so that all of them run and name things the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace batch {

// The folder in a unit's folder that its programs get as TMPDIR.
inline const char* const ScratchName = "scratch";

struct Entry {
    std::string input;  // absolute path of the structure file
    std::string name;   // its run folder: OUT_DIR/runs/<name>
};

struct Manifest {
    std::string outDir;       // absolute
    std::string workingDir;   // where relative paths in prepArgs are read from
    std::string prepProgram, reportProgram;  // absolute paths
    // --pores: each structure is measured by ovira-pores (given prepArgs,
    // only --radii, --radius and --probe) instead of prepared, run and
    // reported; its run folder then holds pores.json alone.
    bool pores = false;
    std::string poresProgram;  // absolute path, with pores
    std::vector<std::string> prepArgs;
    std::vector<std::string> steps;  // --steps: each structure runs at each (as written); empty: once
    double timeoutSeconds = 0;
    long memoryMb = 0;
    std::vector<Entry> entries;

    // The work is in units: each structure at each step, structure-major, so
    // unit u is structure u / stepCount() at step u % stepCount().
    size_t stepCount() const { return steps.empty() ? 1 : steps.size(); }
    size_t unitCount() const { return entries.size() * stepCount(); }
    const Entry& entryOf(size_t unit) const { return entries[unit / stepCount()]; }
    std::string stepOf(size_t unit) const { return steps.empty() ? "" : steps[unit % stepCount()]; }
    // runs/<name>, or runs/<name>/step-<S> in a series: the unit's record and
    // log; its run folder (ovira-prep's RUN_DIR) is run/ inside.
    std::string unitDir(size_t unit) const {
        std::string dir = outDir + "/runs/" + entryOf(unit).name;
        return steps.empty() ? dir : dir + "/step-" + stepOf(unit);
    }
    std::string runDir(size_t unit) const { return unitDir(unit) + "/run"; }
    // TMPDIR of the unit's programs while it runs (removed when it ends).
    std::string scratchDir(size_t unit) const { return unitDir(unit) + "/" + ScratchName; }
    // What ovira-prep is given for the unit: prepArgs, and in a series its
    // step, also as the finest step, so that a run that is not a cavity is
    // not retried at a finer step than its row says.
    std::vector<std::string> unitPrepArgs(size_t unit) const;
    // "INPUT", or "INPUT at step S" in a series: the unit in messages.
    std::string describe(size_t unit) const;
};

// A folder as an absolute path, normalised, without a trailing slash.
std::string absoluteDir(const std::string& dir);

// 64-bit FNV-1a: fnv1aAdd folds bytes into a hash begun at Fnv1aBasis;
// fnv1aHex is the hash of a whole text, as 16 hex digits.
constexpr uint64_t Fnv1aBasis = 14695981039346656037ull;
uint64_t fnv1aAdd(uint64_t hash, const char* data, size_t size);
std::string hex16(uint64_t value);
std::string fnv1aHex(const std::string& text);

// A number as the options and batch.json write it: decimal digits, '.', an
// exponent, a sign, nothing else (no hexadecimal, inf or nan), finite and
// not out of range; false otherwise.
bool readPlainNumber(const std::string& text, double& value);

// A step of a series: a positive plain number. Its text names the folder
// step-<S>, so this also keeps it one path component.
bool isStepText(const std::string& text);

// The run folder name of a structure: its file name with every character but
// letters, digits, '.', '_' and '-' replaced by '_', then '-' and the first
// ten hexadecimal digits of the FNV-1a hash of its absolute path. Two files of
// the same name in different folders get different folders; the same file
// always gets the same one.
std::string runFolderName(const std::string& absolutePath);

// The absolute, normalised path that identifies a structure (symbolic links
// resolved where the file exists), so that `a.cif`, `./a.cif` and a link to
// it are one structure.
std::string structureIdentity(const std::string& path);

std::string manifestPath(const std::string& outDir);
bool manifestExists(const std::string& outDir);
// Throws companion::Failure naming batch.json on a missing or damaged file,
// and on one whose names would lead out of OUT_DIR: every run name must be
// runFolderName of its input (one path component), once; every step must
// pass isStepText, once; the limits must be within their bounds.
Manifest loadManifest(const std::string& outDir);
void saveManifest(const Manifest& manifest);

// Adds the structures not yet in the manifest, in the order given; returns
// the indices (into manifest.entries) of `paths`, duplicates once.
std::vector<size_t> addStructures(Manifest& manifest, const std::vector<std::string>& paths);

}  // namespace batch
