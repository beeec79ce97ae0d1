// The drawing writer on a fresh model, with the drawing opened in a scratch
// directory: prolog, records, pen cache, extent, bounding box and trailer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"
#include "output/output.h"
#include "tests/drawing_text.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// The 60 header and prolog lines with the bounding box " 0 0 0 0", a
// `drawScale` of 0.5 and the origin 1.5, -2.25, 10.125.
const char* const PROLOG =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%Creater: PS-META-FILE(Ovira 4.5)\n"
    "%%BoundingBox:      0      0      0      0\n"
    "%%Pages: 1\n"
    "%%EndComment\n"
    "save\n"
    "/color { false } def\n"
    "/color2 { false } def\n"
    "/penwidth {[0.001 0.001 0.005 0.050 0.001]} def\n"
    "/pengray {[0.000 0.000 0.000 0.000 0.700]} def\n"
    "/penred {[0.000 0.000 0.000 1.000 0.700]} def\n"
    "/pengreen {[0.000 0.000 0.000 0.000 0.700]} def\n"
    "/penblue {[0.000 1.000 0.000 0.000 0.700]} def\n"
    "/colorblue {[0 1 0 1 0 1 0 1]} def\n"
    "/colorred {[0 0 1 1 0 0 1 1]} def\n"
    "/colorgreen {[0 0 0 0 1 1 1 1]} def\n"
    "/m { moveto } def\n"
    "/s { stroke } def\n"
    "/l { /liney exch def /linex exch def\n"
    "    m linex liney lineto s} def\n"
    "/a { /arced exch def /arcst exch def\n"
    "/arcr exch def /arcy exch def\n"
    "/arcx exch def arcst cos arcr mul arcx add\n"
    "arcst sin arcr mul arcy add m \n"
    "arcx arcy arcr arcst arced arc s} def\n"
    "/C { /col exch def  color2 {\n"
    "colorred col get\n"
    "colorgreen col get\n"
    "colorblue col get\n"
    "setrgbcolor\n"
    "} if } def\n"
    "/p { dup penwidth exch get setlinewidth\n"
    "     color { /col exch def\n"
    "        penred col get pengreen col get\n"
    "        penblue col get setrgbcolor \n"
    "     } {pengray exch get setgray }\n"
    "     ifelse  } def\n"
    "/rm { rmoveto } def\n"
    "/rl { rlineto } def\n"
    "/tt {pop} def\n"
    "/ar { } def\n"
    "/cm {} def\n"
    "/cl {} def\n"
    "/crm {} def\n"
    "/crl {} def\n"
    "/cp {} def\n"
    "/ct {} def\n"
    "/ca {} def\n"
    "/cc {} def\n"
    "/cC {} def\n"
    "% 50 50 m 500 0 rl 0 500 rl -500 0 rl\n"
    "% closepath clip newpath\n"
    "  300.0000  300.0000 translate\n"
    "   50.0000   50.0000 scale\n"
    "% View Control\n"
    "    0.5000    0.5000 scale\n"
    "    0.0000    0.0000 translate\n"
    "%%EndProlog\n"
    "%# StartData\n"
    "%# ORIGIN=  1.500000 -2.250000 10.125000\n";

// Closing appends these lines whatever was drawn, so the expected file is the text so far plus
// this constant.
const char* const TRAILER =
    "%# EndData\n"
    "%%Trailer\n"
    "restore\n"
    "showpage\n"
    "%%EndTrailer\n"
    "%%EOF\n";

const std::string PLACEHOLDER = "%%BoundingBox:      0      0      0      0\n";
const char* const EMPTY_BOX = "%%BoundingBox:      0      0      1      1\n";

}  // namespace

