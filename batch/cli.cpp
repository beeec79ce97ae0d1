#include "batch/cli.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <CLI/CLI.hpp>  // options and --help

#include "batch/batch.h"
#include "batch/list.h"
#include "batch/manifest.h"  // readPlainNumber, isStepText
#include "batch/slurm.h"
#include "companion/command_line.h"
#include "companion/tool.h"

namespace batch {

namespace {

// The options of ovira-prep that a batch passes on to it, in this order.
enum class Takes { Flag, One, Many };
struct PrepOption {
    const char* name;
    const char* value;  // shown in --help
    const char* help;
    Takes takes;
};
const PrepOption prepOptions[] = {
    {"--guest", "SEL", "the guests: a selection, auto or auto:N", Takes::One},
    {"--guest-at", "X,Y,Z", "a dummy guest at a point", Takes::One},
    {"--radii", "TABLE|FILE", "the radius table", Takes::One},
    {"--radius", "EL=R", "one element's radius (repeatable)", Takes::Many},
    {"--probe", "R", "added to every host radius", Takes::One},
    {"--used", "SEL", "the used atoms", Takes::One},
    {"--no-bonds", "", "no bonds in the drawing", Takes::Flag},
    {"--within", "R", "periodic images taken within R of the guests", Takes::One},
    {"--step", "S", "the sampling step", Takes::One},
    {"--min-step", "S", "the finest step ovira-prep --run retries a run that is not a cavity at", Takes::One},
    {"--view", "x|y|z|all", "the views", Takes::One},
    {"--box", "auto|X1,...,Z2", "the range box", Takes::One},
    {"--clip", "auto|none", "the clipping sphere chosen by ovira-prep", Takes::One},
    {"--clip-sphere", "X,Y,Z,R", "a clipping sphere", Takes::One},
};

// "0.2,0.1,0.05" -> its numbers as written, each a positive number and
// once; the text is kept, as it names the step's folder.
std::vector<std::string> parseSteps(const std::string& text) {
    std::vector<std::string> steps;
    if (text.empty()) return steps;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find(',', start), text.size());
        std::string step = text.substr(start, end - start);
        if (!isStepText(step))
            throw CLI::ValidationError("--steps: '" + step + "' is not a positive number; give steps as 0.2,0.1,0.05");
        if (std::find(steps.begin(), steps.end(), step) != steps.end())
            throw CLI::ValidationError("--steps: " + step + " is given twice");
        steps.push_back(step);
        start = end + 1;
    }
    return steps;
}

// --timeout: 0 (none) or a plain number of seconds within the bounds; the
// text is read here, as CLI11 would take "nan", "inf" and "0x10".
double parseTimeout(const std::string& text) {
    double seconds = 0;
    if (!readPlainNumber(text, seconds) ||
        (seconds != 0 && !(seconds >= MinTimeoutSeconds && seconds <= MaxTimeoutSeconds))) {
        char bounds[96];
        std::snprintf(bounds, sizeof bounds, "from %g to %.0f seconds (%.1f days), or 0 for none", MinTimeoutSeconds,
                      MaxTimeoutSeconds, MaxTimeoutSeconds / 86400);
        throw CLI::ValidationError("--timeout: '" + text + "' is not a time limit; give " + bounds);
    }
    return seconds;
}

// Everything the command line says, as parsed (the options write here).
struct CommandLine {
    Options o;
    std::string listFile, collectDir, taskDir, todoFile;
    int chunk = -1, chunkSize = 0;
    std::string timeout;                      // read by parseTimeout when given
    CLI::Option* timeoutOption = nullptr;
    CLI::Option* listOption = nullptr;        // given, even as '': read
    std::map<std::string, std::vector<std::string>> prepValues;
    std::map<std::string, bool> prepFlags;
    std::string steps;
    std::vector<std::string> extraPrep;
};

