// Preparation and the fatal paths of reading, run as the built program in a
// fresh directory: each fatal message with its exit status and the files left
// behind, the checks and their order, the step default, the radius limit of
// the used atoms and the atom echo of the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Columns: name 1-6, type 7-10, then three coordinates of ten characters ending at columns 20, 30
// and 40. The widths are minimums, so a name longer than six characters or a type longer than four
// digits would push the later fields out of their columns. The result carries no line end.
std::string atomLine(const char* name, int type, double x, double y, double z) {
    char line[128];
    std::snprintf(line, sizeof line, "%-6s%4d%10.4f%10.4f%10.4f", name, type, x, y, z);
    return line;
}

// A small structure whose frame and radii are easy to follow by hand: after
// the origin (1, 1, 1) and the matrix rows (0 1 0), (0 0 1), (1 0 0), an atom
// read at p stands at (p.y - 1, p.z - 1, p.x - 1).
std::vector<std::string> handStructure() {
    // The four keyword lines come first, so atom n stands at index 3 + n of this vector. Code that
    // replaces entries by index relies on that offset. Their numbers end at columns 20, 30 and 40,
    // as the coordinates of an atom line do.
    return {
        "ORIGIN        1.0000    1.0000    1.0000",
        "VMT0          0.0000    1.0000    0.0000",
        "VMT1          0.0000    0.0000    1.0000",
        "VMT2          1.0000    0.0000    0.0000",
        atomLine("C1", 1, 2, 3, 4),      // (2, 3, 1), used, 3.0 from H
        atomLine("O22", 2, 1, 1, 4),     // (0, 3, 0), used, 2.0 from H
        atomLine("H", 3, 1, 1, 2),       // (0, 1, 0), guest and used
        atomLine("N12345", 4, 3, 1, 2),  // (0, 1, 2), used, 2.0 from H
        atomLine("CL9", 2, 1, -1, 2),    // (-2, 1, 0), 2.0 from H but not used
        atomLine("XE2", 5, 1, 1, 9),     // (0, 8, 0), guest
        atomLine("P0", 0, 1, 1, 1),      // (0, 0, 0), type 0
    };
}

// The echo of handStructure: used atoms cut to the nearest other guest.
const char* const kHandEcho =
    "C1       1  2.000000  3.000000  1.000000  1.700000\n"
    "O22      2  0.000000  3.000000  0.000000  2.000000\n"
    "H        3  0.000000  1.000000  0.000000  1.200000\n"
    "N12345   4  0.000000  1.000000  2.000000  1.800000\n"
    "CL9      5 -2.000000  1.000000  0.000000  2.500000\n"
    "XE2      6  0.000000  8.000000  0.000000  1.000000\n"
    "P0       7  0.000000  0.000000  0.000000  0.000000\n";

// Both input files, each part replaceable; a run of one fixed-range view.
struct Inputs {
    // The defaults form a valid run, so a case changes just the part it is about. With the two -1
    // or 11 style faults left out, the program ends with status 0 on these values.
    std::string title = "prepare";
    int view = 3, fixed = 1, area = 1;
    // The counts are kept apart from the lists below. A case can therefore announce 401 used atoms
    // while the list still holds four numbers, and the limit is tested without a long list. In a
    // run meant to succeed, counts and lists have to be changed together.
    int used = 4, bonds = 1, guests = 2;
    // Fields of seven characters: the scale, a second value, then up to four pen numbers. The
    // default line ends before the pens, which the program accepts.
    std::string drawing = "    1.0    0.3";
    // Atom numbers in the three lists count from 1 in the order of the atom lines, so 3 is H and 6
    // is XE2 in the hand structure. Keyword lines are not counted.
    std::vector<std::string> usedLines = {"      1      2      3      4"};
    std::vector<std::string> bondLines = {"      1      2"};
    std::vector<std::string> guestLines = {"      3      6"};
    // One radius per atom type, starting at type 1: type 2 gets 2.5 and type 5 gets 1.0. Type 0
    // has no entry and ends up with radius 0 in the echo.
    std::string radii = "    1.7    2.5    1.2    1.8    1.0";
    // Three pairs of lower and upper bounds, then the grid step as the seventh field.
    std::string range = "   -3.0    3.0   -3.0    3.0   -3.0    3.0    0.5";
    std::vector<std::string> structure = handStructure();
    bool writeControl = true, writeStructure = true;  // off: the file is not written

