// The structure-file reader on its own: atom lines and their scans, the
// keyword lines and their frame, slot reuse, 79-character reads, colour
// codes, the atom limit and files that cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/readers.h"
#include "tests/support.h"

using namespace testing_support;

namespace {

using Vec = std::vector<double>;

// Columns 1-6 name, 7-10 type, reals from column 11 in ten columns each.
std::string atomLine(const char* name, int type, double x, double y, double z) {
    // The precision is fixed at four decimals, so coordinates in the tests must be exact at that
    // precision: -1e-4 survives as -0.0001, a smaller value would be written as zero. A name
    // longer than six characters is not cut and would push the type and the reals out of their
    // columns. The line end is left to the caller, so the same text can also serve as a last line
    // without one.
    char line[128];
    std::snprintf(line, sizeof line, "%-6s%4d%10.4f%10.4f%10.4f", name, type, x, y, z);
    return line;
}

// A keyword line: the keyword padded to column 10, then its reals.
std::string keyLine(const char* name, const Vec& values) {
    // The running length n places each real right behind the one before, so the reals stand in
    // columns 11-20, 21-30 and so on. The buffer has room for eleven reals after the ten columns
    // of the keyword.
    char line[128];
    int n = std::snprintf(line, sizeof line, "%-10s", name);
    for (double v : values) n += std::snprintf(line + n, sizeof line - n, "%10.4f", v);
    return line;
}

// Every line gets a line end, the last one too; a test of an unfinished last line has to build its
// text by hand.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A result of 1 means here that the file was opened, not that it was accepted: the reader also
// returns 1 after a fatal stop. Tests that expect a fatal code therefore call the reader
// themselves and look at the model's fatal field. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value.
std::unique_ptr<Model> readStructureText(const std::string& text) {
    ScratchDir dir;
    dir.write("ovira.dat", text);
    auto m = newModel();
    EXPECT_EQ(1, readStructureFile(*m, dir.file("ovira.dat").c_str()));
    return m;
}

// Copying three numbers into a vector lets one EXPECT_EQ compare them all and print them on
// failure. The comparison is exact, so expected values must be the very doubles that the text and
// the frame arithmetic give.
Vec xyz(const Model& m, int atom) { return Vec(m.atomXyz[atom], m.atomXyz[atom] + 3); }
Vec row(const double (&matrix)[3][3], int r) { return Vec(matrix[r], matrix[r] + 3); }
Vec point(const double (&p)[3]) { return Vec(p, p + 3); }

void expectIdentity(const double (&matrix)[3][3]) {
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((Vec{1, 0, 0}), row(matrix, 0));
    EXPECT_EQ((Vec{0, 1, 0}), row(matrix, 1));
    EXPECT_EQ((Vec{0, 0, 1}), row(matrix, 2));
}

// ---- Atom lines ----------------------------------------------------------------

TEST(StructureAtoms, AtomLinesGiveNameTypePositionColourInFileOrder) {
    auto m = readStructureText(
        joinLines({atomLine("C12", 1, 1.5, -2.25, 3.0), atomLine("HW1234", 10, 0, 0, -0.5),
                   atomLine("O", 3, -1e-4, 0, 99.9999)}));
    ASSERT_EQ(3, m->atomCount);
    EXPECT_STREQ("C12   ", m->atomName[0]);  // padding blanks kept
    EXPECT_STREQ("HW1234", m->atomName[1]);
    EXPECT_STREQ("O     ", m->atomName[2]);
    // The second atom has a name that fills all six columns and a two-digit type next to it, so a
    // scan that ran across the column border would show up here.
    EXPECT_EQ((std::vector<int>{1, 10, 3}), std::vector<int>(m->atomType, m->atomType + 3));
    EXPECT_EQ((Vec{1.5, -2.25, 3.0}), xyz(*m, 0));
    EXPECT_EQ((Vec{0, 0, -0.5}), xyz(*m, 1));
    EXPECT_EQ((Vec{-1e-4, 0, 99.9999}), xyz(*m, 2));
    EXPECT_EQ((std::vector<int>{0, 0, 2}), std::vector<int>(m->atomColor, m->atomColor + 3));
    // A new model holds zeros in this matrix, so the unit rows come from the reader itself even
    // when the file has no frame line.
    expectIdentity(m->viewMatrix);
    EXPECT_EQ(0.0, m->sphereRadius);
}

// The type and position are what the reader should store; a number the line does not supply is
// expected as 0, because each case is read into the first slot of a new model.
struct AtomScanCase {
    const char* name;
    std::string line;
    int type;
    Vec position;
};

// The type is scanned from column 7 and the reals separately from column 11, and leading blanks do
// not count towards a scan's width. With "C1       11.0 2.0 3.0" the type scan takes both ones
// from columns 10 and 11, giving 11, while the reals start again at column 11 and read 1.0. In the
// split case the first ten characters, 1.23456789, make x, and the remaining 0123 makes y = 123.
TEST(StructureAtoms, TypeAndRealsFollowTheFormattedScans) {
    const AtomScanCase cases[] = {
        {"blank type columns take the leading digits of x",
         "C1" + std::string(8, ' ') + "      12.5",
         12,
         {12.5, 0, 0}},
        {"type scan is four characters wide", "C1    12345", 1234, {5, 0, 0}},
        {"free-format type and reals are misread", "C1    1 1.0 2.0 3.0", 1, {0, 2, 3}},
        {"the type scan runs into column 11", "C1       11.0 2.0 3.0", 11, {1, 2, 3}},
        {"a real longer than ten characters is split",
         "C1       1    1.234567890123",
         1,
         {1.23456789, 123, 0}},
        {"signs and exponents", "C1       1 -1.5e+2  +2.5E-1 .5", 1, {-150, 0.25, 0.5}},
        {"only two coordinates", "C1       1       2.0       3.0", 1, {2, 3, 0}},
        {"a word ends the reals", "C1       1       2.0         x       3.0", 1, {2, 0, 0}},
        {"negative type is stored", "C1      -1       1.0       1.0       1.0", -1, {1, 1, 1}},
        {"line ends before the type", "C1   5", 0, {0, 0, 0}},
    };
    for (const AtomScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readStructureText(c.line + "\n");
        ASSERT_EQ(1, m->atomCount);
        EXPECT_EQ(c.type, m->atomType[0]);
        EXPECT_EQ(c.position, xyz(*m, 0));
    }
}

// No line is skipped as blank or as a comment. The empty line has no coordinates, so its zeros
// minus the origin (1, 2, 3) give (-1, -2, -3).
TEST(StructureAtoms, EmptyAndShortLinesAreAtomsToo) {
    auto m = readStructureText(joinLines(
        {keyLine("ORIGIN", {1, 2, 3}), atomLine("C1", 1, 1, 2, 3), "", "# not a comment", "H"}));
    ASSERT_EQ(4, m->atomCount);
    EXPECT_EQ((Vec{0, 0, 0}), xyz(*m, 0));
    EXPECT_STREQ("\n", m->atomName[1]);  // a fresh slot, shifted like any atom
    EXPECT_EQ(0, m->atomType[1]);
    EXPECT_EQ((Vec{-1, -2, -3}), xyz(*m, 1));
    EXPECT_STREQ("# not ", m->atomName[2]);
    // The line end is read as part of the line, so a name that stops before column 6 carries it
    // along.
    EXPECT_STREQ("H\n", m->atomName[3]);
}

TEST(StructureAtoms, LastLineWithoutLineEndIsRead) {
    auto m = readStructureText(atomLine("C1", 1, 1, 2, 3) + "\n" + atomLine("N2", 2, 4, 5, 6));
    ASSERT_EQ(2, m->atomCount);
    EXPECT_STREQ("N2    ", m->atomName[1]);
    EXPECT_EQ((Vec{4, 5, 6}), xyz(*m, 1));
}

// ---- Keyword lines -------------------------------------------------------------

enum class Kind { Atom, Origin, ViewRow, ReverseRow, Sphere };

// The row matters for the two matrix kinds alone; the other kinds leave it at 0.
struct KeywordCase {
    const char* name;
    Kind kind;
    int row;
};

// Keywords are matched by case and from the first column, and further characters may follow:
// ORIGINX is still an origin line, while ORIGI and an indented ORIGIN are atoms. A line that
// starts with RVMT must not be taken for a VMT line, although it contains those letters.
TEST(StructureKeywords, TheNameDecidesTheKindOfLine) {
    const KeywordCase cases[] = {
        {"ORIGIN", Kind::Origin, 0}, {"ORIGINX", Kind::Origin, 0},   {"ORIGI", Kind::Atom, 0},
        {"origin", Kind::Atom, 0},   {" ORIGIN", Kind::Atom, 0},     {"VMT0", Kind::ViewRow, 0},
        {"VMT1A", Kind::ViewRow, 1}, {"VMT2ab", Kind::ViewRow, 2},   {"vmt0", Kind::Atom, 0},
        {"VM", Kind::Atom, 0},       {"RVMT0", Kind::ReverseRow, 0}, {"RVMT2", Kind::ReverseRow, 2},
        {"RVM", Kind::Atom, 0},      {"SPHERE", Kind::Sphere, 0},    {"SPHERES", Kind::Sphere, 0},
        {"SPHER", Kind::Atom, 0},    {"Sphere", Kind::Atom, 0},
    };
    // These are the first three of the four reals written on the line; the fourth, 3.0, is
    // expected back only as the sphere radius.
    const Vec values = {1.5, -2.0, 0.25};
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = readStructureText(joinLines({keyLine(c.name, {1.5, -2.0, 0.25, 3.0})}));
        EXPECT_EQ(c.kind == Kind::Atom ? 1 : 0, m->atomCount);
        if (c.kind == Kind::Atom) {
            EXPECT_EQ(values, xyz(*m, 0));
        }
        // Each case checks all the targets, not just its own, so a keyword that also wrote into
        // another field would fail.
        EXPECT_EQ(c.kind == Kind::Origin ? values : Vec(3, 0.0), point(m->origin));
        EXPECT_EQ(c.kind == Kind::Sphere ? values : Vec(3, 0.0), point(m->sphereCenter));
        EXPECT_EQ(c.kind == Kind::Sphere ? 3.0 : 0.0, m->sphereRadius);
        for (int r = 0; r < 3; ++r) {
            Vec unit(3, 0.0);
            unit[r] = 1.0;
            // The condition groups as (kind and row match) ? values : unit, so the two rows not
            // named on the line must still be unit rows.
            EXPECT_EQ(c.kind == Kind::ViewRow && c.row == r ? values : unit, row(m->viewMatrix, r));
            EXPECT_EQ(c.kind == Kind::ReverseRow && c.row == r ? values : unit,
                      row(m->reverseMatrix, r));
        }
    }
}