namespace output_text {

// The prolog above with its bounding-box, scale and origin lines replaced
// (each given whole, without its newline); shared with the run tests.
std::string expectedProlog(const std::string& boxLine, const std::string& scaleLine,
                           const std::string& originLine) {
    // Works on a copy, so the shared constant stays as it is for the other callers.
    std::string text = PROLOG;
    // Replaces from the first match of `start` up to the newline, which stays. The match must
    // exist, since std::string::replace throws on the position find returns for a miss; the new
    // line may have another length.
    auto replaceLine = [&text](const std::string& start, const std::string& line) {
        std::string::size_type at = text.find(start);
        text.replace(at, text.find('\n', at) - at, line);
    };
    replaceLine("%%BoundingBox:", boxLine);
    replaceLine("    0.5000    0.5000 scale", scaleLine);
    replaceLine("%# ORIGIN=", originLine);
    return text;
}

std::string expectedTrailer() { return TRAILER; }

}  // namespace output_text

namespace {

// Entry k belongs to k degrees: entry 90 is the angle pi/2, whose sine is 1. Arcs are given in
// whole degrees, so they can index the tables directly.
void fillAngleTables(Model& m) {
    for (int k = 0; k < ANGLE_STEPS; ++k) {
        double angle = k * ANGLE_PI / 180;
        m.sinTable[k] = std::sin(angle);
        m.cosTable[k] = std::cos(angle);
    }
}

// A fresh model as preparation leaves it (angle tables, scale 1, pens 1..4)
// with the drawing open in its own scratch directory.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override { reopen(1.0); }
    // Closing a drawing sets psFile to null, so a test that closed its own is not closed a second
    // time here.
    void TearDown() override {
        if (m->psFile) std::fclose(m->psFile);
    }

    // Starts over with a new model on the same file name, which gives each table row an untouched
    // pen cache and extent. The scale has to be set before opening because the prolog prints it.
    void reopen(double scale) {
        // On the call from SetUp there is no model yet, hence the test of m before its stream.
        if (m && m->psFile) std::fclose(m->psFile);
        m = newModel();
        fillAngleTables(*m);
        m->drawScale = scale;
        for (int role = 1; role <= 4; ++role) m->penTable[role - 1] = role;
        openDrawing(*m, dir.file("ovira.ps").c_str());
        // Measured on disk without a flush, which relies on opening having flushed the prolog. The
        // records of a test begin at this offset.
        prologSize = dir.read("ovira.ps").size();
    }

    // Records may still sit in the stream's buffer, so they are flushed before the file is read.
    // The drawing must be open; after closing, tests read the file through `dir`.
    std::string file() {
        flushDrawing(*m);
        return dir.read("ovira.ps");
    }
    // Everything written after the prolog.
    std::string records() { return file().substr(prologSize); }

    // Declared before the model, so it is destroyed after it.
    ScratchDir dir;
    std::unique_ptr<Model> m;
    std::string::size_type prologSize = 0;
};

TEST_F(Drawing, OpeningWritesTheWholePrologAndResetsThePen) {
    // The drawing from SetUp is closed by hand because replacing the model would lose its stream.
    // The new model gets the scale and origin that appear in the expected prolog.
    std::fclose(m->psFile);
    m = newModel();
    m->drawScale = 0.5;
    m->origin[0] = 1.5;
    m->origin[1] = -2.25;
    m->origin[2] = 10.125;
    // Any value other than -1 will do here: it shows that opening resets the pen and does not
    // merely find it unset.
    m->currentPen = 3;
    EXPECT_EQ(1, openDrawing(*m, dir.file("ovira.ps").c_str()));
    // The prolog is on disk before anything else is written.
    EXPECT_EQ(PROLOG, dir.read("ovira.ps"));
    EXPECT_EQ(-1, m->currentPen);
    // The position is where closing later writes the box. It follows two lines of 24 and 35
    // characters, newlines included, so it is 59.
    EXPECT_EQ(static_cast<long>(std::string(PROLOG).find("%%BoundingBox")), m->bboxLinePos);
}

TEST_F(Drawing, OpeningAnExistingFileEmptiesIt) {
    std::fclose(m->psFile);
    // The old content is longer than the prolog, so the size can match only if the file was cut
    // and not just overwritten from the start.
    dir.write("ovira.ps", std::string(5000, 'x'));
    m = newModel();
    openDrawing(*m, dir.file("ovira.ps").c_str());
    EXPECT_EQ(prologSize, file().size());
}

