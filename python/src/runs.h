// The companions' work for Python, on plain C++ values: preparation, the
// checked run and the report, all in memory (nothing is written). Called
// with the GIL released: nothing here touches a Python object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ovira/run.h"
#include "prep/checked_run.h"

namespace binding {

// A structure as the caller gave it: a file, or a text in one of the
// formats prep reads (written by the Python converters).
struct StructureInput {
    std::string path;           // a file: read as ovira-prep reads it
    std::string text, name, format;  // else: its text, a file name for messages and the title, "xyz" or "cif"
};

// The run files, by name: ovira.cnt, ovira.dat, prep.json and, after a
// run, ovira.log and ovira.ps.
using RunFiles = std::map<std::string, std::string>;

struct Prepared {
    prep::PreparedRun run;
    RunFiles files;  // ovira.cnt, ovira.dat, prep.json
};

// prep::prepare in memory. Throws companion::Failure.
Prepared prepare(const StructureInput& structure, const prep::Options& options);

struct Checked {
    prep::CheckedResult result;
    RunFiles files;        // the run folder's files of the last step
    ovira::Result detail;  // the last step's run, with plane detail (its log and drawing are in files)
};

// prep::checkedRunInMemory: the files, record and numbers of
// ovira-prep --run, each step run once. Throws companion::Failure.
Checked checkedRun(const StructureInput& structure, const prep::Options& options, const prep::RunChoices& choices,
                   int threads);

// ovira-report's ovira.json text and the section viewer page of finished
// run files, as ovira-report makes them of a folder (the engine runs once
// more, in memory). Throws companion::Failure.
std::string reportJsonText(const RunFiles& files);
std::string viewerPageText(const RunFiles& files);

// For every ovira atom of a prepared run (0-based): the index of its atom
// in the caller's structure (0-based, in the order of the file or of the
// object given), or -1 for a dummy guest or a range marker.
std::vector<int> callerIndexOfAtoms(const prep::PreparedRun& run);

}  // namespace binding