    // Builds the control file in the order the program reads it: title, counts, drawing values,
    // used atoms, bonds, guests, radii, range. The lines have no labels, so their position alone
    // gives them meaning, and one line too many or too few shifts the rest.
    std::string controlText() const {
        char counts[128];
        // Nine integers of seven characters, 63 in all, so the buffer has room to spare. The three
        // zeros in the middle are the same for all cases here.
        std::snprintf(counts, sizeof counts, "%7d%7d%7d%7d%7d%7d%7d%7d%7d", view, fixed, area, 0, 0,
                      0, used, bonds, guests);
        std::vector<std::string> lines = {title, counts, drawing};
        // An empty list adds no line at all, while a list holding one empty string adds a blank
        // line. The case of a used field without a number depends on that difference.
        for (const auto* group : {&usedLines, &bondLines, &guestLines})
            lines.insert(lines.end(), group->begin(), group->end());
        lines.push_back(radii);
        lines.push_back(range);
        return joinLines(lines);
    }
};

// Call this after a case has made its changes. A file that is switched off is not touched, which
// leaves its name free for a directory put there beforehand.
void writeInputs(const ScratchDir& dir, const Inputs& in) {
    if (in.writeControl) dir.write("ovira.cnt", in.controlText());
    if (in.writeStructure) dir.write("ovira.dat", joinLines(in.structure));
}

// The atoms lie 0.001 apart in x, which survives the four decimals of atomLine. Appended to the
// hand structure, its frame moves them to u = 9, v = 9 and beyond, well outside the box of -3 to
// 3.
std::vector<std::string> atomLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(atomLine("C", 1, 10 + i * 0.001, 10, 10));
    return lines;
}

// If the heading is missing, find gives npos and the whole log is returned, so an exact comparison
// fails with the full text shown instead of throwing.
std::string logBeforeViews(const std::string& log) {
    return log.substr(0, log.find("# Initial Range\n"));
}

// ---- Fatal paths ---------------------------------------------------------------

struct FatalCase {
    const char* name;
    // The directory is passed along with the inputs because some cases put a directory where an
    // input file is expected.
    std::function<void(const ScratchDir&, Inputs&)> change;
    const char* message;
    bool drawing;  // the drawing was open when the run stopped
};

// Takes the atom number as the control file counts it, from 1: atom 1 is index 4 and atom 7 is
// index 10. This holds only while the four keyword lines are still in front and nothing has been
// inserted before them.
void replaceAtom(Inputs& in, int number, const std::string& line) {
    in.structure[3 + number] = line;
}