TEST(DrawingFatal, AFileThatCannotBeCreatedIsFatal) {
    ScratchDir dir;
    auto m = newModel();
    // The directory `missing` is never created, so the file cannot be either. The failure comes
    // back as a 0 result and a code in the model, and the process goes on.
    std::string path = dir.file("missing/ovira.ps");
    EXPECT_EQ(0, openDrawing(*m, path.c_str()));
    EXPECT_EQ(Fatal::CantOpenOutputFile, m->fatal);
    EXPECT_EQ(0, m->drawingOpen);
}

TEST(DrawingFatal, ClosingWithoutAnOpenDrawingIsFatal) {
    // A fresh model has no stream, and closing must notice this before it writes anything.
    auto m = newModel();
    EXPECT_EQ(0, closeDrawing(*m));
    EXPECT_EQ(Fatal::OutputFileCloseError, m->fatal);
}

TEST_F(Drawing, EveryRecordKindHasItsExactText) {
    struct Row {
        const char* kind;
        std::function<void(Model&)> write;
        const char* text;
    };
    // The order of arguments differs from that of the record: drawArc takes u, v, w, radius, while
    // the record has u, v, radius, angles, and w only after the percent sign. There it is a
    // PostScript comment, as are the names, so depth never reaches the page. Lines treat their two
    // w values the same way.
    const Row rows[] = {
        {"arc", [](Model& d) { drawArc(d, 1.5, -2.25, 0.75, 1.25, 10, 350, "O1    "); },
         "ca     1.500  -2.250   1.250   10  350 a %    0.750    O1    \n"},
        {"arc, short name padded", [](Model& d) { drawArc(d, 0, 0, -3.5, 0.3, 0, 360, "H"); },
         "ca     0.000   0.000   0.300    0  360 a %   -3.500    H     \n"},
        {"arc, long name whole", [](Model& d) { drawArc(d, 0, 0, 0, 1, 0, 90, "CARBON12"); },
         "ca     0.000   0.000   1.000    0   90 a %    0.000    CARBON12\n"},
        {"arc, rounded to three decimals",
         [](Model& d) { drawArc(d, 0.0004, 12.3456, 7.0, 0.12349, 180, 181, "C2    "); },
         "ca     0.000  12.346   0.123  180  181 a %    7.000    C2    \n"},
        {"line",
         [](Model& d) { drawLine(d, -1.0, 2.5, 3.0, 4.125, -0.5, 3.5, "C1    ", "XE1   "); },
         "cl    -1.000   2.500   4.125  -0.500 l %    3.000   3.500 C1     XE1   \n"},
        {"line, short names padded",
         [](Model& d) { drawLine(d, 0, 0, 0, 1, 1, 1, "N", "O"); },
         "cl     0.000   0.000   1.000   1.000 l %    0.000   1.000 N      O     \n"},
        {"colour", [](Model& d) { selectColor(d, 5); }, "cC  5 C\n"},
        {"colour, two digits", [](Model& d) { selectColor(d, 12); }, "cC 12 C\n"},
        {"pen", [](Model& d) { selectPen(d, 3); }, "cp        3 p\n"},
        {"title", [](Model& d) { writeTitle(d, "cage"); },
         "ct (cage                                    ) tt\n"},
        {"shown view", [](Model& d) { defineMesh(d, 2); }, "cc /mesh {2} def\n"},
        {"view group start", [](Model& d) { beginViewGroup(d, 1); },
         "cc save mesh 1 ne { \n"
         "cc -100 -100 m 0 0 rl 0 0 rl 0 0 rl 0 0 rl clip newpath } if\n"},
        {"view group end", [](Model& d) { endViewGroup(d); }, "cc restore\n"},
        {"message", [](Model& d) { writeMessage(d, "Ovira Start"); },
         "%# mess Ovira Start                             \n"},
        {"free comment", [](Model& d) { writeComment(d, "checked by hand"); },
         "%# checked by hand\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Without a new drawing the records of earlier rows would be part of the text, and a
        // remembered pen could suppress one.
        reopen(1.0);
        row.write(*m);
        EXPECT_EQ(row.text, records());
    }
}

TEST_F(Drawing, MessagesArePaddedToFortyColumns) {
    const std::string forty(40, 'm');
    // This text has 45 characters, five more than the padded width, and must be neither cut nor
    // padded.
    const std::string long45 = "Z = -12.500 (  10/ 125) IView=3 and more text";
    struct Row {
        const char* label;
        std::string text;
        std::string record;
    };
    // The first text has 21 characters and gets 19 blanks. In the row that ends in a newline, that
    // newline counts as one of 24 characters, which leaves 16.
    const Row rows[] = {
        {"short", "Volume/Plane =  0.125", "%# mess Volume/Plane =  0.125" + std::string(19, ' ') + "\n"},
        {"exactly forty", forty, "%# mess " + forty + "\n"},
        {"longer, written whole", long45, "%# mess " + long45 + "\n"},
        // The blanks follow the newline and so stand on a line of their own.
        {"ending in a newline", "Ovira Calculation Error\n",
         "%# mess Ovira Calculation Error\n" + std::string(16, ' ') + "\n"},
        {"empty", "", "%# mess " + std::string(40, ' ') + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(1.0);
        writeMessage(*m, row.text.c_str());
        // A message is flushed at once: read the file without flushing.
        EXPECT_EQ(row.record, dir.read("ovira.ps").substr(prologSize));
    }
}

TEST_F(Drawing, TitleSpecialsAreEscapedAndPaddingCountsWrittenCharacters) {
    struct Row {
        const char* label;
        std::string title;
        std::string record;
    };
    const std::string thirtyNineParens(39, ')');
    // In the file each parenthesis takes two characters, a backslash and the parenthesis itself;
    // the doubled backslash here is only C++ notation.
    std::string escapedParens;
    for (int k = 0; k < 39; ++k) escapedParens += "\\)";
    // An unbalanced parenthesis would end the PostScript string early, and the rest of the title
    // would run as operators. Blanks are counted after escaping: a(b)c\d has 7 characters but is
    // written with 10, so 30 follow. The 39 parentheses become 78 characters and get none.
    const Row rows[] = {
        {"plain", "ring of six", "ct (ring of six" + std::string(29, ' ') + ") tt\n"},
        {"specials", "a(b)c\\d", "ct (a\\(b\\)c\\\\d" + std::string(30, ' ') + ") tt\n"},
        {"injection attempt", ") showpage (", "ct (\\) showpage \\(" + std::string(26, ' ') + ") tt\n"},
        {"39 specials, longer than 40 when written", thirtyNineParens,
         "ct (" + escapedParens + ") tt\n"},
        {"empty", "", "ct (" + std::string(40, ' ') + ") tt\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(1.0);
        writeTitle(*m, row.title.c_str());
        EXPECT_EQ(row.record, records());
    }
}

// A "%8.3f" field that fills its eight columns gets one blank in front, so
// that two numbers never fuse into one token; values that fit are unchanged.
TEST_F(Drawing, FullNumberFieldsGetABlankInFront) {
    struct Row {
        const char* label;
        std::function<void(Model&)> write;
        const char* text;
    };
    // The printed text decides, not the value: -99.9994 becomes -99.999, seven characters, and
    // needs nothing, while -99.9996 becomes -100.000, fills all eight and gets the blank. Wider
    // numbers such as 123456.500 are written whole, also with one blank, and the fields after them
    // move right.
    const Row rows[] = {
        {"widest values that fit",
         [](Model& d) { drawArc(d, -99.999, 999.999, -99.9994, 999.9994, 0, 360, "C1"); },
         "ca   -99.999 999.999 999.999    0  360 a %  -99.999    C1    \n"},
        {"rounding fills the field",
         [](Model& d) { drawArc(d, -99.9996, 999.9996, 0.5, 1000.0, 0, 360, "C1"); },
         "ca   -100.000 1000.000 1000.000    0  360 a %    0.500    C1    \n"},
        {"much wider values",
         [](Model& d) { drawArc(d, 123456.5, -2.0, 98765.25, -54321.125, 5, 6, "C1"); },
         "ca   123456.500  -2.000 -54321.125    5    6 a %  98765.250    C1    \n"},
        {"line, every field full",
         [](Model& d) { drawLine(d, -100, 1000, 5000, -123.5, 2000, -4000, "C1", "C2"); },
         "cl   -100.000 1000.000 -123.500 2000.000 l %  5000.000 -4000.000 C1     C2    \n"},
        {"line, mixed",
         [](Model& d) { drawLine(d, 1.0, -100.0, 0.0, 2.0, 3.0, -1.0, "C1", "C2"); },
         "cl     1.000 -100.000   2.000   3.000 l %    0.000  -1.000 C1     C2    \n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(1.0);
        row.write(*m);
        EXPECT_EQ(row.text, records());
    }
}

TEST_F(Drawing, PenCacheHoldsTheRoleNotThePenNumber) {
    struct Row {
        const char* label;
        std::vector<int> penTable;
        std::vector<int> roles;
        const char* text;
    };
    // The role picks entry role - 1 of the table: with {4, 3, 0, 1}, role 2 writes pen 3. In the
    // last row roles 1 and 2 share pen 2, yet going from one to the other writes again; only the
    // repeated role 2 is left out, so four selections give three records.
    const Row rows[] = {
        {"first selection always writes", {1, 2, 3, 4}, {4}, "cp        4 p\n"},
        {"same role twice writes once", {1, 2, 3, 4}, {2, 2}, "cp        2 p\n"},
        {"roles 1, 4, 1 write three records", {1, 2, 3, 4}, {1, 4, 1},
         "cp        1 p\ncp        4 p\ncp        1 p\n"},
        {"record holds the pen number of the role", {4, 3, 0, 1}, {2, 1, 4, 3},
         "cp        3 p\ncp        4 p\ncp        1 p\ncp        0 p\n"},
        {"two roles with one pen number write twice", {2, 2, 3, 4}, {1, 2, 2, 1},
         "cp        2 p\ncp        2 p\ncp        2 p\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(1.0);
        // This has to follow reopen, which fills the table with 1 to 4.
        for (int k = 0; k < 4; ++k) m->penTable[k] = row.penTable[k];
        for (int role : row.roles) selectPen(*m, role);
        EXPECT_EQ(row.text, records());
    }
}

TEST_F(Drawing, PenCacheLastsAcrossViewGroupsAndColourHasNoCache) {
    selectPen(*m, 1);
    selectColor(*m, 3);
    selectColor(*m, 3);
    endViewGroup(*m);
    beginViewGroup(*m, 2);
    // The role is still 1 from before the group, so this call writes nothing and the expected text
    // has no pen record after the group's start. The colour below is written again although it has
    // not changed.
    selectPen(*m, 1);
    selectColor(*m, 3);
    EXPECT_EQ(
        "cp        1 p\n"
        "cC  3 C\n"
        "cC  3 C\n"
        "cc restore\n"
        "cc save mesh 2 ne { \n"
        "cc -100 -100 m 0 0 rl 0 0 rl 0 0 rl 0 0 rl clip newpath } if\n"
        "cC  3 C\n",
        records());
}

// Row k of the reverse matrix, its columns in the order u, v, w of the view.
TEST_F(Drawing, ViewMatrixCommentsTakeColumnsInTheViewsAxisOrder) {
    struct Row {
        int view, axisU, axisV, axisW;
        const char* text;
    };
    const Row rows[] = {
        {1, 1, 2, 0,
         "%# RVMT1 =  1.200000  1.300000  1.100000\n"
         "%# RVMT2 = -2.200000 -2.300000 -2.100000\n"
         "%# RVMT3 = 30.200000 30.300000 30.100000\n"},
        {2, 2, 0, 1,
         "%# RVMT1 =  1.300000  1.100000  1.200000\n"
         "%# RVMT2 = -2.300000 -2.100000 -2.200000\n"
         "%# RVMT3 = 30.300000 30.100000 30.200000\n"},
        {3, 0, 1, 2,
         "%# RVMT1 =  1.100000  1.200000  1.300000\n"
         "%# RVMT2 = -2.100000 -2.200000 -2.300000\n"
         "%# RVMT3 = 30.100000 30.200000 30.300000\n"},
    };
    // Each entry shows its own place: the whole part 1, -2 or 30 gives the row and the tenth gives
    // the column. A swapped row or column therefore changes the text. In view 1 the column order
    // 1, 2, 0 turns the first row into 1.2, 1.3, 1.1.
    const double matrix[3][3] = {{1.1, 1.2, 1.3}, {-2.1, -2.2, -2.3}, {30.1, 30.2, 30.3}};
    for (const Row& row : rows) {
        SCOPED_TRACE("view " + std::to_string(row.view));
        reopen(1.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m->reverseMatrix[r][c] = matrix[r][c];
        // The axes are set by hand because no view has been set up on this model.
        m->axisU = row.axisU;
        m->axisV = row.axisV;
        m->axisW = row.axisW;
        writeReverseMatrix(*m);
        EXPECT_EQ(row.text, records());
    }
}

// The fields stand in the order of drawBox, both minima before both maxima. The brace-initialised
// rows below depend on it.
struct Box {
    double uMin, vMin, uMax, vMax;
};

// The tolerance leaves room for rounding between the table lookup and the cosines computed here.
// It is far below the three printed decimals, so the extent must come from the unrounded values.
void expectBox(const Box& expected, const Model& m) {
    EXPECT_NEAR(expected.uMin, m.drawBox[0], 1e-12);
    EXPECT_NEAR(expected.vMin, m.drawBox[1], 1e-12);
    EXPECT_NEAR(expected.uMax, m.drawBox[2], 1e-12);
    EXPECT_NEAR(expected.vMax, m.drawBox[3], 1e-12);
}

const double PI = 3.14159265358979323846;
// Computed directly from the angle and not read from the model's tables, so that a wrong table
// entry cannot agree with itself.
double cosd(int degrees) { return std::cos(degrees * PI / 180); }
double sind(int degrees) { return std::sin(degrees * PI / 180); }

// Both end points always count; the sides at 180, 90 and 270 degrees count
// only when the arc passes them.
TEST_F(Drawing, ArcWidensTheExtentByItsEndPointsAndTheSidesItPasses) {
    // With these numbers the full circle reaches from 1.5 to 2.5 in u and from -1.5 to -0.5 in v.
    // No two limits are equal, so mixed-up axes or signs show.
    const double u = 2.0, v = -1.0, r = 0.5;
    struct Row {
        const char* label;
        int start, end;
        Box box;
    };
    // Between 10 and 80 degrees the cosine falls and the sine rises, so each end supplies one
    // limit of either axis. From 45 to 135 the ends are equally high and the top, v + r, comes
    // from passing 90. The right side needs no such rule here: these arcs stay within 0 to 360 and
    // can touch it only at an end.
    const Row rows[] = {
        {"full circle", 0, 360, {u - r, v - r, u + r, v + r}},
        {"10 to 80: end points only", 10, 80,
         {u + r * cosd(80), v + r * sind(10), u + r * cosd(10), v + r * sind(80)}},
        {"across 90", 45, 135,
         {u + r * cosd(135), v + r * sind(45), u + r * cosd(45), v + r}},
        {"across 180", 135, 225,
         {u - r, v + r * sind(225), u + r * cosd(135), v + r * sind(135)}},
        {"across 270", 225, 315,
         {u + r * cosd(225), v - r, u + r * cosd(315), v + r * sind(315)}},
        {"90 to 180", 90, 180, {u - r, v, u, v + r}},
        {"180 to 270", 180, 270, {u - r, v - r, u, v}},
        {"270 to 360", 270, 360, {u, v - r, u + r, v}},
        {"0 to 90", 0, 90, {u, v, u + r, v + r}},
        {"a single angle", 200, 200,
         {u + r * cosd(200), v + r * sind(200), u + r * cosd(200), v + r * sind(200)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The extent only grows, so each arc needs a new model for its own box to be seen.
        reopen(1.0);
        drawArc(*m, u, v, 7.0, r, row.start, row.end, "C1");
        expectBox(row.box, *m);
    }
}

TEST_F(Drawing, ArcOfRadiusZeroIsItsCentre) {
    // With no radius all points of the arc fall on the centre, and the extent is a single point
    // with equal minima and maxima, not an inverted box.
    drawArc(*m, -3.0, 4.0, 0.0, 0.0, 0, 360, "C1");
    expectBox({-3.0, 4.0, -3.0, 4.0}, *m);
}

TEST_F(Drawing, LineWidensTheExtentByBothEndsAndNotByW) {
    struct Row {
        const char* label;
        double uA, vA, uB, vB;
        Box box;
    };
    // In the crossed row A has the smaller u but the larger v, so the limits have to be taken for
    // each axis separately and not from one end as a whole.
    const Row rows[] = {
        {"A low left", -3.0, -2.0, 1.0, 4.0, {-3.0, -2.0, 1.0, 4.0}},
        {"B low left", 1.0, 4.0, -3.0, -2.0, {-3.0, -2.0, 1.0, 4.0}},
        {"crossed", -3.0, 4.0, 1.0, -2.0, {-3.0, -2.0, 1.0, 4.0}},
        {"a point", 0.5, 0.5, 0.5, 0.5, {0.5, 0.5, 0.5, 0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(1.0);
        // The w values of 500 and -500 lie far outside all the boxes and would show at once if
        // they were counted.
        drawLine(*m, row.uA, row.vA, 500.0, row.uB, row.vB, -500.0, "C1", "C2");
        expectBox(row.box, *m);
    }
}

TEST_F(Drawing, ExtentAccumulatesAndNeverShrinks) {
    drawArc(*m, 0.0, 0.0, 0.0, 2.0, 0, 360, "C1");
    // This line lies inside the circle and changes nothing. The next one moves only two limits,
    // uMax to 5 and vMin to -7, because its largest v of 1 is below the 2 already reached.
    drawLine(*m, 0.5, 0.5, 0.0, -0.5, -0.5, 0.0, "C1", "C2");
    expectBox({-2.0, -2.0, 2.0, 2.0}, *m);
    drawLine(*m, 5.0, 1.0, 0.0, 1.0, -7.0, 0.0, "C1", "C2");
    expectBox({-2.0, -7.0, 5.0, 2.0}, *m);
    // A view group does not start a new extent: there is one box for the whole file, so it has to
    // cover what all groups draw.
    endViewGroup(*m);
    beginViewGroup(*m, 1);
    drawArc(*m, 0.0, 0.0, 0.0, 0.5, 0, 360, "C1");
    expectBox({-2.0, -7.0, 5.0, 2.0}, *m);
}

TEST_F(Drawing, ClosingWritesTheTrailerAndAOnePointBoxWhenNothingWasDrawn) {
    // The mesh, pen and message records have no coordinates, so the extent stays unset although
    // the file has content.
    defineMesh(*m, 3);
    selectPen(*m, 1);
    writeMessage(*m, "Ovira Start");
    std::string before = file();
    EXPECT_EQ(1, closeDrawing(*m));
    // TearDown relies on this null to know that the stream is already closed.
    EXPECT_EQ(nullptr, m->psFile);
    std::string expected = before + TRAILER;
    // The text read before closing still has the placeholder, so the expected file differs from it
    // in that one line and the added trailer.
    expected.replace(expected.find(PLACEHOLDER), PLACEHOLDER.size(), EMPTY_BOX);
    EXPECT_EQ(expected, dir.read("ovira.ps"));
    EXPECT_EQ(0, m->drawingWriteError);
}

// Page coordinate = 300 + 50 x scale x value, truncated toward zero; the line
// keeps the placeholder's length, so the rest of the file is unchanged.
TEST_F(Drawing, ClosingRewritesTheBoundingBoxInPlace) {
    struct Row {
        const char* label;
        double scale;
        Box box;
        const char* line;
    };
    // In the first row -1.5 gives 300 - 75 = 225, -6.51 gives -25.5 and so -25, and 1.999 gives
    // 399.95 and so 399. At the limits, -2006 gives -100000, one character too many, and is held
    // at -99999; 19994 gives 1000000 and is held at 999999. A value like 1e300 fits no int, so the
    // limit must be applied before the conversion. One inverted axis is enough for the one-point
    // box.
    const Row rows[] = {
        {"truncation examples", 1.0, {-1.5, -6.51, 1.999, 2.0},
         "%%BoundingBox:    225    -25    399    400\n"},
        {"negative values truncate toward zero", 1.0, {-6.254, -6.0, 1.0, 1.0},
         "%%BoundingBox:    -12      0    350    350\n"},
        {"scale", 0.5, {-2.0, -4.0, 2.0, 0.5}, "%%BoundingBox:    250    200    350    312\n"},
        {"clamped to six characters", 1.0, {-5000.0, -1e300, 30000.0, 1e300},
         "%%BoundingBox: -99999 -99999 999999 999999\n"},
        {"just past the limits", 1.0, {-2005.98, -2006.0, 19994.0, 19993.99},
         "%%BoundingBox: -99999 -99999 999999 999999\n"},
        // Nothing drawn: a one-point box, since croppers refuse an empty one.
        {"only v never widened", 1.0, {-1.0, 10000.0, 1.0, -10000.0}, EMPTY_BOX},
        {"only u never widened", 1.0, {10000.0, -1.0, -10000.0, 1.0}, EMPTY_BOX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        reopen(row.scale);
        // Puts a record behind the prolog, so that a box line of the wrong length would be seen to
        // damage what follows it.
        writeMessage(*m, "Ovira Start");
        std::string body = file();
        // The extent is set directly, since values such as 1e300 are easier to place here than to
        // draw. It has no effect on the text already read.
        m->drawBox[0] = row.box.uMin;
        m->drawBox[1] = row.box.vMin;
        m->drawBox[2] = row.box.uMax;
        m->drawBox[3] = row.box.vMax;
        closeDrawing(*m);
        std::string expected = body + TRAILER;
        expected.replace(expected.find(PLACEHOLDER), PLACEHOLDER.size(), row.line);
        EXPECT_EQ(expected, dir.read("ovira.ps"));
    }
}

TEST_F(Drawing, DrawnRecordsSetTheBoundingBox) {
    // The circle covers 0.5 to 1.5 in u and 0 to 1 in v, and the line extends u down to -2. The
    // page box is therefore 300 - 100 = 200, 300, 300 + 75 = 375 and 300 + 50 = 350.
    drawArc(*m, 1.0, 0.5, 0.0, 0.5, 0, 360, "C1");
    drawLine(*m, -2.0, 0.0, 0.0, 0.0, 0.0, 0.0, "C1", "C2");
    closeDrawing(*m);
    std::string text = dir.read("ovira.ps");
    EXPECT_NE(std::string::npos, text.find("%%BoundingBox:    200    300    375    350\n"));
}

TEST_F(Drawing, AWriteFailureIsRememberedWhenClosing) {
    std::fclose(m->psFile);
    m = newModel();
    m->drawScale = 1.0;
    // On Linux this device opens normally but refuses all data with a disk-full error, so opening
    // succeeds and the failure appears only when the stream's buffer is written out.
    openDrawing(*m, "/dev/full");
    // Each record is 36 characters long, 72000 in all, so that the stream has to write while the
    // drawing is still open and not just at the end.
    for (int k = 0; k < 2000; ++k) writeComment(*m, "filler to pass the stream buffer");
    drawLine(*m, 0, 0, 0, 1, 1, 0, "C1", "C2");
    // The writers do not report errors themselves. The flag is still 0 after the failed writes and
    // is set only by closing, so callers must look at it after closeDrawing.
    EXPECT_EQ(0, m->drawingWriteError);
    closeDrawing(*m);
    EXPECT_EQ(nullptr, m->psFile);
    EXPECT_EQ(1, m->drawingWriteError);
}

}  // namespace
