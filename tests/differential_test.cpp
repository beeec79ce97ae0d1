// The program's engine against the literal engine (tests/literal): on seeded
// generated inputs both must write the same bytes and leave the same atom
// states. Whole runs cover slicing, range growth and the views; single
// planes cover sampling and tracing on circle tables built to sit on the
// edges of the rules (grid points exactly on circles, touching circles,
// radius-0 circles, clip circles through grid points, circle 0 far away).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/literal/literal_engine.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "model/model.h"
#include "output/output.h"
#include "tests/support.h"

namespace {

using testing_support::ScratchDir;

// A small fixed generator: the same cases on every machine.
struct Random {
    // The whole generator lives in this one word, so a case depends on each draw made before it.
    // Adding, removing or reordering a draw in a generating function changes all later cases of
    // that seed.
    uint64_t state;
    // The multiply and add wrap modulo 2^64, which is defined for unsigned integers and so gives
    // one sequence everywhere. The shift drops the low bits because, with a power-of-two modulus,
    // they repeat after short periods.
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    // n must be positive, since 0 would divide by zero. The result runs from 0 to n - 1, so
    // callers add 1 where they need numbers counted from 1.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    double unit() { return next() * (1.0 / 4294967296.0); }
    bool chance(double p) { return unit() < p; }
    // Taking the array by reference lets N be deduced, so a table can gain entries without a
    // length being changed elsewhere.
    template <typename T, size_t N>
    T pick(const T (&values)[N]) {
        return values[below(static_cast<int>(N))];
    }
};

// ---- Whole runs ----------------------------------------------------------

struct RunInputs {
    // The control text becomes ovira.cnt and the structure text ovira.dat when the run starts.
    std::string control, structure;
};

// Coordinates on a lattice of quarters (so that spheres touch and planes and
// grid points fall exactly on circles) or anywhere; radii from a table of
// exact binary fractions, 0 included.
RunInputs generateRun(Random& random) {
    const bool lattice = random.chance(0.6);
    // At least 4 atoms and at most 3 guests leave one or more other atoms, which keeps the
    // argument of below() positive where the used atoms are drawn.
    const int atoms = 4 + random.below(lattice ? 28 : 36);
    const int guests = 1 + random.below(3);
    const double steps[] = {0.25, 0.5, 0.2, 0.3, 0.125, 0.4};
    const double radii[] = {0.0, 0.5, 0.75, 1.0, 1.25, 1.5};
    const double step = random.pick(steps);
    const int view = random.below(4);
    const bool fixed = random.chance(0.35);
    const bool sampling = random.chance(0.9);
    const bool guestCircles = random.chance(0.4);
    const bool list = random.chance(0.2);
    const bool structure = random.chance(0.2);
    const double spread = 1.5 + random.below(3);

    char line[256];
    std::string dat;
    for (int a = 0; a < atoms; ++a) {
        double xyz[3];
        for (double& c : xyz) {
            // With spread 1.5 the lattice draw is below(13) - 6, that is -6 to 6, and the
            // coordinate goes from -1.5 to 1.5 in quarters. Quarters also survive the four printed
            // decimals unchanged.
            c = lattice ? 0.25 * (random.below(static_cast<int>(8 * spread) + 1) - 4 * spread)
                        : spread * (2.0 * random.unit() - 1.0);
        }
        if (a < guests) {  // guests near the middle
            // The first draw is overwritten, not skipped, so a guest uses up six numbers of the
            // sequence. The new coordinates are quarters from -1 to 1.
            for (double& c : xyz) c = 0.25 * (random.below(9) - 4);
        }
        const char* elements[] = {"C", "O", "H", "N", "CO", "P"};
        std::snprintf(line, sizeof line, "%s%d", random.pick(elements), a + 1);
        // The name is copied out because the next snprintf writes into `line`; reading its
        // argument from the buffer it is filling would be undefined.
        std::string name = line;
        std::snprintf(line, sizeof line, "%-6s%4d%10.4f%10.4f%10.4f\n", name.c_str(),
                      1 + random.below(6), xyz[0], xyz[1], xyz[2]);
        dat += line;
    }
    if (random.chance(0.3)) {
        // The sphere's centre coordinates are small multiples of an eighth, at most 0.5 from the
        // origin. The ten characters of the word and its blanks take the place of an atom's
        // six-column name and four-column number.
        double centre = 0.25 * (random.below(5) - 2);
        double radius = random.chance(0.5) ? 0.25 * (4 + random.below(8)) : 1.0 + 2.0 * random.unit();
        std::snprintf(line, sizeof line, "SPHERE    %10.4f%10.4f%10.4f%10.4f\n", centre, -centre,
                      0.5 * centre, radius);
        dat += line;
    }

    std::vector<int> used;
    // One to four atom numbers, counted from 1 and lying after the guests: the largest is guests +
    // 1 + (atoms - guests - 1) = atoms. The same atom may be drawn twice.
    if (random.chance(0.5))
        for (int k = random.below(4); k >= 0; --k) used.push_back(guests + 1 + random.below(atoms - guests));
    std::vector<int> bonds;
    // Two consecutive entries make one bond, which is why the control line below gives half the
    // vector's size. Both ends may be the same atom.
    if (structure)
        for (int k = 1 + random.below(4); k > 0; --k) {
            bonds.push_back(1 + random.below(atoms));
            bonds.push_back(1 + random.below(atoms));
        }

    std::string cnt = "differential run\n";
    // The three counts at the end of this line must agree with the lists written further down:
    // used atoms, bond pairs and guests, in that order.
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d\n", view, fixed, sampling,
                  structure, list, guestCircles, static_cast<int>(used.size()),
                  static_cast<int>(bonds.size() / 2), guests);
    cnt += line;
    cnt += "  1.000  0.300      1      2      3      4\n";
    // Writes ten values to a line and ends the last line even when it is short, so twelve values
    // would give lines of ten and two. An empty list writes nothing at all, not even a blank line.
    auto fields = [&](const std::vector<int>& values) {
        for (size_t k = 0; k < values.size(); ++k) {
            std::snprintf(line, sizeof line, "%7d", values[k]);
            cnt += line;
            if ((k + 1) % 10 == 0 || k + 1 == values.size()) cnt += '\n';
        }
    };
    fields(used);
    fields(bonds);
    // Guests are the atoms numbered from 1, the ones that were placed near the middle above.
    std::vector<int> guestList;
    for (int g = 1; g <= guests; ++g) guestList.push_back(g);
    fields(guestList);
    for (int t = 0; t < 10; ++t) {
        std::snprintf(line, sizeof line, "%7.3f", random.pick(radii));
        cnt += line;
    }
    cnt += '\n';
    // On the lattice both limits are quarters, from 1 to 2.75 away from the origin on either side.
    // They print exactly with three decimals, and the same pair serves all three axes.
    double low = -0.25 * (4 + random.below(8)), high = 0.25 * (4 + random.below(8));
    if (!lattice) {
        low = -1.0 - 2.0 * random.unit();
        high = 1.0 + 2.0 * random.unit();
    }
    std::snprintf(line, sizeof line, " %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f\n", low, high,
                  low, high, low, high, step);
    cnt += line;
    return {cnt, dat};
}