// Rows with two faults fix the order of the checks, since the message must belong to the earlier
// one. They put the structure file (atom count, matrix rows) before the atom numbers, used count
// before bond count before guest count, then numbers before types, types before scale, scale
// before pens, and pens before the step. Moving a check in the program can change which message
// such a row gets.
const FatalCase kFatalCases[] = {
    {"control file missing", [](const ScratchDir&, Inputs& in) { in.writeControl = false; },
     "Can't Open Control File!", false},
    {"control file is a directory",
     [](const ScratchDir& d, Inputs& in) {
         // The write must be switched off, because the name is taken by a directory. This differs
         // from a missing file: on POSIX systems opening a directory for reading can succeed, and
         // the message is expected all the same.
         in.writeControl = false;
         fs::create_directory(d.file("ovira.cnt"));
     },
     "Can't Open Control File!", false},
    {"structure file missing", [](const ScratchDir&, Inputs& in) { in.writeStructure = false; },
     "Can't Open Data File!", false},
    {"structure file is a directory",
     [](const ScratchDir& d, Inputs& in) {
         in.writeStructure = false;
         fs::create_directory(d.file("ovira.dat"));
     },
     "Can't Open Data File!", false},
    {"3000 atom lines", [](const ScratchDir&, Inputs& in) { in.structure = atomLines(MAX_ATOMS); },
     "Too Many Atoms !!", false},
    {"3000 atoms before a bad used number",
     [](const ScratchDir&, Inputs& in) {
         // Atom number 5000 is out of range as well, but the atom count is found to be too high
         // first.
         in.structure = atomLines(MAX_ATOMS);
         in.usedLines = {"   5000"};
     },
     "Too Many Atoms !!", false},
    {"401 used atoms", [](const ScratchDir&, Inputs& in) { in.used = 401; },
     "Too Many Used Atoms !!", false},
    {"401 used atoms and 401 bonds",
     [](const ScratchDir&, Inputs& in) { in.used = in.bonds = 401; }, "Too Many Used Atoms !!",
     false},
    {"401 bonds", [](const ScratchDir&, Inputs& in) { in.bonds = 401; }, "Too Many Bonds !!",
     false},
    {"401 bonds and 201 guests",
     [](const ScratchDir&, Inputs& in) {
         in.bonds = 401;
         in.guests = 201;
     },
     "Too Many Bonds !!", false},
    {"201 guests", [](const ScratchDir&, Inputs& in) { in.guests = 201; },
     "Too Many Guest Atoms !!", false},
    {"used atom 0",
     [](const ScratchDir&, Inputs& in) { in.usedLines = {"      1      0      3      4"}; },
     "Atom Number Out Of Range !!", false},
    {"used atom past the last",
     [](const ScratchDir&, Inputs& in) { in.usedLines = {"      1      2      3      8"}; },
     "Atom Number Out Of Range !!", false},
    {"first used field without a number",
     [](const ScratchDir&, Inputs& in) { in.usedLines = {""}; }, "Atom Number Out Of Range !!",
     false},
    {"negative bond end", [](const ScratchDir&, Inputs& in) { in.bondLines = {"     -1      2"}; },
     "Atom Number Out Of Range !!", false},
    {"bond end past the last",
     [](const ScratchDir&, Inputs& in) { in.bondLines = {"      1      8"}; },
     "Atom Number Out Of Range !!", false},
    {"guest 0", [](const ScratchDir&, Inputs& in) { in.guestLines = {"      3      0"}; },
     "Atom Number Out Of Range !!", false},
    {"guest past the last",
     [](const ScratchDir&, Inputs& in) { in.guestLines = {"      3   3000"}; },
     "Atom Number Out Of Range !!", false},
    {"bad guest and bad type",
     [](const ScratchDir&, Inputs& in) {
         // Guest 9 does not exist among seven atoms, and atom 7 gets a type past 10; the atom
         // number is reported.
         in.guestLines = {"      3      9"};
         replaceAtom(in, 7, atomLine("P0", 11, 1, 1, 1));
     },
     "Atom Number Out Of Range !!", false},
    {"type 11",
     [](const ScratchDir&, Inputs& in) { replaceAtom(in, 7, atomLine("P0", 11, 1, 1, 1)); },
     "Atom Type Out Of Range !!", false},
    {"type -1",
     [](const ScratchDir&, Inputs& in) { replaceAtom(in, 1, atomLine("C1", -1, 2, 3, 4)); },
     "Atom Type Out Of Range !!", false},
    {"bad type and bad scale",
     [](const ScratchDir&, Inputs& in) {
         replaceAtom(in, 7, atomLine("P0", 11, 1, 1, 1));
         in.drawing = "    nan    0.3";
     },
     "Atom Type Out Of Range !!", false},
    {"scale nan", [](const ScratchDir&, Inputs& in) { in.drawing = "    nan    0.3"; },
     "Bad Draw Scale !!", false},
    {"scale inf", [](const ScratchDir&, Inputs& in) { in.drawing = "    inf    0.3"; },
     "Bad Draw Scale !!", false},
    {"scale -inf and pen 5",
     [](const ScratchDir&, Inputs& in) { in.drawing = "   -inf    0.3      5"; },
     "Bad Draw Scale !!", false},
    {"pen 5", [](const ScratchDir&, Inputs& in) { in.drawing = "    1.0    0.3      5"; },
     "Pen Number Out Of Range !!", false},
    {"pen -1 for role 4",
     [](const ScratchDir&, Inputs& in) {
         in.drawing = "    1.0    0.3      1      2      3     -1";
     },
     "Pen Number Out Of Range !!", false},
    {"bad pen and bad step",
     [](const ScratchDir&, Inputs& in) {
         in.drawing = "    1.0    0.3      9";
         in.range = "   -3.0    3.0   -3.0    3.0   -3.0    3.0    nan";
     },
     "Pen Number Out Of Range !!", false},
    {"VMT row 3",
     [](const ScratchDir&, Inputs& in) {
         // The row digit follows the keyword directly and may be 0 to 2. The line stands after the
         // atoms, so keyword lines are recognised there too.
         in.structure.push_back("VMT3          1.0000    0.0000    0.0000");
     },
     "Matrix Row Out Of Range !!", false},
    {"RVMT row letter before a bad used number",
     [](const ScratchDir&, Inputs& in) {
         // Inserting at the front moves the atoms one index further, so replaceAtom would hit the
         // wrong line after this.
         in.structure.insert(in.structure.begin(), "RVMTx         1.0000    0.0000    0.0000");
         in.usedLines = {"   5000"};
     },
     "Matrix Row Out Of Range !!", false},
    {"VMT line ends after the keyword",
     [](const ScratchDir&, Inputs& in) { in.structure.push_back("VMT"); },
     "Matrix Row Out Of Range !!", false},
    {"step nan",
     [](const ScratchDir&, Inputs& in) {
         in.range = "   -3.0    3.0   -3.0    3.0   -3.0    3.0    nan";
     },
     "Bad Grid Step !!", true},
    {"step inf",
     [](const ScratchDir&, Inputs& in) {
         in.range = "   -3.0    3.0   -3.0    3.0   -3.0    3.0    inf";
     },
     "Bad Grid Step !!", true},
    {"step -inf",
     [](const ScratchDir&, Inputs& in) {
         // A finite negative step is replaced by 0.2, as PrepareStep shows, whereas minus infinity
         // is fatal. The test for a finite value therefore has to come before the test of the
         // sign.
         in.range = "   -3.0    3.0   -3.0    3.0   -3.0    3.0   -inf";
     },
     "Bad Grid Step !!", true},
};

