// The control-file reader on its own: scan rules of the free-format and the
// column lines, list temporaries, guest marks, title, comments, 79-character
// reads, line 3 defaults and files that end early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "input/readers.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

// Line 2 in its seven-column layout.
std::string switches(int view, int fixed, int used, int bonds, int guests) {
    // Nine fields of seven characters make 63, so the buffer has room to spare even if a value is
    // wider than its field.
    char line[128];
    // The four zeros are area sampling, structure drawing, the section atom list and guest
    // circles, which the tests using this helper leave off.
    std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d", view, fixed, 0, 0, 0, 0, used,
                  bonds, guests);
    return line;
}

// Scale 1 and marker 0, with no pens given, so the pens of a model read with this line are the
// defaults 1 to 4.
const char* const kDrawing = "    1.0    0.0";
// The first radius doubles as a probe: a test that finds 1.5 in radiusByType[1] knows that the
// lines before this one were consumed exactly.
const char* const kRadii = "    1.5    1.7";
// The step 0.5 is the last value of the last line, so finding it in gridStep shows that the reader
// reached the end in step.
const char* const kRange = "   -3.0    3.0   -3.0    3.0   -3.0    3.0    0.5";

// Each test that reads through this helper also checks the return value 1. EXPECT is used because
// gtest's ASSERT macros cannot return from a function that gives a value; the model is returned
// even when the check fails.
std::unique_ptr<Model> readControlText(const std::string& text) {
    ScratchDir dir;
    dir.write("ovira.cnt", text);
    auto m = newModel();
    EXPECT_EQ(1, readControlFile(*m, dir.file("ovira.cnt").c_str()));
    return m;
}

// A file of the usual shape with the given list lines between line 3 and
// the radius line.
std::unique_ptr<Model> readWithLists(int used, int bonds, int guests,
                                     const std::vector<std::string>& listLines) {
    std::vector<std::string> lines = {"title", switches(0, 0, used, bonds, guests), kDrawing};
    lines.insert(lines.end(), listLines.begin(), listLines.end());
    lines.push_back(kRadii);
    lines.push_back(kRange);
    return readControlText(joinLines(lines));
}

// Minimum and maximum per axis, then the step: the order in which the fields stand on the range
// line, so expected values can be written in file order.
std::vector<double> rangeValues(const Model& m) {
    return {m.axisMin[0], m.axisMax[0], m.axisMin[1], m.axisMax[1],
            m.axisMin[2], m.axisMax[2], m.gridStep};
}

// The set holds array indices, not atom numbers: atom 3 of the control file appears as 2.
std::set<int> markedAtoms(const Model& m) {
    std::set<int> marked;
    for (int i = 0; i < MAX_ATOMS; ++i)
        if (m.guestFlag[i]) marked.insert(i);
    return marked;
}

// ---- Free-format lines: one scan over the whole line ----------------------

struct RealScanCase {
    const char* name;
    const char* line;
    std::vector<double> values;  // XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX, DIV
};