TEST(StructureKeywords, OriginAndMatrixMoveOnlyTheLinesAfterThem) {
    auto m = readStructureText(joinLines({
        atomLine("A0", 1, 5, 5, 5),  // before any frame line: as it stands
        keyLine("ORIGIN", {1, 1, 1}),
        atomLine("A1", 1, 2, 3, 5),  // shifted only
        keyLine("VMT0", {0, 1, 0}),
        keyLine("VMT1", {0, 0, 1}),
        keyLine("VMT2", {1, 0, 0}),
        atomLine("A2", 1, 2, 3, 5),  // shifted, then row j makes coordinate j
        keyLine("ORIGIN", {0, 0, 0}),
        atomLine("A3", 1, 1, 2, 3),
        keyLine("VMT1", {0.5, 0, 2}),
        atomLine("A4", 1, 1, 2, 3),
    }));
    ASSERT_EQ(5, m->atomCount);
    EXPECT_EQ((Vec{5, 5, 5}), xyz(*m, 0));
    EXPECT_EQ((Vec{1, 2, 4}), xyz(*m, 1));
    // The shift comes first: (2, 3, 5) minus (1, 1, 1) is (1, 2, 4). The rows then pick y, z and x
    // in turn, which gives (2, 4, 1).
    EXPECT_EQ((Vec{2, 4, 1}), xyz(*m, 2));
    // The second ORIGIN line replaces the first instead of adding to it, so (1, 2, 3) is only
    // reordered by the rows.
    EXPECT_EQ((Vec{2, 3, 1}), xyz(*m, 3));
    // Row 1 alone was replaced: 0.5 * 1 + 2 * 3 = 6.5, with the other two coordinates as for A3.
    EXPECT_EQ((Vec{2, 6.5, 1}), xyz(*m, 4));
    EXPECT_EQ((Vec{0, 0, 0}), point(m->origin));
    EXPECT_EQ((Vec{0.5, 0, 2}), row(m->viewMatrix, 1));
}