TEST(PrepareFatal, EachConditionStopsWithItsMessageAndLeavesTheExpectedFiles) {
    for (const FatalCase& c : kFatalCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Inputs in;
        // The change runs before the files are written, since it decides what they hold and
        // whether they are written at all.
        c.change(dir, in);
        writeInputs(dir, in);

        RunResult result = runProgram(dir.path());

        EXPECT_EQ(1, result.status);
        EXPECT_EQ(std::string("#Error:") + c.message + "\n", result.stderrText);
        EXPECT_EQ("", result.stdoutText);
        ASSERT_TRUE(fs::is_regular_file(dir.file("ovira.log")));
        EXPECT_EQ(c.drawing, dir.exists("ovira.ps"));
        const std::string log = dir.read("ovira.log");
        // Stopped before the echo: the log holds the results sections only.
        if (!c.drawing) {
            EXPECT_EQ(0u, log.find("$ Range\n")) << log;
        }
        EXPECT_EQ(std::string::npos, log.find("Volume =")) << log;
        // Without this stop a log shorter than six characters would make size() - 6 wrap around,
        // and substr would throw.
        ASSERT_GE(log.size(), 6u);
        EXPECT_EQ("$ End\n", log.substr(log.size() - 6));
        if (c.drawing) {
            // The echo is written before the step is checked.
            EXPECT_EQ(kHandEcho, log.substr(0, log.find("$ Range\n")));
            // A stop after the drawing was opened still has to finish it: the message goes in as
            // records and the file closes with its end mark.
            const std::string drawing = dir.read("ovira.ps");
            EXPECT_NE(std::string::npos, drawing.find(std::string("%# mess ") + c.message));
            EXPECT_NE(std::string::npos, drawing.find("%# mess Ovira Calculation Error"));
            EXPECT_EQ("%%EOF\n", drawing.substr(drawing.size() - 6));
        }
    }
}