// A number takes at most seven characters after skipped white space, and the next scan starts
// right behind it. "-10.0000 10.0000" thus gives -10, then the leftover 0, then 10, and the
// seventh value of the line (the step) becomes 2 instead of 0.5. The first failed conversion ends
// the scan, leaving the remaining values at 0.
TEST(ControlScan, RangeLineFollowsTheSevenCharacterRealScan) {
    const RealScanCase cases[] = {
        {"seven-column layout",
         "  -10.0   10.0   -5.0    5.0   -2.0    2.0    0.5",
         {-10, 10, -5, 5, -2, 2, 0.5}},
        {"single blanks", "-10 10 -5 5 -2 2 0.5", {-10, 10, -5, 5, -2, 2, 0.5}},
        {"eight-character value is split, later values shift",
         "-10.0000 10.0000 -5.0 5.0 -2.0 2.0 0.5",
         {-10, 0, 10, -5, 5, -2, 2}},
        {"seven-character values touch", "-1.2500-2.5000+3.7500", {-1.25, -2.5, 3.75, 0, 0, 0, 0}},
        {"exponents", "1.5e+10 2.5E-3 -1e2", {1.5e10, 2.5e-3, -100, 0, 0, 0, 0}},
        {"long exponent is split", " 1.0e+100 7", {1e10, 0, 7, 0, 0, 0, 0}},
        {"skipped white space does not count",
         "\t      -1.25\t\t   2.5",
         {-1.25, 2.5, 0, 0, 0, 0, 0}},
        {"signs and bare fractions", "+1.5 -.5 +.25e1", {1.5, -0.5, 2.5, 0, 0, 0, 0}},
        {"too many digits", "12345678901", {1234567, 8901, 0, 0, 0, 0, 0}},
        {"line ends early", "  1.0  2.0  3.0", {1, 2, 3, 0, 0, 0, 0}},
        {"a word ends the scan",
         "  1.0  2.0    abc    4.0    5.0    6.0    7.0",
         {1, 2, 0, 0, 0, 0, 0}},
        {"a lone sign ends the scan", "  1.0    -      3.0", {1, 0, 0, 0, 0, 0, 0}},
        {"empty line", "", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const RealScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh model, so the expected zeros cannot be hidden by values from the
        // case before.
        auto m =
            readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), kDrawing, kRadii, c.line}));
        EXPECT_EQ(c.values, rangeValues(*m));
    }
}

TEST(ControlScan, RangeLineAcceptsNanAndInfinity) {
    // Not part of the table above because NaN is unequal to itself, so a comparison of whole
    // vectors would fail even on the right result. The 1.0 after -inf and the NaN in the seventh
    // place show that the scan goes on past such words.
    auto m = readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), kDrawing, kRadii,
                                        "    nan    inf   -inf    1.0    2.0    3.0    nan"}));
    EXPECT_TRUE(std::isnan(m->axisMin[0]));
    EXPECT_EQ(HUGE_VAL, m->axisMax[0]);
    EXPECT_EQ(-HUGE_VAL, m->axisMin[1]);
    EXPECT_EQ(1.0, m->axisMax[1]);
    EXPECT_TRUE(std::isnan(m->gridStep));
}

// The values stand in file order, the same order in which the test collects the fields of the
// model into `got`.
struct IntScanCase {
    const char* name;
    const char* line;
    std::vector<int> values;  // the nine fields of line 2
};