// What one run leaves behind, held by value so that it outlives the scratch directory and the
// model.
struct RunOutput {
    int status = -1;
    std::string log, drawing;
    std::vector<int> states;
};

// `threads`: the sweep's thread count (1: one plane after another).
RunOutput runEngine(const RunInputs& inputs, EnginePath path, int threads = 1) {
    // Each run has its own directory, so neither engine can read or append to files of the other.
    // The run is started inside it because the engine's files are named without a path.
    ScratchDir dir;
    dir.write("ovira.cnt", inputs.control);
    dir.write("ovira.dat", inputs.structure);
    auto model = testing_support::newModel();
    model->threadCount = threads;
    int status = -1;
    testing_support::inDirectory(dir.path(), [&] { status = runWithEngine(*model, path); });
    RunOutput out;
    out.status = status;
    out.log = dir.read("ovira.log");
    out.drawing = dir.read("ovira.ps");
    // The states are copied out before the model is destroyed at the end of this function.
    out.states.assign(model->atomState, model->atomState + model->atomCount);
    return out;
}

TEST(Differential, WholeRunsWriteTheSameFilesAsTheLiteralEngine) {
    Random random{20250101};
    for (int run = 0; run < 250; ++run) {
        RunInputs inputs = generateRun(random);
        SCOPED_TRACE("run " + std::to_string(run) + "\n" + inputs.control + inputs.structure);
        // The literal engine runs once and serves as reference for both thread counts, so the
        // number of threads must not change a byte of the output either.
        RunOutput literal = runEngine(inputs, EnginePath::Literal);
        for (int threads : {1, 4}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            RunOutput program = runEngine(inputs, EnginePath::Program, threads);
            ASSERT_EQ(literal.status, program.status);
            ASSERT_EQ(literal.log, program.log);
            ASSERT_EQ(literal.drawing, program.drawing);
            ASSERT_EQ(literal.states, program.states);
        }
    }
}

