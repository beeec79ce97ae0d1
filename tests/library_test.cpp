// The library call: its result record agrees with the files it writes, the
// same at every thread count; its outputs go to memory, a file or nowhere;
// two calls at once give each its own bytes; a fatal input returns.
#include <gtest/gtest.h>

#include <cstdio>   // sscanf
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"  // repeatedSum: the sum of a plane's cells
#include "ovira/run.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::ScratchDir;

namespace {

// The files are read into strings here, so these runs depend on neither the current directory nor
// the library's own file reading.
ovira::Input example(const char* name, const char* file) {
    return ovira::Input::ofText(readFile(std::string(OVIRA_SOURCE_DIR) + "/examples/" + name + "/" + file));
}

// The log and drawing options are left alone, so both come back as strings in the result. With
// detail on, each plane also carries the circles, arcs and free runs that the record tests walk
// through.
ovira::Result runExample(const char* name, int threads, bool detail = true) {
    ovira::RunOptions options;
    options.threads = threads;
    options.planeDetail = detail;
    return ovira::run(example(name, "ovira.cnt"), example(name, "ovira.dat"), options);
}

// The 0-based indices of the log's first list of void atoms: each line ends
// in the index (%4d) and four fields of ten.
std::vector<int> loggedLiningAtoms(const std::string& log) {
    std::vector<int> atoms;
    size_t at = log.find("$ OviraAtom\n");
    if (at == std::string::npos) return atoms;
    // Steps over the heading, which is 12 characters long with its newline, to the first atom
    // line. The list then runs up to a line holding only "#".
    at += 12;
    while (at < log.size() && log.compare(at, 2, "#\n") != 0) {
        // The index is found by counting back from the newline: 4 characters for itself and 4 * 10
        // for the fields make 44. Whatever the line holds before that does not matter.
        size_t end = log.find('\n', at);
        // Stays -1 if nothing converts. As -1 is no valid 0-based index, a misread line shows up
        // as a mismatch in the comparison instead of being dropped.
        int index = -1;
        std::sscanf(log.substr(end - 44, 4).c_str(), "%d", &index);
        atoms.push_back(index);
        at = end + 1;
    }
    return atoms;
}

TEST(LibraryRecord, AgreesWithTheLogAndAddsUpAsTheEngineAdds) {
    for (const char* name : {"fullerene", "crown"}) {
        SCOPED_TRACE(name);
        ovira::Result r = runExample(name, 1);
        ASSERT_EQ(0, r.status) << r.error;
        // A selector of 0 in the control file asks for all three views, any other value for one.
        // Both examples begin with view 3.
        ASSERT_EQ(r.inputs.viewSelector == 0 ? 3u : 1u, r.views.size());
        EXPECT_EQ(3, r.views[0].selector);
        for (const ovira::View& view : r.views) {
            SCOPED_TRACE(view.selector);
            ASSERT_FALSE(view.planes.empty());
            // The sum restarts at zero for each view, because every view measures the whole volume
            // by itself and the views are not added together.
            double sum = 0.0;
            const double cell = view.step * view.step * view.step;
            for (const ovira::Plane& plane : view.planes) {
                // Compared before this plane is added, as volumeBefore is the total of the planes
                // below it in the list. The comparison is exact, with no tolerance: adding the
                // same doubles in the same order must give the same bits, so a record filled in
                // another order could fail here.
                EXPECT_EQ(sum, plane.volumeBefore);
                sum = sum + plane.area;
                long long free = 0;
                for (const ovira::FreeRun& run : plane.freeRuns) {
                    EXPECT_GE(run.line, 0);
                    EXPECT_LT(run.line, plane.lines);
                    // A run is a first point and a count, so its end is exclusive. With 10 points
                    // in a line, a run from 7 of count 3 ends at 10 and just fits.
                    EXPECT_LE(run.firstPoint + run.count, plane.points);
                    free += run.count;
                }
                // Despite its name, area holds a volume: the number of free grid points times the
                // step cubed. With a step of 0.2 a cell is 0.008, and 1000 free points come to
                // about 8. The engine's own summing function is used because a plain product may
                // round differently in the last bits, which the exact comparison would reject.
                EXPECT_EQ(repeatedSum(cell, free), plane.area);
                for (const ovira::OutlineArc& arc : plane.arcs)
                    EXPECT_EQ(1, r.atoms[static_cast<size_t>(arc.atom)].state);
            }
            EXPECT_EQ(sum, view.volume);
        }
        // The run's volume is that of the last view, neither a sum nor a mean over the views.
        EXPECT_EQ(r.views.back().volume, r.volume);
        char volumeLine[64];
        // The log shows three decimals only, so the record's value is formatted the same way and
        // searched for as text.
        std::snprintf(volumeLine, sizeof volumeLine, "Volume =  %10.3f\n", r.volume);
        EXPECT_NE(std::string::npos, r.log.find(volumeLine));
        // Vectors compare element by element, so the order of the atoms must match the log's as
        // well as their indices.
        EXPECT_EQ(loggedLiningAtoms(r.log), r.liningAtoms);
        EXPECT_FALSE(r.liningAtoms.empty());
    }
}

// Without the arcs the record keeps the same circles and free runs.
TEST(LibraryRecord, LeavesTheArcsOutWhenAsked) {
    ovira::Result with = runExample("fullerene", 4);
    ovira::RunOptions options;
    options.threads = 4;
    options.planeDetail = true;
    // Arcs are switched off on their own while planeDetail stays on. This is what lets the circles
    // and free runs survive in the second record.
    options.planeArcs = false;
    ovira::Result without = ovira::run(example("fullerene", "ovira.cnt"), example("fullerene", "ovira.dat"), options);
    EXPECT_TRUE(with.drawing == without.drawing);
    ASSERT_EQ(with.views.size(), without.views.size());
    size_t arcs = 0;
    for (size_t v = 0; v < with.views.size(); ++v) {
        ASSERT_EQ(with.views[v].planes.size(), without.views[v].planes.size());
        for (size_t p = 0; p < with.views[v].planes.size(); ++p) {
            const ovira::Plane &a = with.views[v].planes[p], &b = without.views[v].planes[p];
            arcs += a.arcs.size();
            EXPECT_TRUE(b.arcs.empty());
            EXPECT_EQ(a.circles.size(), b.circles.size());
            EXPECT_EQ(a.freeRuns.size(), b.freeRuns.size());
        }
    }
    // Guards against an empty success: had the first run recorded no arcs either, finding none in
    // the second would prove nothing.
    EXPECT_GT(arcs, 100u);
}

// Planes computed by workers and views computed side by side hand the same
// detail to the record as the sweep one plane after another.
TEST(LibraryRecord, IsTheSameAtEveryThreadCount) {
    ovira::Result one = runExample("fullerene", 1);
    // The example has three views, so these counts give fewer threads than views, as many, and far
    // more.
    for (int threads : {2, 3, 16}) {
        SCOPED_TRACE(threads);
        ovira::Result many = runExample("fullerene", threads);
        EXPECT_TRUE(one.log == many.log);
        EXPECT_TRUE(one.drawing == many.drawing);
        ASSERT_EQ(one.views.size(), many.views.size());
        for (size_t v = 0; v < one.views.size(); ++v) {
            ASSERT_EQ(one.views[v].planes.size(), many.views[v].planes.size());
            for (size_t p = 0; p < one.views[v].planes.size(); ++p) {
                const ovira::Plane &a = one.views[v].planes[p], &b = many.views[v].planes[p];
                EXPECT_EQ(a.w, b.w);
                EXPECT_EQ(a.area, b.area);
                EXPECT_EQ(a.volumeBefore, b.volumeBefore);
                // Bounds and clip values are compared with == as well, since a worker has to
                // repeat the single-threaded arithmetic exactly, not just come close.
                EXPECT_TRUE(a.uMin == b.uMin && a.uMax == b.uMax && a.vMin == b.vMin && a.vMax == b.vMax);
                EXPECT_TRUE(a.clipU == b.clipU && a.clipV == b.clipV && a.clipR2 == b.clipR2) << a.w;
                EXPECT_TRUE(a.lines == b.lines && a.points == b.points);
                // Arcs and circles are compared by number only. Their shapes are covered
                // indirectly by the equal drawings above, while the free runs below are compared
                // field by field.
                EXPECT_EQ(a.arcs.size(), b.arcs.size());
                EXPECT_EQ(a.circles.size(), b.circles.size());
                ASSERT_EQ(a.freeRuns.size(), b.freeRuns.size());
                for (size_t k = 0; k < a.freeRuns.size(); ++k) {
                    EXPECT_EQ(a.freeRuns[k].line, b.freeRuns[k].line);
                    EXPECT_EQ(a.freeRuns[k].firstPoint, b.freeRuns[k].firstPoint);
                    EXPECT_EQ(a.freeRuns[k].count, b.freeRuns[k].count);
                }
            }
        }
    }
}

// The log's account of each view's range, rebuilt from the record: its
// "# Initial Range" lines and its RECALCULATION lines, each after the
// ZSEC= line of the plane whose trace moved the face. The faces are named
// as for a view along z; YMIN and YMAX show the face before the move.
std::string rangeLinesOf(const ovira::Result& r) {
    std::string text;
    char line[160];
    static const char* const FACES[6] = {"XMIN", "XMAX", "YMIN", "YMAX", "ZMIN", "ZMAX"};
    for (const ovira::View& view : r.views) {
        double xyz[6];
        const int axes[3] = {view.axisU, view.axisV, view.axisW};
        for (int k = 0; k < 3; ++k) {
            // The box is stored as low and high pairs in the view's own order u, v, w, and the log
            // prints x, y, z. For a view with axes 1, 2, 0, the u pair goes to slots 2 and 3, the
            // v pair to 4 and 5, and the w pair to 0 and 1.
            xyz[2 * axes[k]] = view.initialBox[2 * k];
            xyz[2 * axes[k] + 1] = view.initialBox[2 * k + 1];
        }
        std::snprintf(line, sizeof line, "# %10.6f%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f\n", xyz[0], xyz[1], xyz[2],
                      xyz[3], xyz[4], xyz[5], view.step);
        text += line;
        for (const ovira::RangeMove& move : view.rangeMoves) {
            // The face number picks the name directly, without going through the axes as the box
            // does. The layout must match what rangeLinesOfLog joins together: "ZSEC=" and eight
            // characters, a space, then the log's own line.
            std::snprintf(line, sizeof line, "ZSEC=%8.2f RECALCULATION %s =%6.2f\n", move.w, FACES[move.face],
                          move.face == 2 || move.face == 3 ? move.from : move.to);
            text += line;
        }
    }
    return text;
}

// The same lines as the log has them.
std::string rangeLinesOfLog(const std::string& log) {
    std::string text, lastPlane;
    size_t at = 0;
    // The step uses end, not a fresh search, so a branch that consumes a further line only has to
    // move end forward. Text after the last newline is ignored.
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        if (line == "# Initial Range") {
            size_t next = log.find('\n', end + 1);
            // The length next - end takes in the closing newline, so the range line is copied
            // whole.
            text += log.substr(end + 1, next - end);
            end = next;
        } else if (line.compare(0, 5, "ZSEC=") == 0) {
            // Keeps "ZSEC=" and its eight-character number, 13 in all, and drops the rest. It is
            // remembered until the next plane, so several moves after one plane each get the same
            // prefix.
            lastPlane = line.substr(0, 13);
        } else if (line.compare(0, 14, "RECALCULATION ") == 0) {
            text += lastPlane + " " + line + "\n";
        }
    }
    return text;
}