TEST(PrepareFatal, NoControlAndNoStructureFileNamesTheControlFile) {
    ScratchDir dir;
    RunResult result = runProgram(dir.path());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("#Error:Can't Open Control File!\n", result.stderrText);
    EXPECT_TRUE(dir.exists("ovira.log"));
    EXPECT_FALSE(dir.exists("ovira.ps"));
}

TEST(PrepareFatal, ALogThatCannotBeCreatedLeavesOnlyTheErrorLine) {
    ScratchDir dir;
    writeInputs(dir, Inputs{});
    // Both inputs are valid here, so the log name, taken by a directory, is the one reason to
    // stop.
    fs::create_directory(dir.file("ovira.log"));
    RunResult result = runProgram(dir.path());
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("#Error:Can't Open Log File!\n", result.stderrText);
    EXPECT_TRUE(fs::is_empty(dir.file("ovira.log")));
    EXPECT_FALSE(dir.exists("ovira.ps"));
}

// ---- Runs that pass preparation ------------------------------------------------

struct AcceptedCase {
    const char* name;
    std::function<void(Inputs&)> change;
};

TEST(PrepareAccepted, LimitsThemselvesAreNotFatal) {
    const AcceptedCase cases[] = {
        {"hand structure", [](Inputs&) {}},
        {"2999 atoms, then keyword lines",
         [](Inputs& in) {
             // The seven hand atoms and 2992 more make 2999, one below the fatal count of 3000.
             // With six keyword lines the file has 3005 lines, so a limit on lines instead of
             // atoms would fail this case.
             std::vector<std::string> more = atomLines(MAX_ATOMS - 1 - 7);
             in.structure.insert(in.structure.end(), more.begin(), more.end());
             in.structure.push_back("SPHERE        1.0000    1.0000    1.0000    9.0000");
             in.structure.push_back("RVMT2         1.0000    0.0000    0.0000");
         }},
        {"full lists",
         [](Inputs& in) {
             // Ten numbers fill a line: ten used atoms or guests, but five bonds, as a bond takes
             // two. The divisions need limits that are multiples of 10 and 5, or the lists would
             // fall short of their counts.
             in.used = MAX_USED;
             in.bonds = MAX_BONDS;
             in.guests = MAX_GUESTS;
             in.usedLines.assign(
                 MAX_USED / 10,
                 "      1      2      3      4      1      2      3      4      1      2");
             in.bondLines.assign(
                 MAX_BONDS / 5,
                 "      1      2      3      4      5      6      7      1      2      3");
             in.guestLines.assign(
                 MAX_GUESTS / 10,
                 "      3      6      3      6      3      6      3      6      3      6");
         }},
        {"types 0 and 10",
         [](Inputs& in) {
             // Index 8 is atom 5 and index 10 is atom 7. Type 10 passes although the radii line
             // gives five values only; types -1 and 11 are the fatal neighbours.
             in.structure[8] = atomLine("CL9", 0, 1, -1, 2);
             in.structure[10] = atomLine("P0", 10, 1, 1, 1);
         }},
        {"pens 4 and 0, tiny scale",
         [](Inputs& in) { in.drawing = "  0.001    0.3      4      4      0      4"; }},
        {"no lists at all",
         [](Inputs& in) {
             // The lists are emptied with their counts, so the radii line follows the drawing line
             // directly.
             in.used = in.bonds = in.guests = 0;
             in.usedLines = in.bondLines = in.guestLines = {};
         }},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Inputs in;
        c.change(in);
        writeInputs(dir, in);
        RunResult result = runProgram(dir.path());
        EXPECT_EQ(0, result.status);
        EXPECT_EQ("", result.stderrText);
        EXPECT_TRUE(dir.exists("ovira.log"));
        EXPECT_TRUE(dir.exists("ovira.ps"));
    }
}