TEST(StructureKeywords, ReverseMatrixIsStoredButNeverApplied) {
    auto m = readStructureText(joinLines(
        {keyLine("RVMT0", {1, 2, 3}), keyLine("RVMT2", {7, 8, 9}), atomLine("C1", 1, 1, 2, 3)}));
    EXPECT_EQ((Vec{1, 2, 3}), row(m->reverseMatrix, 0));
    // No line was given for row 1, so it keeps its unit row.
    EXPECT_EQ((Vec{0, 1, 0}), row(m->reverseMatrix, 1));
    EXPECT_EQ((Vec{7, 8, 9}), row(m->reverseMatrix, 2));
    expectIdentity(m->viewMatrix);
    EXPECT_EQ((Vec{1, 2, 3}), xyz(*m, 0));
}

TEST(StructureKeywords, SphereCentreIsMovedLikeAnAtomButNotItsRadius) {
    auto m = readStructureText(
        joinLines({keyLine("ORIGIN", {1, 0, 0}), keyLine("VMT0", {0, 1, 0}),
                   keyLine("VMT1", {1, 0, 0}), keyLine("SPHERE", {3, 5, 1, 2.5})}));
    EXPECT_EQ(0, m->atomCount);
    // (3, 5, 1) minus the origin is (2, 5, 1), and the first two rows swap x and y.
    EXPECT_EQ((Vec{5, 2, 1}), point(m->sphereCenter));
    EXPECT_EQ(2.5, m->sphereRadius);

    // A SPHERE line without numbers moves the centre it finds once more.
    auto again = readStructureText(
        joinLines({keyLine("ORIGIN", {1, 0, 0}), keyLine("SPHERE", {3, 0, 0, 2}), "SPHERE"}));
    // The first line stores 3 - 1 = 2, the second takes that 2 and stores 2 - 1 = 1; the radius
    // has no number to replace it and stays 2.
    EXPECT_EQ((Vec{1, 0, 0}), point(again->sphereCenter));
    EXPECT_EQ(2.0, again->sphereRadius);
}