// ---- Single planes ---------------------------------------------------------

// One plane's circle table, box, clip circle and marks, laid into a model.
struct PlaneCase {
    double step = 0.25;
    double box[4] = {};  // uMin, uMax, vMin, vMax
    // Parallel arrays with one entry per circle: an insertion into one has to be made in all, at
    // the same index. `states` below is indexed by atom instead.
    std::vector<double> u, v, r2, r;
    std::vector<int> onBoundary, atom;
    // The first `hosts` circles are the hosts and the rest are guests; several counts in layPlane
    // depend on this order.
    int hosts = 0;
    bool blockGuests = false;
    double clip[3] = {};  // u, v, r2
    std::vector<int> states;
    int fixedRange = 1, planeIndex = 1, lastPlaneIndex = 5;
};

// Centres on the grid or half-way between grid points; squared radii that
// are sums of squares of grid offsets (so grid points lie exactly on the
// circles), touching pairs, radius-0 circles, and now and then plain reals.
PlaneCase generatePlane(Random& random) {
    PlaneCase c;
    const double steps[] = {0.25, 0.5, 0.125, 0.2, 0.1, 0.3};
    c.step = random.pick(steps);
    const double s = c.step;
    const bool exact = random.chance(0.7);
    auto coordinate = [&](int span) {
        // For a step of 0.25 and a span of 4 this is 0.125 times -8 to 8, so the centre lies
        // between -1 and 1, on a grid point or half-way between two.
        return exact ? 0.5 * s * (random.below(4 * span + 1) - 2 * span)
                     : s * span * (2.0 * random.unit() - 1.0);
    };
    const int span = 4 + random.below(8);
    // The lower limits are zero or below and the upper ones zero or above, so the box contains the
    // origin unless one of the special cases below changes it.
    c.box[0] = exact ? -s * random.below(span) : -s * span * random.unit();
    c.box[1] = exact ? s * random.below(span) : s * span * random.unit();
    c.box[2] = exact ? -s * random.below(span) : -s * span * random.unit();
    c.box[3] = exact ? s * random.below(span) : s * span * random.unit();
    if (random.chance(0.05)) c.box[1] = c.box[0];  // one grid line
    if (random.chance(0.03)) c.box[1] = c.box[0] - s;  // no grid line

    const int count = random.below(random.chance(0.3) ? 40 : 12);
    // At most three circles become guests, and never more than there are: with two circles `hosts`
    // is 0, 1 or 2.
    c.hosts = count - (count > 0 ? random.below(std::min(count, 3) + 1) : 0);
    for (int n = 0; n < count; ++n) {
        // Initialisers in one declaration run from left to right, so the order of the draws is
        // fixed. As arguments of a single call their order would be up to the compiler.
        double cu = coordinate(span), cv = coordinate(span), r2;
        int kind = random.below(10);
        if (kind == 0) {
            r2 = 0.0;  // radius 0
        } else if (kind == 1 && n > 0) {
            // Touching the previous circle from outside, along u.
            double rPrev = c.r[n - 1];
            double rHere = s * (1 + random.below(4));
            // Outside contact means the centres are the sum of the radii apart: a previous circle
            // at u = 0 with radius 0.5 and a new radius of 0.25 put this centre at 0.75. v is
            // taken over unchanged.
            cu = c.u[n - 1] + rPrev + rHere;
            cv = c.v[n - 1];
            r2 = rHere * rHere;
        } else if (kind == 2) {
            r2 = -1e-17;  // rounding below a touching plane
        } else if (exact || kind == 3) {
            int a = random.below(6), b = random.below(6);
            // A grid offset of a by b steps has exactly this squared length. With a = 3, b = 4 and
            // a step of 0.5 it is 6.25, a radius of 2.5; a = b = 0 gives one more radius-0 circle.
            r2 = (a * a + b * b) * s * s;
        } else {
            double radius = s * 4.0 * random.unit();
            r2 = radius * radius;
        }
        c.u.push_back(cu);
        c.v.push_back(cv);
        c.r2.push_back(r2);
        // The root of a negative number would be NaN, so r becomes 0 while r2 keeps its tiny
        // negative value for the engines to deal with.
        c.r.push_back(r2 < 0.0 ? 0.0 : std::sqrt(r2));
        c.onBoundary.push_back(n < c.hosts && random.chance(0.5));
        // A circle may share the atom of the one before it, so that two circles mark the same
        // state. The index is at most n, hence within the `states` filled below.
        c.atom.push_back(random.chance(0.1) && n > 0 ? c.atom[n - 1] : n);
    }
    if (count > 1 && random.chance(0.2)) {  // circle 0 far away, or huge
        c.u[0] = random.chance(0.5) ? 100.0 : c.u[0];
        c.r2[0] = random.chance(0.5) ? c.r2[0] : 64.0 * s * s;
        // r and r2 are stored separately, so r is derived again with the same clamp as above.
        c.r[0] = c.r2[0] < 0.0 ? 0.0 : std::sqrt(c.r2[0]);
    }
    c.blockGuests = random.chance(0.6);
    // Kinds 0 and 3 leave the clip circle at its zero default. Kind 1 makes a at least 1, so its
    // squared radius is positive.
    int clipKind = random.below(4);
    if (clipKind == 1) {
        c.clip[0] = coordinate(span / 2);
        c.clip[1] = coordinate(span / 2);
        int a = 1 + random.below(8), b = random.below(8);
        c.clip[2] = (a * a + b * b) * s * s;
    } else if (clipKind == 2) {
        c.clip[0] = coordinate(span);
        c.clip[1] = coordinate(span);
        c.clip[2] = s * s * span * span * random.unit();
    }
    // Some atoms start with state 1 or 2 rather than 0, so that the engines also meet marks left
    // by earlier planes.
    for (int n = 0; n < count; ++n) c.states.push_back(random.below(5) == 0 ? 1 + random.below(2) : 0);
    c.fixedRange = random.chance(0.5);
    c.lastPlaneIndex = 2 + random.below(6);
    c.planeIndex = random.chance(0.2) ? 0 : random.chance(0.2) ? c.lastPlaneIndex : 1;
    return c;
}

