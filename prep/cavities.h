// ovira-prep --cavities all --run: every cavity of a structure, each measured
// by its own checked run with a dummy guest at its centre. The candidates
// are the largest empty spheres (the maxima of the distance to the atoms'
// surfaces, prepare.h), largest first; a candidate whose centre lies in
// the guests' region of a cavity already measured (on that run's own grid)
// is the same cavity and is not run again. Writes RUN_DIR/cavities.json and
// one checked run per cavity in RUN_DIR/cavity-N/ (docs/ovira-prep.md);
// findCavitiesInMemory makes the same search on checked runs in memory and
// writes nothing (the Python package's ovira.cavities).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "prep/checked_run.h"
#include "prep/prepare.h"

namespace prep {

constexpr int CAVITY_CANDIDATES = GUEST_LIMIT;  // empty spheres looked at, at most
constexpr double DEFAULT_MIN_CAVITY = 1.0;      // the size floor: largest sphere diameter, Å

struct CavityChoices {
    int pick = 0;            // --cavity N: only the N-th cavity (1-based, largest first); 0 all
    std::optional<std::array<double, 3>> at;  // --cavity-at X,Y,Z: only the cavity holding the point
    double minDiameter = DEFAULT_MIN_CAVITY;  // --min-cavity D
    bool viewers = false;    // --html: each cavity's ovira.html and RUN_DIR/ovira-cavities.html (findCavities only)
};

struct CavityLiningAtom {
    int number = 0;          // ovira's atom number in the cavity's run
    std::string name, label, element;
    double area = -1;        // its share of the surface; -1 not measured
    int fileIndex = 0;       // its source atom's place in the structure as read (1-based); 0 none
};

// A window of a cavity's run (prep.json's run.result.windows): the
// largest sphere that passes, its rim atoms' labels, and its cap.
struct CavityWindow {
    double diameter = 0;
    gemmi::Position centre;             // the source frame
    std::vector<std::string> rim;       // the rim atoms' labels, nearest first
    std::array<double, 3> normal{0, 0, 1};
    double capRadius = 0, capArea = 0;
    bool toOutside = false;
};

struct Cavity {
    int id = 0;                          // 1, 2, ... largest first; its folder is cavity-<id>
    std::string kind;                    // enclosed, capped, pocket (a molecule's open region or dent), channel (a periodic one's)
    gemmi::Position centre;              // the source frame
    double diameter = 0;                 // the largest empty sphere at the centre
    report::Status status = report::Status::NotCounted;  // the checked run's last attempt
    std::optional<double> accessibleVolume;  // the run's volume, when enclosed
    std::optional<double> occupiableVolume;  // the probe balls' union over it, when enclosed
    std::optional<double> surfaceArea;       // the contact surface, when enclosed (capped: over the capped region)
    std::optional<double> capSurfaceArea;    // capped: the free area of its closing windows' cap discs
    std::optional<double> pocketVolume;      // a pocket: its dent's volume under the large probe's surface
    std::vector<CavityLiningAtom> lining;
    std::vector<CavityWindow> windows;   // its run's windows, largest first (a capped run's)
    std::vector<int> merged;             // candidates (by diameter rank, 1-based) found inside this cavity
};

struct CavitiesResult {
    std::vector<Cavity> cavities;
    int candidates = 0;                  // empty spheres above the floor
    double floor = 0;                    // the size floor taken (with a probe: at least its diameter)
    std::vector<std::string> notes;
    std::vector<std::string> mapFiles;   // with a map format: the scripts of every cavity in RUN_DIR (prep/run_maps.h)
};

// Finds, runs and writes (staged: RUN_DIR appears whole or not at all).
// `told` is called after each cavity's run. Throws companion::Failure.
CavitiesResult findCavities(const Options& options, const RunChoices& run, const CavityChoices& choices,
                            const std::string& outDir, const std::function<void(const Cavity&)>& told = {});

// The same search on a structure already read, each cavity's checked run
// made in memory (checkedRunInMemory with `threads`) and reported from its
// texts: nothing is written. The runs' choices must hold no list of steps
// (the last step is the one each cavity keeps). Throws companion::Failure.
CavitiesResult findCavitiesInMemory(const Options& options, SourceStructure source, const RunChoices& run,
                                    const CavityChoices& choices, int threads,
                                    const std::function<void(const Cavity&)>& told = {});

// RUN_DIR/cavities.json of a search, as findCavities writes it.
std::string cavitiesJsonText(const Options& options, const CavitiesResult& result);

}  // namespace prep