TEST(LibraryRecord, HoldsEveryViewsRangeAsTheLogTellsIt) {
    int moved = 0;
    for (const auto& entry : fs::directory_iterator(std::string(OVIRA_SOURCE_DIR) + "/tests/reference")) {
        const fs::path run = entry.path();
        // Both inputs are needed for a run, so entries lacking either are passed over.
        if (!fs::exists(run / "ovira.cnt") || !fs::exists(run / "ovira.dat")) continue;
        SCOPED_TRACE(run.filename().string());
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            ovira::RunOptions options;
            options.threads = threads;
            options.drawing = ovira::Output::nowhere();
            ovira::Result r = ovira::run(ovira::Input::ofText(readFile((run / "ovira.cnt").string())),
                                         ovira::Input::ofText(readFile((run / "ovira.dat").string())), options);
            if (r.status != 0) continue;  // a fatal run's last view has no record
            EXPECT_EQ(rangeLinesOfLog(r.log), rangeLinesOf(r));
            for (const ovira::View& view : r.views) moved += static_cast<int>(view.rangeMoves.size());
        }
    }
    // Shows that the comparison met real moves and not only initial ranges. The total counts a
    // move once for each of the two thread counts.
    EXPECT_GT(moved, 100);
}

TEST(LibraryOutputs, FileMemoryAndNowhereAgree) {
    ovira::Result memory = runExample("fullerene", 2, false);
    ScratchDir dir;
    ovira::RunOptions options;
    options.threads = 2;
    options.log = ovira::Output::file(dir.file("run.log"));
    options.drawing = ovira::Output::file(dir.file("run.ps"));
    ovira::Result filed = ovira::run(example("fullerene", "ovira.cnt"), example("fullerene", "ovira.dat"), options);
    EXPECT_EQ(0, filed.status);
    // Output sent to a file is not kept in memory too: the strings in the result stay empty.
    EXPECT_TRUE(filed.log.empty() && filed.drawing.empty());
    EXPECT_TRUE(dir.read("run.log") == memory.log);
    EXPECT_TRUE(dir.read("run.ps") == memory.drawing);

    options.log = options.drawing = ovira::Output::nowhere();
    // The run is made inside an empty directory, so that a file written under a relative name
    // despite nowhere() would be noticed by the last check.
    ScratchDir here;
    ovira::Result dropped;
    testing_support::inDirectory(here.path(), [&] {
        dropped = ovira::run(example("fullerene", "ovira.cnt"), example("fullerene", "ovira.dat"), options);
    });
    EXPECT_EQ(0, dropped.status);
    // Dropping both outputs must not skip the computation itself.
    EXPECT_EQ(memory.volume, dropped.volume);
    EXPECT_TRUE(dropped.log.empty() && dropped.drawing.empty());
    EXPECT_TRUE(fs::is_empty(here.path()));
}