// Both engines' models are filled from the same case here. The models are reused for thousands of
// planes, so a field the engine changes has to be set again in this function; drawBox is not, and
// its extent carries over in both.
void layPlane(Model& m, const PlaneCase& c) {
    const int count = static_cast<int>(c.u.size());
    m.areaSampling = 1;
    m.gridStep = c.step;
    m.uMin = c.box[0];
    m.uMax = c.box[1];
    m.vMin = c.box[2];
    m.vMax = c.box[3];
    m.wMin = 0.0;
    m.wMax = 2.0;
    m.sectionW = 0.5;
    m.circleCount = c.hosts;
    m.extraCount = count - c.hosts;
    m.allCount = count;
    m.guestCircles = c.blockGuests;
    // Guests count as blockers only when asked for. Because they stand after the hosts, a larger
    // count is enough to include them.
    m.blockerCount = c.blockGuests ? count : c.hosts;
    m.atomCount = count;
    for (int n = 0; n < count; ++n) {
        m.circleU[n] = c.u[n];
        m.circleV[n] = c.v[n];
        m.circleR2[n] = c.r2[n];
        m.circleR[n] = c.r[n];
        m.circleAtom[n] = c.atom[n];
        m.circleOnBoundary[n] = c.onBoundary[n];
        m.atomState[n] = c.states[n];
        m.atomColor[n] = n % 6;
        std::snprintf(m.atomName[n], ATOM_NAME_SIZE, "A%d", n % MAX_CIRCLES);
        m.circleName[n] = m.atomName[n];
    }
    m.clipU = c.clip[0];
    m.clipV = c.clip[1];
    m.clipR2 = c.clip[2];
    m.fixedRange = c.fixedRange;
    for (int a = 0; a < 3; ++a) {
        // Inverted limits, so that the first value that widens an axis replaces both.
        m.axisMin[a] = 10000.0;
        m.axisMax[a] = -10000.0;
    }
}