TEST(StructureKeywords, EveryReadStartsFromTheInitialFrame) {
    ScratchDir dir;
    dir.write("ovira.dat", atomLine("C1", 1, 1, 2, 3) + "\n");
    auto m = newModel();
    // The values set here are leftovers of an earlier read. If the count were not reset the atom
    // would land in slot 7, and a leftover origin or matrix would move it.
    m->atomCount = 7;
    m->origin[0] = 4;
    m->viewMatrix[0][0] = 3;
    m->reverseMatrix[1][2] = 5;
    m->sphereCenter[2] = 6;
    m->sphereRadius = 2;
    ASSERT_EQ(1, readStructureFile(*m, dir.file("ovira.dat").c_str()));
    EXPECT_EQ(1, m->atomCount);
    EXPECT_EQ((Vec{1, 2, 3}), xyz(*m, 0));
    EXPECT_EQ((Vec{0, 0, 0}), point(m->origin));
    expectIdentity(m->viewMatrix);
    expectIdentity(m->reverseMatrix);
    EXPECT_EQ((Vec{0, 0, 0}), point(m->sphereCenter));
    EXPECT_EQ(0.0, m->sphereRadius);
}

// ---- Slot reuse ------------------------------------------------------------------

TEST(StructureSlots, AKeywordLineLeavesItsScansInTheSlotTheNextLineReuses) {
    auto m = readStructureText(joinLines({
        atomLine("C1", 1, 1, 1, 1), keyLine("RVMT2", {0.5, 0.25, 9.0}),
        "C2       2       2.0       3.0",  // no z: keeps the 9.0 of the RVMT line
        "ORIGIN   5       0.0       0.0       0.0",
        "H",  // everything but its name from ORIGIN
        keyLine("SPHERE", {4, 5, 6, 1}), keyLine("RVMT0", {1, 8, 9}),
        "N3       3       7.0",            // y and z from the RVMT line
        "O4       4       1.0       1.0",  // a fresh slot: z is 0
    }));
    // Keyword lines scan into the slot at the current count without advancing it, so nine lines
    // make five atoms. The origin stays at zero and the view matrix at unit rows throughout, so
    // numbers left in a slot reach the next atom unchanged.
    ASSERT_EQ(5, m->atomCount);
    EXPECT_STREQ("C2    ", m->atomName[1]);
    EXPECT_EQ((Vec{2, 3, 9}), xyz(*m, 1));
    EXPECT_STREQ("H\n", m->atomName[2]);
    EXPECT_EQ(5, m->atomType[2]);
    EXPECT_EQ((Vec{0, 0, 0}), xyz(*m, 2));
    EXPECT_EQ(3, m->atomType[3]);
    // Two keyword lines used this slot in turn, and the later one wins: y and z are the 8 and 9 of
    // RVMT0, not the 5 and 6 of SPHERE.
    EXPECT_EQ((Vec{7, 8, 9}), xyz(*m, 3));
    EXPECT_EQ((Vec{1, 1, 0}), xyz(*m, 4));
    EXPECT_EQ((Vec{4, 5, 6}), point(m->sphereCenter));
}