// The integer scan has the same seven-character limit and stops at the first character that cannot
// belong to a decimal number. "1.5" gives 1 and then fails at the point; "0x10" gives 0 and then
// fails at the x, so the 7 behind it is never reached.
TEST(ControlScan, SwitchLineFollowsTheSevenCharacterIntegerScan) {
    const IntScanCase cases[] = {
        {"seven-column layout",
         "      3      1      0      1      0      1      0      0      0",
         {3, 1, 0, 1, 0, 1, 0, 0, 0}},
        {"single blanks", "3 1 0 1 0 1 0 0 0", {3, 1, 0, 1, 0, 1, 0, 0, 0}},
        {"eight digits are split", "12345678 5", {1234567, 8, 5, 0, 0, 0, 0, 0, 0}},
        {"a decimal point ends the scan", "  2  1.5  1", {2, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"signs, touching values", " -1 +2-3", {-1, 2, -3, 0, 0, 0, 0, 0, 0}},
        {"no hexadecimal", "5 0x10 7", {5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty line", "", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const IntScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readControlText(joinLines({"t", c.line, kDrawing, kRadii, kRange}));
        std::vector<int> got = {m->viewSelector,  m->fixedRange,       m->areaSampling,
                                m->drawStructure, m->listSectionAtoms, m->guestCircles,
                                m->usedCount,     m->bondCount,        m->guestCount};
        EXPECT_EQ(c.values, got);
        // The counts stay 0, so the next lines are the radius and range lines.
        EXPECT_EQ(1.5, m->radiusByType[1]);
        EXPECT_EQ(0.5, m->gridStep);
    }
}

// ---- Line 3 and its defaults --------------------------------------------

struct DrawingCase {
    const char* name;
    const char* line;
    double scale;
    double marker;
    // The pens expected after the defaults are applied, not those on the line.
    std::vector<int> pens;
};

// Only an exact zero, of either sign, is replaced: the scale by 1, a pen by its own position. Pens
// "5 0 7" become 5, 2, 7, 4, the missing fourth counting as zero. Small or negative scales and
// pens such as -1 or 9 pass through unchanged.
TEST(ControlDrawingLine, ZeroScaleAndZeroPensTakeTheirDefaults) {
    const DrawingCase cases[] = {
        {"zero scale", "    0.0    0.5", 1.0, 0.5, {1, 2, 3, 4}},
        {"negative zero scale", "   -0.0    0.5", 1.0, 0.5, {1, 2, 3, 4}},
        {"tiny scale stays", "  0.001    0.5", 0.001, 0.5, {1, 2, 3, 4}},
        {"negative scale stays", "   -2.5", -2.5, 0.0, {1, 2, 3, 4}},
        {"pens 0 0 0 0", "    2.0    0.3      0      0      0      0", 2.0, 0.3, {1, 2, 3, 4}},
        {"three pens, the fourth defaults",
         "    2.0    0.3      5      0      7",
         2.0,
         0.3,
         {5, 2, 7, 4}},
        {"free format, pens not checked here", "  1.0  0.0  5  0  7", 1.0, 0.0, {5, 2, 7, 4}},
        {"odd pens are stored as they stand", "1 0 -1 9 3 2", 1.0, 0.0, {-1, 9, 3, 2}},
        {"empty line", "", 1.0, 0.0, {1, 2, 3, 4}},
    };
    for (const DrawingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), c.line, kRadii, kRange}));
        EXPECT_EQ(c.scale, m->drawScale);
        EXPECT_FALSE(std::signbit(m->drawScale) && m->drawScale == 0.0);
        EXPECT_EQ(c.marker, m->markerRadius);
        EXPECT_EQ(c.pens, std::vector<int>(m->penTable, m->penTable + 4));
    }
}

// ---- Column lines: one scan per field, from column 7k on -----------------

struct ListCase {
    const char* name;
    int count;
    std::vector<std::string> lines;
    std::vector<int> entries;  // every entry the lines write
};