// A model with the angle tables, writing its drawing and log to memory.
struct PlaneModel {
    // `owner` must be declared before `m`, since members are initialised in that order and the
    // reference is bound to the model it holds.
    std::unique_ptr<Model> owner = testing_support::newModel();
    Model& m = *owner;
    char* drawing = nullptr;
    size_t drawingSize = 0;
    char* log = nullptr;
    size_t logSize = 0;
    PlaneModel() {
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double angle = k * ANGLE_PI / 180;
            m.sinTable[k] = std::sin(angle);
            m.cosTable[k] = std::cos(angle);
        }
        m.axisU = 0;
        m.axisV = 1;
        m.axisW = 2;
        m.drawScale = 1.0;
        for (int role = 1; role <= 4; ++role) m.penTable[role - 1] = role;
    }
    void openStreams() {
        m.psFile = open_memstream(&drawing, &drawingSize);
        m.logFile = open_memstream(&log, &logSize);
        // The model is reused, so the remembered pen is cleared; otherwise the first pen record of
        // a plane would depend on the plane before it.
        m.currentPen = -1;
    }
    // Closes the streams; what was written to them.
    std::string closeStreams() {
        // The pointers and sizes given to open_memstream are valid only after a flush or close, so
        // closing comes before the text is read. The buffers then belong to the caller and are
        // freed here.
        std::fclose(m.psFile);
        std::fclose(m.logFile);
        m.psFile = m.logFile = nullptr;
        std::string text = std::string(drawing, drawingSize) + "\n--log--\n" + std::string(log, logSize);
        std::free(drawing);
        std::free(log);
        drawing = log = nullptr;
        return text;
    }
};

std::vector<int> statesOf(const Model& m) { return {m.atomState, m.atomState + m.atomCount}; }

std::string describe(const PlaneCase& c) {
    std::string text = "step " + std::to_string(c.step) + " box";
    char item[160];
    for (double b : c.box) {
        // Seventeen significant digits identify a double exactly, so a failing plane can be
        // rebuilt from the message.
        std::snprintf(item, sizeof item, " %.17g", b);
        text += item;
    }
    std::snprintf(item, sizeof item, "\nclip %.17g %.17g %.17g hosts %d guests block %d\n", c.clip[0],
                  c.clip[1], c.clip[2], c.hosts, c.blockGuests);
    text += item;
    for (size_t n = 0; n < c.u.size(); ++n) {
        std::snprintf(item, sizeof item, "  %zu: %.17g %.17g r2 %.17g boundary %d atom %d\n", n,
                      c.u[n], c.v[n], c.r2[n], c.onBoundary[n], c.atom[n]);
        text += item;
    }
    return text;
}

// The same plane with one more host circle whose centre is not a number: it
// blocks no point (every comparison with it is false), and the program's
// engine then samples the plane point by point, as for a grid line longer
// than its storage.
PlaneCase pointByPoint(PlaneCase c) {
    // The new circle goes in just behind the last host and pushes the guests up by one, which
    // keeps hosts first.
    const size_t at = static_cast<size_t>(c.hosts);
    c.u.insert(c.u.begin() + at, NAN);
    c.v.insert(c.v.begin() + at, 0.0);
    c.r2.insert(c.r2.begin() + at, 1.0);
    c.r.insert(c.r.begin() + at, 1.0);
    c.onBoundary.insert(c.onBoundary.begin() + at, 0);
    // The new atom gets the next free number, so this must be read before `states` grows. With
    // five atoms it is 5, and the existing atom numbers stay valid.
    c.atom.insert(c.atom.begin() + at, static_cast<int>(c.states.size()));
    c.states.push_back(0);
    ++c.hosts;
    return c;
}