TEST(StructureSlots, TypeOfAKeywordLineStaysForALineWithoutType) {
    // The VMT line's type scan reads the integer part of its first real.
    auto m = readStructureText(joinLines({"VMT0      12.0       0.0       0.0", "C1"}));
    ASSERT_EQ(1, m->atomCount);
    EXPECT_EQ(12, m->atomType[0]);
    EXPECT_EQ((Vec{12, 0, 0}), row(m->viewMatrix, 0));
    // The atom keeps the row as its position and is moved by the new matrix.
    EXPECT_EQ((Vec{144, 0, 0}), xyz(*m, 0));
}

// ---- 79-character reads ----------------------------------------------------------

TEST(StructureLongLines, ReadsTakeAtMost79Characters) {
    const std::string first = atomLine("C1", 1, 1, 2, 3);
    // The atom line is 40 characters long, so the length must be at least 40; a smaller one would
    // wrap around in the unsigned subtraction.
    auto padded = [&first](size_t length) {
        return first + std::string(length - first.size(), ' ');
    };
    {
        SCOPED_TRACE("90 characters: the last eleven are an atom of their own");
        // In the rest of the line the columns count from 1 again: the 2 stands in column 7 as the
        // type and the 4 in column 11 as x.
        auto m = readStructureText(padded(79) + "N1    2   4\n");
        ASSERT_EQ(2, m->atomCount);
        EXPECT_EQ((Vec{1, 2, 3}), xyz(*m, 0));
        EXPECT_STREQ("N1    ", m->atomName[1]);
        EXPECT_EQ(2, m->atomType[1]);
        EXPECT_EQ((Vec{4, 0, 0}), xyz(*m, 1));
    }
    {
        SCOPED_TRACE("exactly 79 characters: the line end is an empty atom line");
        auto m = readStructureText(padded(79) + "\n");
        ASSERT_EQ(2, m->atomCount);
        EXPECT_STREQ("\n", m->atomName[1]);
    }
    {
        SCOPED_TRACE("78 characters are one line");
        // The 78 characters and the line end make 79 together, the most that one read can take.
        auto m = readStructureText(padded(78) + "\n");
        EXPECT_EQ(1, m->atomCount);
    }
    {
        SCOPED_TRACE("a continuation that spells a keyword is a keyword line");
        auto m = readStructureText(padded(79) + keyLine("ORIGIN", {1, 1, 1}) + "\n" +
                                   atomLine("C2", 1, 1, 1, 1) + "\n");
        ASSERT_EQ(2, m->atomCount);
        EXPECT_EQ((Vec{1, 1, 1}), point(m->origin));
        // The continuation took effect as a frame line before C2 was read: (1, 1, 1) minus the new
        // origin is (0, 0, 0).
        EXPECT_EQ((Vec{0, 0, 0}), xyz(*m, 1));
    }
}

// ---- Colour codes ----------------------------------------------------------------

TEST(StructureColours, ElementColorLooksAtTheFirstTwoCharacters) {
    // In these cases a letter's own code needs a digit or a blank behind it: "H3" gives 5, but
    // "OW" and "NA" fall back to 0. CO is a pair with a code of its own, whatever follows it. Code
    // 0 is both the result for C and the fallback, so the C rows cannot tell the two apart.
    const std::pair<const char*, int> cases[] = {
        {"C12   ", 0}, {"H3    ", 5}, {"N1    ", 4}, {"O22   ", 2}, {"CO1   ", 3}, {"P2    ", 3},
        {"CL1   ", 0}, {"NA    ", 0}, {"c1    ", 0}, {"h     ", 0}, {"H     ", 5}, {"CO5   ", 3},
        {"C5    ", 0}, {"CO    ", 3}, {"OW    ", 0}, {"XE1   ", 0}, {"P     ", 3}, {"N9    ", 4},
        {" C    ", 0}, {"\n", 0},     {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, elementColor(c.first));
    }
}

