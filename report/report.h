// A finished run folder read back as a report: every view's volume (summed
// from the drawing's plane records as the engine summed them), its status
// (is it a cavity?), the exact section areas, the lining and covering atoms.
// Reads ovira.log and ovira.ps of the folder, prep.json when it is there,
// and re-runs the engine on a scratch copy of the inputs for the counted
// points (report/counted_points.h); never writes into the folder.
#pragma once

#include <string>
#include <vector>

#include "report/counted_points.h"
#include "report/run_files.h"

namespace report {

// What a view's volume is, decided by the rules of docs/ovira-report.md.
enum class Status {
    Enclosed,     // the guests' free region is closed inside the range: a cavity
    Escaped,      // the range grew beyond the atoms around the guests: the outside was counted
    NotReached,   // no host circle was traced: the count is the first range box
    OpenHost,     // fixed box: the guests' region reaches the faces of the box
    FixedBox,     // fixed box: closed around the guests, but other free space of the box is counted too
    NotCounted,   // area sampling off or the view did not finish: no volume
};
const char* statusName(Status status);  // "enclosed", "escaped", "not reached", ...
bool isCavity(Status status);           // only Enclosed
std::string format3(double value);      // "%.3f", as the log and the drawing print volumes
const char* axisLetter(int axis);       // "x", "y", "z" for model axis 0, 1, 2

struct PlaneReport {
    double w = 0;
    double countedArea = 0;   // free grid points × step², from the engine's count
    double exactArea = 0;     // the same region from the circle geometry
    std::string volumeText;   // the drawing's "Volume/Plane" number
};

struct ViewReport {
    int view = 0;                         // 1 along x, 2 along y, 3 along z
    int axisU = 0, axisV = 1, axisW = 2;  // model axes
    double initialRange[6] = {0, 0, 0, 0, 0, 0};  // x, y, z bounds of the first box
    double finalBox[6] = {0, 0, 0, 0, 0, 0};      // u min, u max, v min, v max, w min, w max
    std::vector<RangeEvent> events;
    std::vector<PlaneReport> planes;      // the counted planes, by w
    double volume = 0;                    // the planes' records added as the engine adds them
    bool volumeExact = false;             // ... and they determine the engine's double exactly
    double exactVolume = 0;               // exact areas × step (see docs/ovira-report.md)
    double guestRegionVolume = 0;         // free points connected to the guests × step³
    double otherVolume = 0;               // counted free points not connected to them
    double beyondRangeVolume = 0;         // the guests' region beyond the range's faces (when it reaches them)
    bool touchesFaces = false;            // the guests' region reaches a face of the final range
    std::vector<double> cutPlanes;        // planes counted in a smaller box than their region needs
    bool outlined = false;                // some host circle was outlined in a counted plane
    bool clipped = false;                 // a clipping sphere: its largest circle in the view
    double clipU = 0, clipV = 0, clipR = 0;
    Status status = Status::NotCounted;
    std::string reason;                   // one line: why this status
};

struct AtomReport {
    int number = 0;                       // ovira's atom number (1-based)
    std::string name;
    double xyz[3] = {0, 0, 0};
    double radius = 0;
    double guestDistance = -1;            // centre to the nearest guest's centre; -1 without guests
    // From prep.json when present:
    std::string label, element, residue;
};

struct Report {
    std::string runDir;
    std::string title;
    double step = 0;
    bool fixedRange = false;
    bool guestCircles = false;
    std::string mode;                     // "automatic" or "fixed"
    bool failed = false;                  // the run ended in a fatal error
    std::string error;                    // its message
    bool hasLogVolume = false;
    double logVolume = 0;                 // the log's volume (the last view's)
    std::string logVolumeText;
    double logRange[6] = {0, 0, 0, 0, 0, 0}; // the log's "$ Range": x, y, z bounds reached (last view)
    int atomCount = 0;                    // atoms in the log's echo
    std::vector<ViewReport> views;
    std::vector<AtomReport> outlined, covering, used, guests;
    std::vector<LogBond> bonds;
    std::vector<std::string> warnings;
    bool hasPrepJson = false;
    Drawing drawing;                      // the drawing's records, for the pictures
    double spread = 0;                    // (largest − smallest) / smallest view volume
    bool allCavities() const;
};

// Reads RUN_DIR. Throws companion::Failure for a folder that holds no
// finished run (no log, a log or drawing cut short, inputs missing); a run
// that ended in a fatal error is a Report with failed set. *counted, when
// given, receives the engine's counted points the report was built from
// (with their circles, unless the run failed).
Report reportRun(const std::string& runDir, CountedPoints* counted = nullptr);

// A view's volume from its drawing records: each plane's "Volume/Plane"
// number turned back into its count of cells and added up cell by cell, the
// planes added in order, as the engine adds them. *exact: every record
// determined its count (a cell of at least 0.001, the records' last digit).
double volumeFromRecords(const DrawingView& view, double step, bool* exact);

// The exact-area volume of a view (how and why: report.cpp, docs/ovira-report.md).
double integrateExactAreas(const CountedView& view, const std::vector<CountedAtom>& atoms, bool guestCircles,
                           const std::vector<PlaneReport>& planes);

}  // namespace report