// Each call on a thread of its own, two inputs at once, over and over: every
// call gives the bytes of that input alone.
TEST(LibraryCalls, TwoAtOnceGiveEachItsOwnBytes) {
    // Both references are made one after the other on a single thread, before any calls overlap.
    const ovira::Result fullerene = runExample("fullerene", 1, false);
    const ovira::Result crown = runExample("crown", 1, false);
    for (int round = 0; round < 4; ++round) {
        ovira::Result a, b;
        // Each thread writes only its own result, and both are joined before either is read, so
        // the test itself shares nothing between the calls. Repeated rounds give the two runs more
        // chances to interleave differently.
        std::thread first([&] { a = runExample("fullerene", 2, false); });
        std::thread second([&] { b = runExample("crown", 3, false); });
        first.join();
        second.join();
        EXPECT_TRUE(a.log == fullerene.log && a.drawing == fullerene.drawing);
        EXPECT_TRUE(b.log == crown.log && b.drawing == crown.drawing);
    }
}

TEST(LibraryCalls, AnObserverSeesThePlanesOfTheRecordInOrder) {
    struct Seen {
        std::vector<double> w;
        std::vector<int> views;
    } seen;
    // The callbacks capture nothing and reach the vectors through context, which comes back as an
    // untyped pointer. Both seen and observer must outlive the call to run.
    ovira::Observer observer;
    observer.context = &seen;
    observer.plane = [](void* context, const ovira::View&, const ovira::Plane& plane) {
        static_cast<Seen*>(context)->w.push_back(plane.w);
    };
    observer.viewDone = [](void* context, const ovira::View& view) {
        static_cast<Seen*>(context)->views.push_back(view.selector);
    };
    ovira::RunOptions options;
    // Several threads compute, yet the callbacks append without a lock. The test thus relies on
    // them being called one at a time, and the comparisons below require the record's order, not
    // the order in which planes happen to finish.
    options.threads = 4;
    options.observer = &observer;
    ovira::Result r = ovira::run(example("fullerene", "ovira.cnt"), example("fullerene", "ovira.dat"), options);
    ASSERT_EQ(0, r.status);
    std::vector<double> w;
    for (const ovira::View& view : r.views)
        for (const ovira::Plane& plane : view.planes) w.push_back(plane.w);
    EXPECT_EQ(w, seen.w);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), seen.views);
}

