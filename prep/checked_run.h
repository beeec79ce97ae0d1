// ovira-prep --run: a run that gives the cavity or says that it did not.
// Chooses the step when none is given, adds a clipping sphere that seals
// the guests' region off from the outside when the host has one, runs the
// engine once per step (in memory, its log and drawing written into the
// step's folder, or kept in memory for a caller that writes nothing), asks
// report::reportResult whether every view is a cavity, and retries at half
// the step down to a floor; or runs a list of steps and
// extrapolates their volumes (report::convergence). The rules and numbers
// are in docs/ovira-prep.md ("Checked runs").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/cap.h"
#include "prep/prepare.h"
#include "prep/run_folder.h"
#include "report/convergence.h"
#include "report/report.h"

namespace prep {

// Every point of the sphere's surface lies at least this deep inside the
// host atoms. The proof splits the surface into cells from about
// CLIP_PROOF_START across down to CLIP_PROOF_CELL (a cell not decided then
// counts as not proven); radii are tried CLIP_SCAN_STEP apart.
constexpr double CLIP_MARGIN = 0.1;
constexpr double CLIP_PROOF_START = 1.0;
constexpr double CLIP_PROOF_CELL = 0.001;
constexpr double CLIP_SCAN_STEP = 0.02;   // radii tried across the wall
constexpr double BOX_MARGIN = 0.5;        // the fixed box around a clipping sphere
constexpr double STEP_FRACTION = 30.0;    // the chosen step: at most 1/30 of the empty sphere's diameter
constexpr double COARSEST_STEP_FRACTION = 10.0;  // a given step: at most 1/10 of it, else refused
constexpr double DEFAULT_MIN_STEP = 0.05;   // one retry from 0.1, two from 0.2

enum class ClipMode { Auto, None };

struct RunChoices {
    ClipMode clip = ClipMode::Auto;
    bool stepGiven = false;           // --step S: run at S (still retried)
    std::vector<double> steps;        // --steps a,b,c: one run each, no retries
    double minStep = DEFAULT_MIN_STEP;
    // --cap: how windows are closed where the atoms do not close the guests'
    // region. Not given: windows for a periodic structure, the large probe
    // (hosts::DEFAULT_LARGE_PROBE) for a molecule.
    bool capGiven = false;
    hosts::CapSettings cap;
    // --map FORMAT (cube, ccp4, dx): checkedRun writes the last attempt's
    // maps into its folder (prep/run_maps.h); empty none. Not with a list
    // of steps; the runs in memory write none.
    std::string mapFormat;
    // --html: checkedRun writes the last attempt's section viewer into its
    // folder (prep/checked_viewer.h); the runs in memory write none.
    bool viewer = false;
};

// The cap "--cap TEXT" names: probe:R (0 < R <= 50), windows or none.
// Throws std::invalid_argument saying what to write instead.
hosts::CapSettings capOf(const std::string& text);

struct SeparatingSphere {
    gemmi::Position center;
    double radius = 0;
    double margin = 0;      // every point of its surface lies at least this deep inside a host atom (proven)
    int points = 0;         // surface points whose depth the proof took
};

// The empty sphere at the guests' centre: its diameter to the host atoms'
// surfaces (0 when the centre lies inside a host atom).
double emptyDiameterAtCentre(const PreparedRun& run);

// The innermost sphere around the guests' centre, holding every guest
// centre, whose whole surface lies inside host atoms (role "host"; used
// atoms shrink in ovira and do not count) at least CLIP_MARGIN deep. The
// depth of a point is max over atoms of (radius − distance); it changes by
// at most the distance moved, which the proof uses. None for an open host.
std::optional<SeparatingSphere> separatingSphere(const PreparedRun& run);

// The step for a cavity of empty diameter D: the largest of 0.2, 0.1, 0.05,
// 0.02, 0.01 not above D / STEP_FRACTION (0.2 above, 0.01 below).
double chooseStep(double emptyDiameter);

// An atom that lines the result: 0-based ovira atom index, its share of
// the surface (-1 not measured).
struct LiningShare {
    int atom = 0;
    double area = -1;
};

struct ViewOutcome {
    int view = 0;
    report::Status status = report::Status::NotCounted;
    double volume = 0;
    std::optional<double> exactVolume;  // for a cavity only
    std::string reason;
    // The quantities of a cavity (docs/quantities.md), and of a pocket's dent; none for the others.
    std::optional<double> accessibleVolume, occupiableVolume;
    std::optional<double> surfaceArea;  // the contact surface, for a cavity (capped: over its region) or a measured pocket's dent
    std::optional<double> cappedVolume;  // capped or a pocket: the capped region's (or the pocket's) volume
    std::optional<double> capSurfaceArea;  // capped: the free area of its closing windows' cap discs
    std::vector<LiningShare> regionAreas;  // capped or a measured pocket: each atom's share of its region's surface
    std::vector<int> windows;            // capped: the windows (Attempt::windows) that close it
    std::vector<hosts::RegionRun> cappedRegion;  // capped, or a measured pocket: its region's points on the view's grid
};

struct Attempt {
    double step = 0;
    std::string folder;            // inside RUN_DIR: "." or "step-<S>"
    std::optional<double> volume;  // the log's volume
    std::optional<double> surfaceArea;  // the mean of the cavity views' contact surfaces (capped: over their regions)
    std::optional<double> capSurfaceArea;  // capped: the mean of the capped views' cap surfaces
    // The lining atoms: the exact run's (ovira.log's), or where a cap or a
    // pocket's dent bounds the region, the atoms with a share of the
    // regions' contact surface (the mean over those views), by index.
    std::vector<LiningShare> lining;
    bool liningFromRegion = false;
    std::vector<ViewOutcome> views;
    report::Status status = report::Status::NotCounted;  // as report::Report::status(), capped where a cap closed it
    double probe = 0;
    std::string cap = "none";            // how the windows were closed: none, probe:R, windows
    // The result's quantities: those of the view the log reports, for a cavity.
    std::optional<double> accessibleVolume, occupiableVolume;
    std::vector<hosts::Window> windows;  // with a cap: the guests' region's windows, then the crevices (hosts::listedCount)
    double includedSphere = 0;           // with a cap: the largest sphere of the guests' basin, across
    // The volume the result stands for: each view's capped volume where it was capped.
    std::optional<double> resultVolume() const;
    bool cavity() const { return report::isCavity(status); }
    size_t listedWindows() const { return hosts::listedCount(windows); }  // the leading ones of `windows`
};

struct CheckedResult {
    PreparedRun run;                       // as written at the last step
    std::string stepHow;                   // given, chosen, steps
    double emptyDiameter = 0;
    std::string clipHow;                   // given, auto, none
    std::optional<SeparatingSphere> sphere;  // the one found by --clip auto
    std::string boxHow;                    // given, auto, around the clipping sphere
    hosts::CapSettings cap;                // as taken (the default resolved)
    std::string capHow;                    // how a capped volume is measured
    std::vector<Attempt> attempts;
    std::optional<report::Convergence> convergence;  // with --steps: of the accessible volume
    std::optional<report::Convergence> occupiableConvergence;  // ... and of the occupiable volume
    std::optional<report::Convergence> surfaceConvergence;  // ... and of the surface area
    bool cavity = false;                   // the result is a cavity (with --steps: some step is)
    std::vector<std::string> mapFiles;     // with RunChoices::mapFormat: the files written beside the last run
    std::string viewerFile;                // with RunChoices::viewer: the page written, as RUN_DIR/.../ovira.html
};

// Told as the work goes on: once the step, sphere and box are chosen
// (attempts still empty), then after every run.
struct RunListener {
    std::function<void(const CheckedResult&)> chosen;
    std::function<void(const Attempt&)> tried;
};

// The last attempt's engine run as checkedRun held it, for a caller that
// would read the folder back: `report` is what report::reportRun gives of
// that attempt's folder (named outDir/<folder>, completed by
// report::completeReport), `counted` its counted points with the engine's
// atoms.
struct HeldRun {
    report::Report report;
    report::CountedPoints counted;
};

// Prepares, writes and runs into outDir (staged: published as a whole, also
// when no step gave a cavity; nothing is left on a failure). `held`, when
// given, receives the last attempt's run (no second engine run). Throws
// companion::Failure when the input or the engine fails.
CheckedResult checkedRun(const Options& options, const RunChoices& choices, const std::string& outDir,
                         const RunListener& listener = {}, HeldRun* held = nullptr);

// The same checked run on a structure already read, writing nothing: each
// step runs once in memory (runInMemory), and `last` receives the last
// step's files, record and report, its prep.json with the record that
// checkedRun writes (the folder names the record holds are those of the
// folder checkedRun makes). `threads` as RunOptions takes them. Throws
// companion::Failure, naming options.structure.
CheckedResult checkedRunInMemory(const Options& options, SourceStructure source, const RunChoices& choices,
                                 int threads, StepRun& last, const RunListener& listener = {});

// What the record in prep.json says (docs/prep-json.md, "run").
std::string stepFolderName(double step);

}  // namespace prep