TEST(PrepareEcho, AtomEchoShowsFinalPositionsAndRadiiByteForByte) {
    // C1 stays 1.7 (guest 3.0 away); O22 is cut from 2.5 to 2.0; H is a
    // guest itself and keeps 1.2; N12345 keeps 1.8 with its guest 2.0 away;
    // CL9 is not used and keeps 2.5; P0 has type 0 and radius 0.
    ScratchDir dir;
    writeInputs(dir, Inputs{});
    RunResult result = runProgram(dir.path());
    ASSERT_EQ(0, result.status) << result.stderrText;
    EXPECT_EQ(kHandEcho, logBeforeViews(dir.read("ovira.log")));
}

TEST(PrepareEcho, WithoutGuestsUsedAtomsKeepTheirTypeRadius) {
    ScratchDir dir;
    Inputs in;
    // Count and list go together; a guest line left behind would stand where the radii line is
    // expected. O22 then returns to its 2.5, because no guest 2.0 away cuts it.
    in.guests = 0;
    in.guestLines = {};
    writeInputs(dir, in);
    RunResult result = runProgram(dir.path());
    ASSERT_EQ(0, result.status) << result.stderrText;
    const std::string echo = logBeforeViews(dir.read("ovira.log"));
    EXPECT_NE(std::string::npos, echo.find("O22      2  0.000000  3.000000  0.000000  2.500000\n"))
        << echo;
    EXPECT_NE(std::string::npos, echo.find("H        3  0.000000  1.000000  0.000000  1.200000\n"))
        << echo;
}