void addBatchOptions(CLI::App& app, CommandLine& c) {
    Options& o = c.o;
    app.add_option("structures", o.structures, "structure files (what ovira-prep reads: CIF, mmCIF, PDB, XYZ, CML)")
        ->type_name("STRUCTURE");
    c.listOption = app.add_option("--list", c.listFile,
                   "a regular file of structure paths, one a line (blanks around a path are dropped; empty lines "
                   "and lines starting with # are skipped)")
        ->type_name("FILE");
    app.add_option("-o,--out", o.outDir,
                   "the batch folder: created, resumed when it holds a batch (batch.json); an empty folder is used, "
                   "another folder only with --force")
        ->type_name("OUT_DIR");
    app.add_flag("--force", o.force,
                 "use an OUT_DIR that holds other files but no batch.json (never a file, nor a folder holding a "
                 "structure)");
    app.add_option("-j,--jobs", o.jobs, "worker processes (default: one per core)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    char timeoutHelp[200];
    std::snprintf(timeoutHelp, sizeof timeoutHelp,
                  "seconds per structure for prep, run and report together, from %g to %.0f; past it the structure "
                  "is killed and recorded as failed (default %g; 0: none)",
                  MinTimeoutSeconds, MaxTimeoutSeconds, DefaultTimeoutSeconds);
    c.timeoutOption = app.add_option("--timeout", c.timeout, timeoutHelp)->type_name("SECONDS");
    app.add_option("--memory", o.memoryMb,
                   "address space limit of each program, in MB (default " + std::to_string(DefaultMemoryMb) +
                       "; 0: none)")
        ->check(CLI::Range(0L, MaxMemoryMb))
        ->type_name("MB");
    app.add_option("--prep", o.prepProgram, "the ovira-prep to run (default: beside ovira-batch, or on PATH)")
        ->type_name("PATH");
    app.add_option("--report", o.reportProgram, "the ovira-report to run (default: beside ovira-batch, or on PATH)")
        ->type_name("PATH");
    app.add_flag("--pores", o.pores,
                 "measure each structure's pores with ovira-pores instead of its cavity (a periodic cell; takes "
                 "--radii, --radius and --probe, the probe radius or a preset name): the table's pore columns");
    app.add_option("--pores-program", o.poresProgram,
                   "the ovira-pores to run with --pores (default: beside ovira-batch, or on PATH)")
        ->type_name("PATH");
}

void addPrepOptions(CLI::App& app, CommandLine& c) {
    auto* group = app.add_option_group("Preparation", "passed to ovira-prep for every structure");
    for (const PrepOption& p : prepOptions) {
        if (p.takes == Takes::Flag) {
            group->add_flag(p.name, c.prepFlags[p.name], p.help);
        } else {
            CLI::Option* option = group->add_option(p.name, c.prepValues[p.name], p.help)->type_name(p.value);
            if (p.takes == Takes::Many) option->allow_extra_args(false);
            else option->expected(1);
        }
    }
    group->add_option("--steps", c.steps,
                      "run every structure at each of these steps (ovira-prep --step S --min-step S), a row for each")
        ->type_name("S1,S2,...")
        ->excludes("--step")
        ->excludes("--min-step");
    group->add_option("--prep-arg", c.extraPrep, "any other ovira-prep argument, passed as it is (repeatable)")
        ->allow_extra_args(false)
        ->type_name("ARG");
}

void addSlurmOptions(CLI::App& app, SlurmOptions& slurm) {
    auto* group = app.add_option_group("Slurm", "submit the batch as a Slurm job array");
    group->add_flag("--slurm", slurm.enabled, "write a job array script and submit it with sbatch");
    group->add_option("--array-size", slurm.arraySize, "structures per array task (default 10)")
        ->check(CLI::PositiveNumber)
        ->type_name("K");
    group->add_option("--partition", slurm.partition, "#SBATCH --partition")->type_name("P");
    group->add_option("--account", slurm.account, "#SBATCH --account")->type_name("A");
    group->add_option("--time", slurm.time, "#SBATCH --time per task (default: K × timeout + 5 minutes)")
        ->type_name("T");
    group->add_option("--mem", slurm.mem, "#SBATCH --mem per task (default: --memory + 256M)")->type_name("M");
    group->add_option("--sbatch", slurm.extraLines, "another #SBATCH line, e.g. --sbatch=--qos=long (repeatable)")
        ->allow_extra_args(false)
        ->type_name("LINE");
    group->add_flag("--dry-run", slurm.dryRun, "write the script and print its path, do not submit");
    group->add_flag("--wait", slurm.wait, "wait for the job array to end, then collect");
}

void addCollectAndTaskOptions(CLI::App& app, CommandLine& c) {
    app.add_option("--collect", c.collectDir, "gather OUT_DIR/results.csv and results.jsonl from the run folders")
        ->type_name("OUT_DIR");
    auto* group = app.add_option_group("Array task", "what the job array script runs (not for people)");
    group->add_option("--task", c.taskDir, "the batch folder of the task");
    group->add_option("--todo", c.todoFile, "its list of structure indices");
    group->add_option("--chunk", c.chunk, "the array task id");
    group->add_option("--chunk-size", c.chunkSize, "structures per task");
}

// After parsing: the prep arguments in their order, the steps and the limits
// read, and the combinations of options checked (CLI::ValidationError).
void finishOptions(CommandLine& c) {
    Options& o = c.o;
    for (const PrepOption& p : prepOptions) {
        if (p.takes == Takes::Flag && c.prepFlags[p.name]) o.prepArgs.push_back(p.name);
        for (const std::string& v : c.prepValues[p.name]) o.prepArgs.insert(o.prepArgs.end(), {p.name, v});
    }
    o.prepArgs.insert(o.prepArgs.end(), c.extraPrep.begin(), c.extraPrep.end());
    o.steps = parseSteps(c.steps);
    if (o.pores) {
        // ovira-pores takes the radii and the probe as ovira-prep does; the
        // rest of the preparation belongs to a cavity run.
        for (const PrepOption& p : prepOptions) {
            const std::string name = p.name;
            if (name == "--radii" || name == "--radius" || name == "--probe") continue;
            if ((p.takes == Takes::Flag && c.prepFlags[p.name]) || !c.prepValues[p.name].empty())
                throw CLI::ValidationError(name + " prepares a cavity run; --pores takes only --radii, --radius "
                                                  "and --probe");
        }
        if (!o.steps.empty() || !c.extraPrep.empty())
            throw CLI::ValidationError("--steps and --prep-arg go with a cavity run, not with --pores");
    } else if (!o.poresProgram.empty()) {
        throw CLI::ValidationError("--pores-program goes with --pores");
    }
    if (c.timeoutOption->count() > 0) o.timeoutSeconds = parseTimeout(c.timeout);
    const bool submitting = !o.structures.empty() || c.listOption->count() > 0;
    if (!c.taskDir.empty()) {
        if (c.todoFile.empty() || c.chunk < 0 || c.chunkSize < 1)
            throw CLI::ValidationError("--task needs --todo, --chunk and --chunk-size");
    } else if (!c.collectDir.empty()) {
        if (submitting || !o.outDir.empty())
            throw CLI::ValidationError("--collect OUT_DIR takes no structures and no -o");
    } else {
        if (!submitting) throw CLI::ValidationError("give the structure files (or --list FILE)");
        if (o.outDir.empty()) throw CLI::ValidationError("give the batch folder: -o OUT_DIR");
        const SlurmOptions& s = o.slurm;
        bool slurmOnly = s.dryRun || s.wait || !s.partition.empty() || !s.account.empty() || !s.time.empty() ||
                         !s.mem.empty() || !s.extraLines.empty();
        if (slurmOnly && !s.enabled)
            throw CLI::ValidationError("--dry-run, --wait, --partition, --account, --time, --mem and --sbatch "
                                       "go with --slurm");
    }
    std::vector<std::pair<std::string, std::string>> sbatchValues = {{"--partition", o.slurm.partition},
                                                                     {"--account", o.slurm.account},
                                                                     {"--time", o.slurm.time},
                                                                     {"--mem", o.slurm.mem}};
    for (const std::string& line : o.slurm.extraLines) sbatchValues.emplace_back("--sbatch", line);
    for (const auto& [option, value] : sbatchValues) try {
            checkSbatchValue(option, value);
        } catch (const companion::Failure& f) {
            throw CLI::ValidationError(f.what());
        }
}

// The command the options name: an array task, --collect, or a batch.
int runCommand(CommandLine& c) {
    try {
        if (!c.taskDir.empty()) return runTask(c.taskDir, c.todoFile, c.chunk, c.chunkSize);
        if (!c.collectDir.empty()) return collect(c.collectDir);
        if (c.listOption->count() > 0) {
            std::vector<std::string> listed = readList(c.listFile);
            c.o.structures.insert(c.o.structures.end(), listed.begin(), listed.end());
        }
        return runBatch(c.o);
    } catch (const companion::Failure& f) {
        companion::printError(f);
        return companion::ExitFailure;
    } catch (const std::exception& e) {  // a fault of ovira-batch itself: say so, never abort
        companion::printError(std::string("internal error: ") + e.what() + " (please report it)");
        return companion::ExitFailure;
    }
}

}  // namespace

