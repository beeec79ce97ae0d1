#include "batch/slurm.h"

#include <cmath>
#include <filesystem>

#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace batch {

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void checkSbatchValue(const std::string& option, const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            throw companion::Failure(option + " holds a line end or another control character; give one #SBATCH "
                                              "value per option",
                                     "", 0);
}

std::string arrayScript(const Manifest& m, const std::string& todoName, int tasks, const SlurmOptions& o,
                        const std::string& self) {
    // Time of a task: its structures one after another, each within the
    // timeout, plus a few minutes for the start; unless --time says otherwise.
    std::string time = o.time;
    if (time.empty() && m.timeoutSeconds > 0) {
        long minutes = static_cast<long>(std::ceil(m.timeoutSeconds * o.arraySize / 60.0)) + 5;
        time = std::to_string(minutes);
    }
    std::string mem = o.mem;
    if (mem.empty() && m.memoryMb > 0) mem = std::to_string(m.memoryMb + 256) + "M";

    std::string s;
    s += "#!/bin/bash\n";
    s += "# Written by ovira-batch " + std::string(companion::version()) + ": " + std::to_string(tasks) +
         " array tasks, each the next " + std::to_string(o.arraySize) +
         " structures of " + todoName + ".\n";
    s += "# Submit from the batch folder (ovira-batch does): cd OUT_DIR && sbatch slurm/<this file>\n";
    s += "#SBATCH --job-name=ovira-batch\n";
    s += "#SBATCH --array=0-" + std::to_string(tasks - 1) + "\n";
    s += "#SBATCH --ntasks=1\n";
    s += "#SBATCH --cpus-per-task=1\n";
    s += "#SBATCH --output=slurm/task-%A_%a.out\n";
    if (!time.empty()) s += "#SBATCH --time=" + time + "\n";
    if (!mem.empty()) s += "#SBATCH --mem=" + mem + "\n";
    if (!o.partition.empty()) s += "#SBATCH --partition=" + o.partition + "\n";
    if (!o.account.empty()) s += "#SBATCH --account=" + o.account + "\n";
    for (const std::string& line : o.extraLines) s += "#SBATCH " + line + "\n";
    s += "set -euo pipefail\n";
    s += "exec " + shellQuote(self) + " --task " + shellQuote(m.outDir) + " --todo " +
         shellQuote(m.outDir + "/slurm/" + todoName) + " --chunk \"$SLURM_ARRAY_TASK_ID\" --chunk-size " +
         std::to_string(o.arraySize) + "\n";
    return s;
}

ArrayJob writeArrayJob(const Manifest& m, const std::vector<size_t>& todo, const SlurmOptions& o,
                       const std::string& self) {
    const std::string dir = m.outDir + "/slurm";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw companion::Failure("cannot create the folder: " + ec.message(), dir);
    int k = 1;
    while (fs::exists(dir + "/array-" + std::to_string(k) + ".sbatch", ec)) ++k;
    ArrayJob job;
    const std::string base = "array-" + std::to_string(k);
    job.scriptPath = dir + "/" + base + ".sbatch";
    job.todoPath = dir + "/" + base + ".todo";
    job.tasks = static_cast<int>((todo.size() + o.arraySize - 1) / o.arraySize);
    std::string list;
    for (size_t index : todo) list += std::to_string(index) + "\n";
    companion::writeAtomically(job.todoPath, list);
    companion::writeAtomically(job.scriptPath, arrayScript(m, base + ".todo", job.tasks, o, self));
    return job;
}

}  // namespace batch
