#include "batch/cli.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <CLI/CLI.hpp>  // options and --help

#include "batch/batch.h"
#include "batch/slurm.h"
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

std::vector<std::string> readList(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw companion::Failure("cannot read the list of structures", file);
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') paths.push_back(line);
    }
    return paths;
}

// "0.2,0.1,0.05" -> its numbers as written, each a positive number and
// once; the text is kept, as it names the step's folder.
std::vector<std::string> parseSteps(const std::string& text) {
    std::vector<std::string> steps;
    if (text.empty()) return steps;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find(',', start), text.size());
        std::string step = text.substr(start, end - start);
        char* stop = nullptr;
        double value = std::strtod(step.c_str(), &stop);
        if (step.empty() || *stop != '\0' || !(value > 0) || step.find_first_not_of("0123456789.eE+-") != std::string::npos)
            throw CLI::ValidationError("--steps: '" + step + "' is not a positive number; give steps as 0.2,0.1,0.05");
        if (std::find(steps.begin(), steps.end(), step) != steps.end())
            throw CLI::ValidationError("--steps: " + step + " is given twice");
        steps.push_back(step);
        start = end + 1;
    }
    return steps;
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
        "the structures that finished and reruns the others.\n\n"
        "  ovira-batch STRUCTURES... [prep options] -o OUT_DIR [-j N]\n"
        "  ovira-batch STRUCTURES... [prep options] -o OUT_DIR --slurm [--partition P] [--array-size K]\n"
        "  ovira-batch --collect OUT_DIR\n\n"
        "Exit status: 0 every structure ok; 1 a structure failed or has not finished, or the batch could\n"
        "not run; 2 wrong options; 3 every run finished but a volume is not a cavity.",
        "ovira-batch"};
    app.set_version_flag("--version", std::string("ovira-batch ") + companion::version());

    Options o;
    std::string listFile, collectDir, taskDir, todoFile;
    int chunk = -1, chunkSize = 0;
    app.add_option("structures", o.structures, "structure files (what ovira-prep reads: CIF, mmCIF, PDB, XYZ, CML)")
        ->type_name("STRUCTURE");
    app.add_option("--list", listFile, "a file of structure paths, one a line (# starts a comment)")->type_name("FILE");
    app.add_option("-o,--out", o.outDir, "the batch folder (created; resumed if it holds a batch)")->type_name("OUT_DIR");
    app.add_option("-j,--jobs", o.jobs, "worker processes (default: one per core)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    app.add_option("--timeout", o.timeoutSeconds,
                   "seconds per structure for prep, run and report together; past it the structure is "
                   "killed and recorded as failed (default 600; 0: none)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("SECONDS");
    app.add_option("--memory", o.memoryMb,
                   "address space limit of each program, in MB (default 4096; 0: none)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("MB");
    app.add_option("--prep", o.prepProgram, "the ovira-prep to run (default: beside ovira-batch, or on PATH)")
        ->type_name("PATH");
    app.add_option("--report", o.reportProgram, "the ovira-report to run (default: beside ovira-batch, or on PATH)")
        ->type_name("PATH");

    std::map<std::string, std::vector<std::string>> prepValues;
    std::map<std::string, bool> prepFlags;
    auto* prepGroup = app.add_option_group("Preparation", "passed to ovira-prep for every structure");
    for (const PrepOption& p : prepOptions) {
        if (p.takes == Takes::Flag) {
            prepGroup->add_flag(p.name, prepFlags[p.name], p.help);
        } else {
            CLI::Option* option = prepGroup->add_option(p.name, prepValues[p.name], p.help)->type_name(p.value);
            if (p.takes == Takes::Many) option->allow_extra_args(false);
            else option->expected(1);
        }
    }
    std::string steps;
    prepGroup->add_option("--steps", steps,
                          "run every structure at each of these steps (ovira-prep --step S --min-step S), a row for each")
        ->type_name("S1,S2,...")
        ->excludes("--step")
        ->excludes("--min-step");
    std::vector<std::string> extraPrep;
    prepGroup->add_option("--prep-arg", extraPrep, "any other ovira-prep argument, passed as it is (repeatable)")
        ->allow_extra_args(false)
        ->type_name("ARG");

    auto* slurmGroup = app.add_option_group("Slurm", "submit the batch as a Slurm job array");
    slurmGroup->add_flag("--slurm", o.slurm.enabled, "write a job array script and submit it with sbatch");
    slurmGroup->add_option("--array-size", o.slurm.arraySize, "structures per array task (default 10)")
        ->check(CLI::PositiveNumber)
        ->type_name("K");
    slurmGroup->add_option("--partition", o.slurm.partition, "#SBATCH --partition")->type_name("P");
    slurmGroup->add_option("--account", o.slurm.account, "#SBATCH --account")->type_name("A");
    slurmGroup->add_option("--time", o.slurm.time, "#SBATCH --time per task (default: K × timeout + 5 minutes)")
        ->type_name("T");
    slurmGroup->add_option("--mem", o.slurm.mem, "#SBATCH --mem per task (default: --memory + 256M)")->type_name("M");
    slurmGroup->add_option("--sbatch", o.slurm.extraLines, "another #SBATCH line, e.g. --sbatch=--qos=long (repeatable)")
        ->allow_extra_args(false)
        ->type_name("LINE");
    slurmGroup->add_flag("--dry-run", o.slurm.dryRun, "write the script and print its path, do not submit");
    slurmGroup->add_flag("--wait", o.slurm.wait, "wait for the job array to end, then collect");

    app.add_option("--collect", collectDir, "gather OUT_DIR/results.csv and results.jsonl from the run folders")
        ->type_name("OUT_DIR");
    auto* taskGroup = app.add_option_group("Array task", "what the job array script runs (not for people)");
    taskGroup->add_option("--task", taskDir, "the batch folder of the task");
    taskGroup->add_option("--todo", todoFile, "its list of structure indices");
    taskGroup->add_option("--chunk", chunk, "the array task id");
    taskGroup->add_option("--chunk-size", chunkSize, "structures per task");

    try {
        app.parse(argc, argv);
        for (const PrepOption& p : prepOptions) {
            if (p.takes == Takes::Flag && prepFlags[p.name]) o.prepArgs.push_back(p.name);
            for (const std::string& v : prepValues[p.name]) o.prepArgs.insert(o.prepArgs.end(), {p.name, v});
        }
        o.prepArgs.insert(o.prepArgs.end(), extraPrep.begin(), extraPrep.end());
        o.steps = parseSteps(steps);
        const bool submitting = !o.structures.empty() || !listFile.empty();
        if (!taskDir.empty()) {
            if (todoFile.empty() || chunk < 0 || chunkSize < 1)
                throw CLI::ValidationError("--task needs --todo, --chunk and --chunk-size");
        } else if (!collectDir.empty()) {
            if (submitting || !o.outDir.empty())
                throw CLI::ValidationError("--collect OUT_DIR takes no structures and no -o");
        } else {
            if (!submitting) throw CLI::ValidationError("give the structure files (or --list FILE)");
            if (o.outDir.empty()) throw CLI::ValidationError("give the batch folder: -o OUT_DIR");
            bool slurmOnly = o.slurm.dryRun || o.slurm.wait || !o.slurm.partition.empty() ||
                             !o.slurm.account.empty() || !o.slurm.time.empty() || !o.slurm.mem.empty() ||
                             !o.slurm.extraLines.empty();
            if (slurmOnly && !o.slurm.enabled)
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
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        companion::printError(std::string(e.what()) + " (ovira-batch --help lists the options)");
        return companion::ExitUsage;
    }

    try {
        if (!taskDir.empty()) return runTask(taskDir, todoFile, chunk, chunkSize);
        if (!collectDir.empty()) return collect(collectDir);
        if (!listFile.empty()) {
            std::vector<std::string> listed = readList(listFile);
            o.structures.insert(o.structures.end(), listed.begin(), listed.end());
        }
        return runBatch(o);
    } catch (const companion::Failure& f) {
        companion::printError(f);
        return companion::ExitFailure;
    } catch (const std::exception& e) {  // a fault of ovira-batch itself: say so, never abort
        companion::printError(std::string("internal error: ") + e.what() + " (please report it)");
        return companion::ExitFailure;
    }
}

}  // namespace batch