// A fatal input returns its message and leaves the caller running; what was
// read is in the record.
TEST(LibraryCalls, AFatalInputReturnsItsMessage) {
    ovira::Result missing = ovira::run(ovira::Input::ofFile("/nonexistent/ovira.cnt"), example("crown", "ovira.dat"));
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("Can't Open Control File!", missing.error);
    // The log has its section headings even when nothing could be read, whereas the drawing was
    // never begun.
    EXPECT_NE(std::string::npos, missing.log.find("$ Range\n"));
    EXPECT_TRUE(missing.drawing.empty());

    std::string control = readFile(std::string(OVIRA_SOURCE_DIR) + "/examples/fullerene/ovira.cnt");
    // The control file names atoms that a structure of a single line does not have, so reading
    // succeeds and the check of atom numbers fails afterwards. That is why read is true and the
    // one atom is in the record.
    ovira::Result far = ovira::run(ovira::Input::ofText(control),
                                   ovira::Input::ofText("Xe       1     20.0       0.0       0.0\n"));
    EXPECT_EQ(1, far.status);
    EXPECT_EQ("Atom Number Out Of Range !!", far.error);
    EXPECT_TRUE(far.inputs.read);
    EXPECT_EQ(1u, far.atoms.size());

    // A fatal error in the sweep: the views before it ended, the one it stopped in did not.
    const std::string overflow = std::string(OVIRA_SOURCE_DIR) + "/tests/reference/bad_range_overflow_xmax_three_views/";
    for (int threads : {1, 4}) {
        ovira::RunOptions options;
        options.threads = threads;
        ovira::Result stopped = ovira::run(ovira::Input::ofFile(overflow + "ovira.cnt"), ovira::Input::ofFile(overflow + "ovira.dat"), options);
        EXPECT_EQ(1, stopped.status);
        ASSERT_FALSE(stopped.views.empty());
        // Written as v + 1 < size to leave out the last view, which is checked separately. With
        // four threads, views computed ahead of the failing one must not appear after it.
        for (size_t v = 0; v + 1 < stopped.views.size(); ++v) EXPECT_TRUE(stopped.views[v].ended) << threads;
        EXPECT_FALSE(stopped.views.back().ended) << threads;
    }

    // Which reader stopped: the control file's on a count beyond its capacity, else the structure's.
    ovira::Result counts = ovira::readInputs(
        ovira::Input::ofText(std::string("title\n") + "      3      0      1      0      0      0      0      0    201\n"),
        example("fullerene", "ovira.dat"));
    EXPECT_EQ("Too Many Guest Atoms !!", counts.error);
    // The guest count is the ninth field, seven characters wide, and 201 is one too many. The
    // control reader stops there, so its flag stays false.
    EXPECT_FALSE(counts.inputs.controlRead);
    std::string many;
    // The table takes 2999 atoms, so these lines overflow it whichever numbers the control file
    // lists.
    for (int i = 0; i < 3001; ++i) many += "C1       1   9.00000   9.00000   9.00000\n";
    ovira::Result atoms = ovira::readInputs(example("fullerene", "ovira.cnt"), ovira::Input::ofText(many));
    EXPECT_EQ("Too Many Atoms !!", atoms.error);
    // The control file is read first and was complete, so only the flag for the whole input stays
    // false. A caller can tell from the two flags which file to blame.
    EXPECT_TRUE(atoms.inputs.controlRead);
    EXPECT_FALSE(atoms.inputs.read);

    ovira::Result read = ovira::readInputs(example("fullerene", "ovira.cnt"), example("fullerene", "ovira.dat"));
    EXPECT_EQ(0, read.status);
    EXPECT_TRUE(read.inputs.read);
    EXPECT_EQ(61u, read.atoms.size());
    ASSERT_EQ(1u, read.inputs.guests.size());
    // Guests are stored as 0-based indices into atoms, and the atom itself carries a matching
    // flag. The two must agree.
    EXPECT_TRUE(read.atoms[static_cast<size_t>(read.inputs.guests[0])].guest);
}

}  // namespace
