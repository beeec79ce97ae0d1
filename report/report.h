// A run read back as a report: every view's volume, its status (is it a
// cavity?), the exact section areas, the lining and covering atoms. The
// numbers come from one run of the exact engine in memory (ovira/run.h):
// reportRun runs it on a finished folder's inputs and compares what it
// writes with the folder's ovira.log and ovira.ps (reportTexts does the same
// on the files' texts); reportResult takes a run that the caller made. None
// writes into the folder.
#pragma once

#include <string>
#include <vector>

#include "ovira/run.h"
#include "report/counted_points.h"
#include "report/run_files.h"
#include "report/view_status.h"

namespace report {

std::string format3(double value);      // "%.3f", as the log and the drawing print volumes
const char* axisLetter(int axis);       // "x", "y", "z" for model axis 0, 1, 2

struct PlaneReport {
    double w = 0;
    double countedArea = 0;   // free grid points × step², from the engine's count
    double exactArea = 0;     // the same region from the circle geometry
    std::string volumeText;   // the plane's "Volume/Plane" number as the drawing prints it
};

struct ViewReport {
    int view = 0;                         // 1 along x, 2 along y, 3 along z
    int axisU = 0, axisV = 1, axisW = 2;  // model axes
    double initialRange[6] = {0, 0, 0, 0, 0, 0};  // x, y, z bounds of the first box
    double finalBox[6] = {0, 0, 0, 0, 0, 0};      // u min, u max, v min, v max, w min, w max
    std::vector<RangeEvent> events;
    std::vector<PlaneReport> planes;      // the counted planes, by w
    double volume = 0;                    // the engine's own sum of the planes
    bool volumeExact = false;             // the volume is the engine's double (always, from the run)
    bool hasExactVolume = false;          // the exact areas were computed (exactArea, exactVolume)
    double exactVolume = 0;               // exact areas × step (see docs/ovira-report.md)
    bool regionComplete = false;          // the two volumes below hold (the fill went through the region)
    double guestRegionVolume = 0;         // free points connected to the guests × step³
    double otherVolume = 0;               // counted free points not connected to them
    double beyondRangeVolume = 0;         // the guests' region beyond the range's faces (when it reaches them)
    bool touchesFaces = false;            // the guests' region reaches a face of the final range
    std::vector<double> cutPlanes;        // planes counted in a smaller box than their region needs
    bool outlined = false;                // some host circle was outlined in a counted plane
    // The surface of the guests' region (report/surface.h), when measured
    // (the views that get exact areas, and whose region was found):
    bool hasSurface = false;
    double surfaceArea = 0;               // the contact surface: on host atoms (their run radii)
    double clipSurfaceArea = 0;           // on the clipping sphere
    double guestSurfaceArea = 0;          // on guest spheres (guest circles on)
    double moleculeContactArea = 0;       // the contact surface on the atoms' radii without the probe
    bool hasCapSurface = false;           // capped (from the checked run's record): the caps' part
    double capSurfaceArea = 0;            // the free area of the closing windows' cap discs
    struct AtomArea {
        int number;                       // ovira's atom number (1-based)
        double area, radius;              // its share; its run radius
    };
    std::vector<AtomArea> atomAreas;      // every atom with a share, by number
    bool clipped = false;                 // a clipping sphere: its largest circle in the view
    double clipU = 0, clipV = 0, clipR = 0;
    Status status = Status::NotCounted;
    std::string reason;                   // one line: why this status
    // The quantities of a cavity (docs/quantities.md), for a cavity only:
    // the accessible volume is the engine's volume; the occupiable one is
    // measured on the view's grid (report/occupiable.h) and may be missing.
    bool hasQuantities = false;
    double accessibleVolume = 0;
    bool hasOccupiableVolume = false;
    double occupiableVolume = 0;
    // The windows whose caps close this view (indices into Report::windows),
    // when the folder's checked run capped it (report/run_record.h).
    std::vector<int> windows;
};

// A window that a cap closed, as the checked run's record in prep.json gives it.
struct WindowReport {
    double diameter = 0;                  // of the largest sphere that passes through it
    double centre[3] = {0, 0, 0};         // that sphere's centre, in the input file's frame
    std::vector<std::string> rimAtoms;    // the input file's labels of its rim atoms
    double normal[3] = {0, 0, 1};         // the cap's unit normal, in the input file's frame
    double capRadius = 0;                 // the cap: the disc of this radius about the centre, across the normal
    // The same disc in the run's computing frame (the drawing's), when the
    // report could relate the two frames (report/run_record.h).
    bool inRunFrame = false;
    double runCentre[3] = {0, 0, 0}, runNormal[3] = {0, 0, 1};
};

struct AtomReport {
    int number = 0;                       // ovira's atom number (1-based)
    std::string name;
    double xyz[3] = {0, 0, 0};
    double radius = 0;
    double guestDistance = -1;            // centre to the nearest guest's centre; -1 without guests
    double area = -1;                     // its share of the surface (the mean over the views that measured it); -1 none
    // From prep.json when present:
    std::string label, element, residue;
};

struct Report {
    std::string runDir;
    std::string title;                    // the control file's title, as read (no escapes)
    double step = 0;
    bool fixedRange = false;
    bool guestCircles = false;
    std::string mode;                     // "automatic" or "fixed"
    bool failed = false;                  // the run ended in a fatal error
    std::string error;                    // its message
    bool hasLogVolume = false;
    double logVolume = 0;                 // the volume the log reports (the last view's; -1 without sampling)
    std::string logVolumeText;
    double logRange[6] = {0, 0, 0, 0, 0, 0}; // the log's "$ Range": x, y, z bounds reached (last view)
    int atomCount = 0;                    // atoms of the structure
    std::vector<ViewReport> views;
    std::vector<AtomReport> outlined, covering, used, guests;
    std::vector<LogBond> bonds;
    std::vector<std::string> warnings;
    bool hasPrepJson = false;
    // ovira-prep's range markers (prep.json guests.range_markers): ovira
    // numbers of dummy guests of radius 0 that only widen the first range
    // box. They are no guests to measure from: guestDistance leaves them out.
    std::vector<int> rangeMarkers;
    // The mean of the views' surfaces, over those that measured it (-1 none).
    double surfaceArea() const;
    // reportRun: the folder's ovira.log and ovira.ps against the bytes the run writes.
    bool outputsCompared = false;
    bool logMatches = false, drawingMatches = false;
    Drawing drawing;                      // the drawing's records, for the pictures (reportRun only)
    double spread = 0;                    // (largest − smallest) / smallest view volume
    double probe = 0;                     // the probe radius the atoms' radii hold (prep.json; 0 without)
    std::string cap = "none";             // how the cavity's windows were closed ("windows", "probe:5", "none")
    std::vector<WindowReport> windows;    // the windows of the cap, largest first (report/run_record.h)
    bool capFromRecord = false;           // the views' cap verdicts were taken from prep.json's run record
    std::string capHow;                   // how the capped volume was measured, one line (or empty)
    bool allCavities() const;
    // The result's status: the first view's that is not a cavity's, else
    // capped when some view is, else clipped when some view is, else
    // enclosed (not counted without views).
    Status status() const;
    // The view whose volume the log reports (the last the run did), or null.
    const ViewReport* resultView() const;
};

// Which views get the exact areas of their planes (report/exact_volume.h),
// the slowest part of a report.
enum class ExactAreas { EveryView, CavitiesOnly };

// Reads RUN_DIR's ovira.cnt and ovira.dat and runs them once in memory;
// the report is that run's. Throws companion::Failure for a folder that
// holds no finished run (no log, a log or drawing cut short, inputs
// missing); a folder whose outputs differ from the run's is reported with a
// warning (logMatches, drawingMatches); a run that ended in a fatal error is
// a Report with failed set. *counted, when given, receives the counted
// points the report was built from.
Report reportRun(const std::string& runDir, CountedPoints* counted = nullptr);

// A finished run's files as texts: what reportRun reads from RUN_DIR.
struct RunTexts {
    std::string control, structure, log, drawing, prepJson;
    bool hasDrawing = false, hasPrepJson = false;
};

// reportRun on files the caller holds in memory: the same report, the same
// checks of the log and the drawing (messages name them as files of
// RUN_DIR); reads and writes nothing.
Report reportTexts(const std::string& runDir, RunTexts files, CountedPoints* counted = nullptr);

// What reportRun gives of RUN_DIR, from the report the caller made of its
// own run there (reportResult, `counted` its counted points), whose
// ovira.log and ovira.ps are the files that run wrote: the views left
// without exact areas (ExactAreas::CavitiesOnly) get theirs, `drawing`
// (the run's ovira.ps) gives the drawing's records and `prepJson` (RUN_DIR's
// prep.json, empty for none) the atoms' labels, range markers and probe;
// the outputs count as compared and matching. Runs and reads nothing.
void completeReport(Report& report, const CountedPoints& counted, const std::string& drawing, const std::string& prepJson);

// One run for a report: the engine on the two inputs with `options` (where
// the log and the drawing go, threads), and its counted points.
struct ReportedRun {
    ovira::Result result;
    CountedPoints counted;
};
ReportedRun runForReport(const ovira::Input& control, const ovira::Input& structure, ovira::RunOptions options);

// The report of a run the caller made, whose files are in RUN_DIR (reads
// nothing). The second form takes a result that kept its planes with their
// detail (and moves that detail out of it: takeCountedPoints).
// `probe`: the probe radius that the run's radii hold, for the occupiable volume.
Report reportResult(const std::string& runDir, const ovira::Result& result, const CountedPoints& counted,
                    ExactAreas exact = ExactAreas::EveryView, double probe = 0.0);
Report reportResult(const std::string& runDir, ovira::Result& result);

// The radii of the run hold a probe of this radius (Report::probe): each
// view's contact surface on the atoms' own radii follows (an atom's share
// on its sphere of run radius R scaled by ((R − probe) / R)²).
void setProbe(Report& report, double probe);

}  // namespace report