void expectSameSampling(PlaneModel& program, PlaneModel& literal, const PlaneCase& c) {
    layPlane(program.m, c);
    layPlane(literal.m, c);
    double expected = literal::sampleArea(literal.m);
    double got = sampleArea(program.m);
    // The bytes are compared, so even a difference in the last bit or in the sign of zero fails.
    ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << expected << " != " << got;
    ASSERT_EQ(statesOf(literal.m), statesOf(program.m));
    // Only as many list entries as there are flagged hosts are compared; those behind them may be
    // left over from an earlier plane. A failed assertion leaves this helper only, and the
    // caller's loop goes on.
    int boundaries = 0;
    for (int i = 0; i < c.hosts; ++i) boundaries += c.onBoundary[i];
    for (int n = 0; n < boundaries; ++n) ASSERT_EQ(literal.m.boundaryList[n], program.m.boundaryList[n]);
}

TEST(Differential, SamplingCountsAndMarksAsTheLiteralEngine) {
    PlaneModel program, literal;
    Random random{77};
    for (int plane = 0; plane < 3000; ++plane) {
        PlaneCase c = generatePlane(random);
        SCOPED_TRACE("plane " + std::to_string(plane) + "\n" + describe(c));
        expectSameSampling(program, literal, c);
    }
}

TEST(Differential, SamplingPointByPointCountsAndMarksAsTheLiteralEngine) {
    PlaneModel program, literal;
    Random random{78};
    for (int plane = 0; plane < 3000; ++plane) {
        PlaneCase c = pointByPoint(generatePlane(random));
        SCOPED_TRACE("plane " + std::to_string(plane) + " point by point\n" + describe(c));
        expectSameSampling(program, literal, c);
    }
}

TEST(Differential, TracingDrawsAndMarksAsTheLiteralEngine) {
    PlaneModel program, literal;
    Random random{4242};
    for (int plane = 0; plane < 3000; ++plane) {
        PlaneCase c = generatePlane(random);
        SCOPED_TRACE("plane " + std::to_string(plane) + "\n" + describe(c));
        layPlane(program.m, c);
        layPlane(literal.m, c);
        program.openStreams();
        literal.openStreams();
        int expected = literal::traceBoundary(literal.m, c.lastPlaneIndex, c.planeIndex);
        int got = traceBoundary(program.m, c.lastPlaneIndex, c.planeIndex);
        // Both engines take the guest step on the literal engine's result, so the two streams stay
        // comparable. A differing result is reported just below.
        if (expected == 1) {
            literal::traceGuestArcs(literal.m);
            traceGuestArcs(program.m);
        }
        ASSERT_EQ(expected, got);
        ASSERT_EQ(literal.closeStreams(), program.closeStreams());
        ASSERT_EQ(statesOf(literal.m), statesOf(program.m));
        for (int i = 0; i < c.hosts; ++i)
            ASSERT_EQ(literal.m.circleOnBoundary[i], program.m.circleOnBoundary[i]) << "circle " << i;
        // The ranges are gathered into arrays so that they can be compared bit by bit, like the
        // axis limits and the drawn extent after them.
        const double boxes[2][6] = {
            {literal.m.uMin, literal.m.uMax, literal.m.vMin, literal.m.vMax, literal.m.wMin, literal.m.wMax},
            {program.m.uMin, program.m.uMax, program.m.vMin, program.m.vMax, program.m.wMin, program.m.wMax}};
        ASSERT_EQ(0, std::memcmp(boxes[0], boxes[1], sizeof boxes[0]));
        ASSERT_EQ(0, std::memcmp(literal.m.axisMin, program.m.axisMin, sizeof program.m.axisMin));
        ASSERT_EQ(0, std::memcmp(literal.m.axisMax, program.m.axisMax, sizeof program.m.axisMax));
        ASSERT_EQ(0, std::memcmp(literal.m.drawBox, program.m.drawBox, sizeof program.m.drawBox));
    }
}

}  // namespace
