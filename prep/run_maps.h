// ovira-prep --run --map: the maps of a checked run, from the run it holds
// in memory (no second engine run), written with the report's map writers
// (report/void_map.h): a capped view's map holds its capped region, and the
// windows go into the PQR and the scripts. With --cavities all each
// cavity's folder gets its own, and RUN_DIR two scripts that show them all.
// Never runs the engine; writes only through companion::writeAtomically.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "prep/checked_run.h"
#include "report/counted_points.h"
#include "report/map_scripts.h"
#include "report/report.h"

namespace prep {

// Which views of an attempt show their capped region: the capped ones (the
// viewer, where a pocket shows the exact run's points), or also the pockets
// (the maps: every view with a capped volume).
enum class CappedViews { CappedOnly, WithPockets };

// A copy of `counted` (the points of the attempt's engine run) whose views
// that `which` names, view for view by number, hold only their capped
// region, as plane-local free runs on the same planes (hosts::regionView);
// the others as they were. Its free points × step³ are the capped volume.
// capped[k], when given, says which views do. Throws companion::Failure
// (about `runDir`) when a region does not lie on its view's grid: the run is
// not the one the attempt judged.
report::CountedPoints cappedPoints(const report::CountedPoints& counted, const Attempt& attempt, CappedViews which,
                                   const std::string& runDir, std::vector<bool>* capped = nullptr);

// The attempt's maps written into `dir`: `report` and `counted` are those
// of its engine run (before the cap), `run` the run it ran (its windows'
// frame). Throws companion::Failure; returns the names written.
std::vector<std::string> writeRunMaps(const std::string& dir, const Attempt& attempt, const report::Report& report,
                                      const report::CountedPoints& counted, const std::string& format);

// The scene of every cavity, gathered as each is measured: the structure
// once in the file's frame (the atoms of every cavity's run, an image atom
// that two runs hold taken once), each cavity's last map moved there from
// its run's frame, and the windows.
class AllCavityMaps {
public:
    // Cavity `id`'s run (its folder cavity-<id>/ holds the maps, written by
    // checkedRun); again for an id replaces it.
    void add(int id, const CheckedResult& checked, size_t chosen, const report::Report& report,
             const report::CountedPoints& counted, const std::string& format);
    void drop(int id) { cavities_.erase(id); }
    // ovira-cavities-atoms.pqr, ovira-cavities.pml and ovira-cavities.cxc
    // in `dir` for the cavities `ids` (in that order, the palette's);
    // returns their names.
    std::vector<std::string> write(const std::string& dir, const std::vector<int>& ids) const;

private:
    struct Atom {
        int source = -1;
        long long key[3] = {0, 0, 0};  // the file-frame position to 1e-4, which tells two runs' images apart
        report::CountedAtom atom;      // in the file's frame
        bool lining = false;
    };
    struct Entry {
        report::CavityMap map;
        std::string title;
        std::vector<Atom> atoms;
        std::vector<report::MapWindow> windows;  // the file's frame
    };
    std::map<int, Entry> cavities_;
};

}  // namespace prep