// ---- Atom limit and unreadable files ---------------------------------------------

TEST(StructureLimits, A2999AtomFileIsReadToItsEnd) {
    std::string text;
    for (int i = 0; i < MAX_ATOMS - 1; ++i) text += atomLine("C", 1, i * 0.001, 0, 0) + "\n";
    // With 2999 atoms stored one slot is left, and the keyword lines still need it for their
    // scans; none of them may set off the atom limit.
    text += joinLines({keyLine("ORIGIN", {1, 0, 0}), keyLine("RVMT1", {0, 0, 4}),
                       keyLine("SPHERE", {2, 0, 0, 1.5})});
    auto m = readStructureText(text);
    EXPECT_EQ(MAX_ATOMS - 1, m->atomCount);
    // The last atom has i = 2998, written as 2.9980, which reads back as exactly the double 2.998.
    EXPECT_EQ(2.998, m->atomXyz[MAX_ATOMS - 2][0]);
    EXPECT_EQ((Vec{0, 0, 4}), row(m->reverseMatrix, 1));
    EXPECT_EQ((Vec{1, 0, 0}), point(m->sphereCenter));
    EXPECT_EQ(1.5, m->sphereRadius);
}

TEST(StructureLimits, The3000thAtomLineIsFatal) {
    std::string text;
    for (int i = 0; i < MAX_ATOMS; ++i) text += atomLine("C", 1, 0, 0, 0) + "\n";
    ScratchDir dir;
    dir.write("ovira.dat", text);
    auto m = newModel();
    // The result is 1 although the read ended in a fatal stop, so a caller has to look at the
    // fatal field as well.
    EXPECT_EQ(1, readStructureFile(*m, dir.file("ovira.dat").c_str()));
    EXPECT_EQ(Fatal::TooManyAtoms, m->fatal);
    // The atom that fills the last slot is already counted when the limit strikes.
    EXPECT_EQ(MAX_ATOMS, m->atomCount);
}

TEST(StructureLimits, MatrixRowDigitOutsideZeroToTwoIsFatal) {
    const std::string lines[] = {
        "VMT3      1.0       0.0       0.0", "VMT9",  "VMTX      1.0", "VMT",
        "RVMT3     1.0       0.0       0.0", "RVMTa", "RVMT"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Both endings are tried because for a bare VMT or RVMT the character in the digit's place
        // is the line end in one case and the end of the string in the other.
        for (const char* end : {"\n", ""}) {
            ScratchDir dir;
            dir.write("ovira.dat", atomLine("C1", 1, 0, 0, 0) + "\n" + line + end);
            auto m = newModel();
            EXPECT_EQ(1, readStructureFile(*m, dir.file("ovira.dat").c_str()));
            EXPECT_EQ(Fatal::MatrixRowOutOfRange, m->fatal);
        }
    }
}

TEST(StructureOpen, MissingFileOrDirectoryReturnsZeroBeforeTouchingTheModel) {
    ScratchDir dir;
    // A directory is a case apart from a missing file: on some systems, Linux among them, it can
    // be opened for reading and only the reads fail.
    std::filesystem::create_directory(dir.file("ovira.dat"));
    for (const std::string& path : {dir.file("missing.dat"), dir.file("ovira.dat")}) {
        SCOPED_TRACE(path);
        auto m = newModel();
        m->atomCount = 4;
        m->origin[1] = 2.0;
        EXPECT_EQ(0, readStructureFile(*m, path.c_str()));
        EXPECT_EQ(4, m->atomCount);
        EXPECT_EQ(2.0, m->origin[1]);
        // The reader would have put 1 here when setting up its initial frame, so the 0 of the new
        // model shows that it returned before that step.
        EXPECT_EQ(0.0, m->viewMatrix[0][0]);
    }
}

TEST(StructureOpen, EmptyFileHasNoAtoms) {
    auto m = readStructureText("");
    EXPECT_EQ(0, m->atomCount);
    // The frame is set up even though there is no line to read, unlike for a file that cannot be
    // opened.
    expectIdentity(m->viewMatrix);
}

}  // namespace