int batchMain(int argc, char** argv) {
    companion::setProgramName("ovira-batch");
    // A launcher may pass SIGCHLD ignored, and then no program's exit
    // status could be learnt.
    std::signal(SIGCHLD, SIG_DFL);
    CLI::App app{
        "ovira-batch: screen many structures into one table. Each structure is prepared, run and reported\n"
        "by ovira-prep and ovira-report in its own folder OUT_DIR/runs/<file name>-<hash of its path>;\n"
        "the table is OUT_DIR/results.csv and results.jsonl. A second call with the same OUT_DIR skips\n"
        "the structures that finished (and have not changed since) and reruns the others.\n\n"
        "  ovira-batch STRUCTURES... [prep options] -o OUT_DIR [-j N]\n"
        "  ovira-batch STRUCTURES... [prep options] -o OUT_DIR --slurm [--partition P] [--array-size K]\n"
        "  ovira-batch STRUCTURES... --pores [--probe R|NAME] [--radii T] [--radius EL=R] -o OUT_DIR\n"
        "  ovira-batch --collect OUT_DIR\n\n"
        "Exit status: 0 every structure ok; 1 a structure failed or has not finished, or the batch could\n"
        "not run; 2 wrong options; 3 every run finished but a volume is not a cavity.",
        "ovira-batch"};
    app.set_version_flag("--version", std::string("ovira-batch ") + companion::version());
    CommandLine c;
    addBatchOptions(app, c);
    addPrepOptions(app, c);
    addSlurmOptions(app, c.o.slurm);
    addCollectAndTaskOptions(app, c);
    const int status = companion::parseCommandLine(app, argc, argv, [&] { finishOptions(c); });
    if (status >= 0) return status;
    return runCommand(c);
}

}  // namespace batch
