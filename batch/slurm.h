// The Slurm job array of a batch: a script with one array task per chunk of
// the structures still to do, each task running `ovira-batch --task` on its
// chunk. The list of structures is a file of indices read by the task, and
// the only paths in the script are quoted for the shell, so no file name can
// change what the script does.
#pragma once

#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/manifest.h"

namespace batch {

// 'text' with every ' written as '\'' : one word for any shell.
std::string shellQuote(const std::string& text);

// Throws companion::Failure (usage) for a value that would break out of its
// #SBATCH line (a line end or another control character).
void checkSbatchValue(const std::string& option, const std::string& value);

struct ArrayJob {
    std::string scriptPath;  // OUT_DIR/slurm/array-<k>.sbatch
    std::string todoPath;    // OUT_DIR/slurm/array-<k>.todo (manifest indices, one a line)
    int tasks = 0;
};

// Writes the to-do list and the script; `self` is ovira-batch's absolute path.
ArrayJob writeArrayJob(const Manifest& manifest, const std::vector<size_t>& todo,
                       const SlurmOptions& options, const std::string& self);

// The script's text (for the tests too).
std::string arrayScript(const Manifest& manifest, const std::string& todoName, int tasks,
                        const SlurmOptions& options, const std::string& self);

}  // namespace batch