TEST(PrepareStep, ZeroNegativeAndMissingStepsBecomePointTwo) {
    // Pairs of a range line and the step as the log prints it. The last pair shows that a positive
    // step is kept, so 0.2 is not simply printed for all input.
    const std::pair<const char*, const char*> cases[] = {
        {"   -3.0    3.0   -3.0    3.0   -3.0    3.0    0.0", "0.200000"},
        {"   -3.0    3.0   -3.0    3.0   -3.0    3.0   -0.0", "0.200000"},
        {"   -3.0    3.0   -3.0    3.0   -3.0    3.0   -1.0", "0.200000"},
        {"   -3.0    3.0   -3.0    3.0   -3.0    3.0", "0.200000"},
        {"   -3.0    3.0   -3.0    3.0   -3.0    3.0   0.25", "0.250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ScratchDir dir;
        Inputs in;
        in.range = c.first;
        writeInputs(dir, in);
        RunResult result = runProgram(dir.path());
        ASSERT_EQ(0, result.status) << result.stderrText;
        const std::string log = dir.read("ovira.log");
        EXPECT_NE(std::string::npos,
                  log.find(std::string("# Initial Range\n#  -3.000000  3.000000 -3.000000  3.000000"
                                       " -3.000000  3.000000  ") +
                           c.second + "\n"))
            << log;
    }
}

TEST(PrepareGuests, AGuestThatIsTheFirstAtomStaysOutOfTheHostCircles) {
    // XE1 sits in every plane near z = 0; as a guest it never becomes a
    // circle, so no plane holds two circles.
    ScratchDir dir;
    Inputs in;
    in.used = in.bonds = 0;
    in.usedLines = in.bondLines = {};
    // Guest number 1 is array index 0, the place where a mix-up of number and index or of zero and
    // "none" would show.
    in.guests = 1;
    in.guestLines = {"      1"};
    // C2 has radius 1.5 and XE1 has 1.2, so the plane z = 0 cuts both spheres. A guest let in
    // among the circles would give NATOM=2 there.
    in.radii = "    1.5    1.2";
    in.range = "   -2.0    2.0   -2.0    2.0   -2.0    2.0    0.5";
    in.structure = {atomLine("XE1", 2, 0, 0, 0), atomLine("C2", 1, 1, 0, 0)};
    writeInputs(dir, in);
    RunResult result = runProgram(dir.path());
    ASSERT_EQ(0, result.status) << result.stderrText;
    const std::string log = dir.read("ovira.log");
    EXPECT_NE(std::string::npos, log.find("ZSEC=    0.00,NATOM=    1\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("NATOM=    2")) << log;
}

// ---- Preparation in-process ------------------------------------------------------

class PrepareInProcess : public ::testing::Test {
protected:
    void prepare(const Inputs& in) {
        writeInputs(dir, in);
        // The program's file names are relative, so preparation has to run inside the scratch
        // directory. The ASSERT leaves just the lambda when it fails, and the test's own checks
        // still run afterwards.
        inDirectory(dir.path(), [this] { ASSERT_EQ(1, prepareRun(*m)); });
    }
    // Runs before the members are destroyed, so both files are closed before the scratch directory
    // goes. A null pointer means that file was not opened.
    void TearDown() override {
        if (m->psFile) std::fclose(m->psFile);
        if (m->logFile) std::fclose(m->logFile);
    }
    ScratchDir dir;
    std::unique_ptr<Model> m = newModel();
};

TEST_F(PrepareInProcess, GuestMarksSurviveAndEveryAtomStateIsCleared) {
    Inputs in;
    in.guestLines = {"      1      6"};
    // Old states are planted in the first and the last slot. The last one lies far beyond the
    // seven atoms read, so clearing just the atoms in use would not pass.
    m->atomState[0] = 2;
    m->atomState[MAX_ATOMS - 1] = 1;
    prepare(in);
    EXPECT_EQ(1, m->guestFlag[0]);
    EXPECT_EQ(1, m->guestFlag[5]);
    // Index 2 is H, a guest in the default inputs but not in this list.
    EXPECT_EQ(0, m->guestFlag[2]);
    EXPECT_EQ(0, m->atomState[0]);
    EXPECT_EQ(0, m->atomState[MAX_ATOMS - 1]);
    EXPECT_EQ(0, m->errorFlag);
}

TEST_F(PrepareInProcess, RadiiAndTheirSquaresAgree) {
    prepare(Inputs{});
    // Indexes are atom numbers less one: 1 is O22, 2 is H, 4 is CL9 and 6 is P0. Exact comparison
    // works for O22 because its squared distance to H is 4.0, whose root is exactly 2.0.
    EXPECT_EQ(2.0, m->atomRadius[1]);
    EXPECT_EQ(4.0, m->atomRadius2[1]);  // the squared distance itself
    EXPECT_EQ(1.2, m->atomRadius[2]);
    // The product is formed from the same double, so this holds to the last bit; a literal 1.44
    // might not.
    EXPECT_EQ(1.2 * 1.2, m->atomRadius2[2]);
    EXPECT_EQ(2.5, m->atomRadius[4]);
    EXPECT_EQ(0.0, m->atomRadius[6]);
    EXPECT_EQ(0.5, m->gridStep);
}

}  // namespace