// Field k is scanned from column 7k and may run on to a number further right. In the first case
// fields 1 and 2 both find the 5, and field 3, starting past it, repeats the last value; entries
// are stored less one, hence 0, 4, 4, 4. In "     12345678" field 1 starts at the digit 3 and
// reads 345678.
TEST(ControlColumnLines, UsedAtomFieldsScanFromTheirColumnAndRepeatTheLastValue) {
    const ListCase cases[] = {
        {"blank field takes the next number",
         3,
         {"      1             5"},
         {0, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"second line ends after two fields",
         12,
         {"      1      2      3      4      5      6      7      8      9     10",
          "     17      3"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"a field may start inside a number",
         2,
         {"     12345678"},
         {1234566, 345677, 345677, 345677, 345677, 345677, 345677, 345677, 345677, 345677}},
        {"number anywhere inside its field", 2, {"   7      8"}, {6, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"signs", 2, {"     -3     +4"}, {-4, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"a word in one field does not stop the next",
         3,
         {"      1      #      3"},
         {0, 0, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"first field without a number", 1, {""}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"the temporary carries over to the next line",
         11,
         {"      1      2      3      4      5      6      7      8      9     10", ""},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readWithLists(c.count, 0, 0, c.lines);
        EXPECT_EQ(c.count, m->usedCount);
        EXPECT_EQ(c.entries, std::vector<int>(m->usedList, m->usedList + c.entries.size()));
        EXPECT_EQ(1.5, m->radiusByType[1]);  // the lists took exactly their lines
        // Used atoms must leave the guest flags alone; only the guest list sets them.
        EXPECT_TRUE(markedAtoms(*m).empty());
    }
}

// The pairs are stored zero-based like the other lists, and one line writes five of them whatever
// the count.
struct BondCase {
    const char* name;
    int count;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> pairs;
};

// Both numbers of pair k come from one scan starting at column 14k. With 1 in column 6 and 9 in
// column 25, counted from zero, pair 0 reads 1 and 9. Pair 1 starts at column 14, finds 9 as its
// first number and keeps the old 9 as its second, giving 8, 8. If the first conversion fails,
// neither value changes.
TEST(ControlColumnLines, BondPairsAreOneScanFromColumn14k) {
    const BondCase cases[] = {
        {"aligned, line ends after two pairs",
         2,
         {"      1      2      3      4"},
         {{0, 1}, {2, 3}, {2, 3}, {2, 3}, {2, 3}}},
        {"second number wherever it follows",
         1,
         {"      1" + std::string(18, ' ') + "9"},
         {{0, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}},
        {"split number",
         1,
         {"  12345678"},
         {{1234566, 7}, {1234566, 7}, {1234566, 7}, {1234566, 7}, {1234566, 7}}},
        {"a failed first number keeps both",
         6,
         {"      1      2      3      4      5      6      7      8      9     10",
          "      x      5"},
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {8, 9}, {8, 9}, {8, 9}, {8, 9}, {8, 9}}},
    };
    for (const BondCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readWithLists(0, c.count, 0, c.lines);
        std::vector<std::pair<int, int>> got;
        for (size_t i = 0; i < c.pairs.size(); ++i)
            got.emplace_back(m->bondFirst[i], m->bondSecond[i]);
        EXPECT_EQ(c.pairs, got);
        EXPECT_EQ(1.5, m->radiusByType[1]);
        EXPECT_TRUE(markedAtoms(*m).empty());
    }
}

struct GuestCase {
    const char* name;
    int count;
    std::vector<std::string> lines;
    std::vector<int> entries;
    // Indices into guestFlag, so atom number 20 is expected as 19.
    std::set<int> marked;
};

// Marking follows the converted value, not the count: with a count of 1, the 8 in the second field
// still marks index 7. A value outside 1 to MAX_ATOMS is stored less one like the others but sets
// no flag, so 0 is stored as -1, and 3001 as 3000, without a mark.
TEST(ControlColumnLines, GuestFieldsMarkEveryAtomNumberInRange) {
    const GuestCase cases[] = {
        {"zero marks nothing", 2, {"      3      0"}, {2, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {2}},
        {"fields past the count still mark",
         1,
         {"      3      8"},
         {2, 7, 7, 7, 7, 7, 7, 7, 7, 7},
         {2, 7}},
        {"only 1 to MAX_ATOMS mark",
         4,
         {"   3000   3001     -5      1"},
         {2999, 3000, -6, 0, 0, 0, 0, 0, 0, 0},
         {2999, 0}},
        {"second line",
         11,
         {"      1      2      3      4      5      6      7      8      9     10", "     20"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 19}},
    };
    for (const GuestCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readWithLists(0, 0, c.count, c.lines);
        EXPECT_EQ(c.entries, std::vector<int>(m->guestList, m->guestList + c.entries.size()));
        EXPECT_EQ(c.marked, markedAtoms(*m));
    }
}

TEST(ControlColumnLines, ListsComeInTheirOrderAndUseSeparateTemporaries) {
    // Used atoms, then bonds, then guests; a guest field without a number
    // repeats the last guest value (here none, so 0), not the last used one.
    auto m = readWithLists(1, 1, 2, {"      5", "      6      7", "       "});
    // The three lists carry different numbers, so a line taken by the wrong list would show in
    // these values.
    EXPECT_EQ(4, m->usedList[0]);
    EXPECT_EQ(5, m->bondFirst[0]);
    EXPECT_EQ(6, m->bondSecond[0]);
    // A temporary shared with the used atoms would give 4 here, and one shared with the bonds 5 or
    // 6.
    EXPECT_EQ(-1, m->guestList[0]);
    EXPECT_EQ(-1, m->guestList[1]);
    EXPECT_TRUE(markedAtoms(*m).empty());
    EXPECT_EQ(1.5, m->radiusByType[1]);
}

// The lists are filled with consecutive numbers so that the last entry of each array has a value
// known in advance, and the radius and range lines are checked afterwards to show that no list
// took a line too many or too few.
TEST(ControlColumnLines, ListsFilledToCapacityStayInsideTheirArrays) {
    std::vector<std::string> lines;
    auto tenPerLine = [&lines](int entries) {
        // Lines are made whole, ten numbers each: first = 11 writes 11 to 20. At 70 characters
        // they stay within a single read.
        for (int first = 1; first <= entries; first += 10) {
            char line[128];
            std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d%7d", first, first + 1,
                          first + 2, first + 3, first + 4, first + 5, first + 6, first + 7,
                          first + 8, first + 9);
            lines.push_back(line);
        }
    };
    tenPerLine(MAX_USED);
    // The bonds form a chain: the first line holds 1-2, 2-3, 3-4, 4-5 and 5-6, the next starts at
    // 6-7. Bond n therefore joins atoms n and n+1, which is what the checks on the last bond rely
    // on.
    for (int first = 1; first <= MAX_BONDS; first += 5) {
        char line[128];
        std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%7d%7d%7d%7d", first, first + 1,
                      first + 1, first + 2, first + 2, first + 3, first + 3, first + 4, first + 4,
                      first + 5);
        lines.push_back(line);
    }
    tenPerLine(MAX_GUESTS);
    auto m = readWithLists(MAX_USED, MAX_BONDS, MAX_GUESTS, lines);
    EXPECT_EQ(MAX_USED - 1, m->usedList[MAX_USED - 1]);
    EXPECT_EQ(MAX_BONDS - 1, m->bondFirst[MAX_BONDS - 1]);
    EXPECT_EQ(MAX_BONDS, m->bondSecond[MAX_BONDS - 1]);
    EXPECT_EQ(MAX_GUESTS - 1, m->guestList[MAX_GUESTS - 1]);
    // The guest numbers are all different, so there must be one mark for each. This holds only
    // while MAX_GUESTS is a multiple of ten and not above MAX_ATOMS, since a partly needed last
    // line would mark its extra numbers too.
    EXPECT_EQ(static_cast<size_t>(MAX_GUESTS), markedAtoms(*m).size());
    EXPECT_EQ(1.5, m->radiusByType[1]);
    EXPECT_EQ(0.5, m->gridStep);
}

struct RadiusCase {
    const char* name;
    std::string line;
    // Entry 0 is not filled from the line and stays 0; the first field goes to entry 1.
    std::vector<double> radii;  // entries 0..10
};

// Fields start at their own columns as in the atom lists, but there is no temporary to repeat: a
// field without a number leaves its entry at 0. With 2.0 in the fifth column... fields two to four
// start before it and all read 2.0, while later fields find nothing.
TEST(ControlColumnLines, RadiusFieldsConvertStraightIntoTheTable) {
    const RadiusCase cases[] = {
        {"four values", "    1.5    1.7    1.2    1.0", {0, 1.5, 1.7, 1.2, 1.0, 0, 0, 0, 0, 0, 0}},
        {"blank fields take the next number",
         "    1.5" + std::string(14, ' ') + "    2.0",
         {0, 1.5, 2.0, 2.0, 2.0, 0, 0, 0, 0, 0, 0}},
        {"a field without a number stays 0",
         "    1.5      x    1.2",
         {0, 1.5, 0, 1.2, 0, 0, 0, 0, 0, 0, 0}},
        {"an eleventh value goes nowhere",
         "    0.1    0.2    0.3    0.4    0.5    0.6    0.7    0.8    0.9    1.0    9.9",
         {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
    };
    for (const RadiusCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m =
            readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), kDrawing, c.line, kRange}));
        EXPECT_EQ(c.radii, std::vector<double>(m->radiusByType, m->radiusByType + RADIUS_TYPES));
        EXPECT_EQ(0.5, m->gridStep);
    }
}

// ---- Title -----------------------------------------------------------------

struct TitleCase {
    const char* name;
    // The line end is part of the case because it is under test, so the text is put in front of
    // the joined lines and not passed through joinLines.
    std::string firstLine;  // line end included
    std::string title;
};

// The title stops at the first carriage return or line feed, or after 39 characters, whichever
// comes first; blanks inside, before and after the text are kept.
TEST(ControlTitle, KeepsAtMost39CharactersAndEndsAtTheFirstLineEnd) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const TitleCase cases[] = {
        {"CRLF", "Eleven char\r\n", "Eleven char"},
        {"50 characters", letters.substr(0, 50) + "\n", letters.substr(0, 39)},
        {"39 characters", letters.substr(0, 39) + "\n", letters.substr(0, 39)},
        {"38 characters and CRLF", letters.substr(0, 38) + "\r\n", letters.substr(0, 38)},
        {"39 characters and CRLF", letters.substr(0, 39) + "\r\n", letters.substr(0, 39)},
        {"carriage return inside", "ab\rcd\n", "ab"},
        {"blanks and tabs kept", "  a\tb  \n", "  a\tb  "},
        {"empty", "\n", ""},
        {"blank then # is data", " # not a comment\n", " # not a comment"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readControlText(c.firstLine +
                                 joinLines({switches(2, 0, 0, 0, 0), kDrawing, kRadii, kRange}));
        EXPECT_EQ(c.title, std::string(m->title));
        // Finding view 2 shows that the whole first line was consumed, including what a cut title
        // or an inner carriage return left out.
        EXPECT_EQ(2, m->viewSelector);
    }
}

// ---- Comment lines and 79-character reads ----------------------------------

TEST(ControlComments, HashInColumnOneIsSkippedAnywhere) {
    // Comments stand before each kind of line, list lines included. One taken as data would push
    // the later lines back by one, so the checks run from the title through to the last value of
    // the range.
    auto m = readControlText(
        joinLines({"# before the title", "#", "Title", "# switches follow", switches(1, 1, 1, 0, 1),
                   "#", kDrawing, "#used", "      4", "##guest", "      2", "# radii", kRadii,
                   "# range", kRange, "# after the last line"}));
    EXPECT_EQ("Title", std::string(m->title));
    EXPECT_EQ(1, m->viewSelector);
    EXPECT_EQ(1, m->fixedRange);
    EXPECT_EQ(3, m->usedList[0]);
    EXPECT_EQ(1, m->guestList[0]);
    EXPECT_EQ(std::set<int>{1}, markedAtoms(*m));
    EXPECT_EQ(1.7, m->radiusByType[2]);
    EXPECT_EQ(-3.0, m->axisMin[0]);
    EXPECT_EQ(0.5, m->gridStep);
}

TEST(ControlComments, HashAfterABlankIsData) {
    // " #      2" is line 2: its scan stops at the "#" and leaves every
    // switch and count 0; the next line is line 3.
    auto m = readControlText(joinLines({"t", " #      2", "    4.0    0.5", kRadii, kRange}));
    EXPECT_EQ(0, m->viewSelector);
    EXPECT_EQ(4.0, m->drawScale);
    EXPECT_EQ(0.5, m->markerRadius);
    EXPECT_EQ(1.5, m->radiusByType[1]);
}

TEST(ControlLongLines, ALineLongerThan78CharactersContinuesAsALineOfItsOwn) {
    // One read takes at most 79 characters, line end included, so this title fills a read and
    // leaves its line end, or whatever follows, to the next.
    const std::string title79(79, 'T');
    {
        SCOPED_TRACE("long title: the rest is line 2");
        auto m = readControlText(
            joinLines({title79 + "      2      1", "    3.0    0.5", kRadii, kRange}));
        EXPECT_EQ(std::string(39, 'T'), m->title);
        EXPECT_EQ(2, m->viewSelector);
        EXPECT_EQ(1, m->fixedRange);
        EXPECT_EQ(3.0, m->drawScale);
        EXPECT_EQ(0.5, m->gridStep);
    }
    {
        SCOPED_TRACE("exactly 79 characters: the line end is an empty line 2");
        auto m = readControlText(joinLines({title79, "      2      1", "    3.0    0.5", kRange}));
        EXPECT_EQ(0, m->viewSelector);
        EXPECT_EQ(2.0, m->drawScale);
        EXPECT_EQ(1.0, m->markerRadius);
        EXPECT_EQ(3.0, m->radiusByType[1]);
        EXPECT_EQ(0.5, m->radiusByType[2]);
        EXPECT_EQ(0.5, m->gridStep);
    }
    {
        SCOPED_TRACE("78 characters are one line");
        auto m = readControlText(
            joinLines({std::string(78, 'T'), "      2      1", kDrawing, kRadii, kRange}));
        EXPECT_EQ(2, m->viewSelector);
        EXPECT_EQ(0.5, m->gridStep);
    }
    {
        SCOPED_TRACE("long comment: its rest is the title");
        // The comment has 86 characters. The first read takes 79 and is skipped for its "#"; the
        // remaining seven x no longer start with one and become the title.
        auto m = readControlText(joinLines(
            {"# " + std::string(84, 'x'), switches(2, 0, 0, 0, 0), kDrawing, kRadii, kRange}));
        EXPECT_EQ(std::string(7, 'x'), m->title);
        EXPECT_EQ(2, m->viewSelector);
    }
    {
        SCOPED_TRACE("a used-atom line is cut after 79 characters");
        // Twelve fields of 7: the read stops two characters into field 12,
        // whose rest "     12" becomes the next line, here the radius line.
        std::string used;
        for (int k = 1; k <= 12; ++k) used += (k < 10 ? "      " : "     ") + std::to_string(k);
        // kRadii is left out on purpose: the cut-off rest of the used-atom line stands in its
        // place and gives the radius 12.
        auto m =
            readControlText(joinLines({"t", switches(0, 0, 10, 0, 0), kDrawing, used, kRange}));
        EXPECT_EQ(9, m->usedList[9]);
        EXPECT_EQ(12.0, m->radiusByType[1]);
        EXPECT_EQ(-3.0, m->axisMin[0]);
    }
}

// ---- Files that end early ----------------------------------------------------

TEST(ControlEarlyEnd, LaterLinesRescanTheLastLineRead) {
    {
        SCOPED_TRACE("ends after the radius line: the range takes the first seven radii");
        // At the end of the file the line buffer keeps the last line read, so the range scan runs
        // over the radius line again. It takes seven values; the eighth, 1.3, is found only in the
        // radius table.
        auto m = readControlText(
            joinLines({"t", switches(0, 0, 0, 0, 0), kDrawing,
                       "    1.5    1.7    1.2    1.0    2.0    1.1    0.9    1.3"}));
        EXPECT_EQ((std::vector<double>{1.5, 1.7, 1.2, 1.0, 2.0, 1.1, 0.9}), rangeValues(*m));
        EXPECT_EQ(1.3, m->radiusByType[8]);
    }
    {
        SCOPED_TRACE("ends after line 3: radii and range both from it");
        // One line serves three scans here: scale, marker and pens, then the radii from entry 1
        // on, then the range. Pens 3 and 4 are read from it, while the third and fourth come from
        // the defaults.
        auto m = readControlText(
            joinLines({"t", switches(0, 0, 0, 0, 0), "    2.0    0.5      3      4"}));
        EXPECT_EQ((std::vector<double>{0, 2.0, 0.5, 3, 4, 0, 0, 0, 0, 0, 0}),
                  std::vector<double>(m->radiusByType, m->radiusByType + RADIUS_TYPES));
        EXPECT_EQ((std::vector<double>{2.0, 0.5, 3, 4, 0, 0, 0}), rangeValues(*m));
        EXPECT_EQ((std::vector<int>{3, 4, 3, 4}), std::vector<int>(m->penTable, m->penTable + 4));
    }
    {
        SCOPED_TRACE("ends inside the used-atom lines: the missing line repeats the last");
        // A count of 20 asks for two lines and only one is there. The second pass converts the
        // same line again, so entry 10 equals entry 0, which is the j % 10 below.
        auto m = readControlText(
            joinLines({"t", switches(0, 0, 20, 0, 0), kDrawing,
                       "      1      2      3      4      5      6      7      8      9     10"}));
        for (int j = 0; j < 20; ++j) EXPECT_EQ(j % 10, m->usedList[j]) << "entry " << j;
    }
    {
        SCOPED_TRACE("the last line read is a comment: nothing converts from it");
        // A skipped comment still replaces the text in the line buffer, so the later scans meet "#
        // done" instead of the drawing line and convert nothing.
        auto m =
            readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), "    2.0    0.5", "# done"}));
        EXPECT_EQ(std::vector<double>(RADIUS_TYPES, 0.0),
                  std::vector<double>(m->radiusByType, m->radiusByType + RADIUS_TYPES));
        EXPECT_EQ(std::vector<double>(7, 0.0), rangeValues(*m));
    }
    {
        SCOPED_TRACE("no line end after the last line");
        // The range line is appended outside joinLines so that the file ends right after its last
        // digit.
        auto m = readControlText(joinLines({"t", switches(0, 0, 0, 0, 0), kDrawing, kRadii}) +
                                 "   -3.0    3.0   -3.0    3.0   -3.0    3.0    0.5");
        EXPECT_EQ(0.5, m->gridStep);
    }
    {
        SCOPED_TRACE("empty file: only the defaults");
        // An empty file is still read successfully, as readControlText expects 1. The scale and
        // pens are not left at 0, because their defaults are applied even when no line was found.
        auto m = readControlText("");
        EXPECT_EQ("", std::string(m->title));
        EXPECT_EQ(1.0, m->drawScale);
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), std::vector<int>(m->penTable, m->penTable + 4));
        EXPECT_EQ(std::vector<double>(7, 0.0), rangeValues(*m));
    }
}

// ---- Files that cannot be read ----------------------------------------------

TEST(ControlOpen, MissingFileOrDirectoryReturnsZeroAndChangesNothing) {
    ScratchDir dir;
    // A directory gets a case of its own because on some platforms, Linux among them, opening one
    // for reading can succeed and only the read fails.
    std::filesystem::create_directory(dir.file("ovira.cnt"));
    for (const std::string& path : {dir.file("missing.cnt"), dir.file("ovira.cnt")}) {
        SCOPED_TRACE(path);
        auto m = newModel();
        EXPECT_EQ(0, readControlFile(*m, path.c_str()));
        EXPECT_EQ(0.0, m->drawScale);  // no defaults applied
        EXPECT_EQ(0, m->penTable[0]);
        // An empty buffer shows that no text was stored before the failure was noticed.
        EXPECT_EQ('\0', m->lineBuffer[0]);
    }
}

}  // namespace
