// Hostile input, end to end: files that are empty, binary, oddly ended, huge,
// missing or directories, and numbers that are not numbers or barely fit.
// Every run must end (a hang is killed and fails), with the status and the
// one error line due, and with its results intact.
#include <gtest/gtest.h>

#include <csignal>  // SIGALRM

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every row runs in well under a second; one that hangs is killed.
RunResult runGuarded(const std::string& dir) {
    RunResult result = runProgram(dir);
    EXPECT_EQ("", result.stdoutText);
    return result;
}

// ---- Input files built from one small valid run ---------------------------
// A guest atom at the origin inside six host atoms, fixed range -3..3, step
// 0.5, view 3 only. Slots hold the default text of each field; a row replaces
// some of them.
using Slots = std::map<std::string, std::string>;

std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string f7(const std::string& text) { return right(text, 7); }
std::string f10(const std::string& text) { return right(text, 10); }

std::string slot(const Slots& set, const std::string& name, const std::string& fallback) {
    auto found = set.find(name);
    return found == set.end() ? fallback : found->second;
}

std::string controlFile(const Slots& set = {}) {
    auto s = [&](const char* name, const char* fallback) { return slot(set, name, fallback); };
    return std::string("Hostile input\n") + "      3" + s("FIX", "      1") +
           "      1      1      0      0" + s("COUNTS", "      2      1      1") + "\n" +
           s("SCALE", "  1.000") + s("MARK", "  0.300") + s("PENS", "      1      2      3      4") +
           "\n" + s("USED", "      2      3") + "\n" + s("BOND", "      2      3") + "\n" +
           s("GUEST", "      1") + "\n" + s("R1", "  1.800") + s("R2", "  1.000") + "\n" +
           s("XMIN", " -3.000") + s("XMAX", "  3.000") + s("YMIN", " -3.000") +
           s("YMAX", "  3.000") + s("ZMIN", " -3.000") + s("ZMAX", "  3.000") +
           s("DIV", "    0.5") + "\n";
}

std::string structureFile(const Slots& set = {}) {
    auto s = [&](const char* name, const char* fallback) { return slot(set, name, fallback); };
    std::string text = "ORIGIN    " + s("OX", "       0.0") + s("OY", "       0.0") +
                       s("OZ", "       0.0") + "\n";
    text += "VMT" + s("ROW", "0") + "      " + s("V00", "       1.0") + s("V01", "       0.0") +
            s("V02", "       0.0") + "\n";
    text += "VMT1             0.0       1.0       0.0\n";
    text += "VMT2             0.0       0.0       1.0\n";
    text += "SPHERE    " + s("SX", "       0.0") + s("SY", "       0.0") + s("SZ", "       0.0") +
            s("SR", "       0.0") + "\n";
    text += "XE1      2" + s("GX", "       0.0") + s("GY", "       0.0") + s("GZ", "       0.0") +
            "\n";
    text += "C2    " + s("T2", "   1") + "       2.0       0.0       0.0\n";
    text += "C3       1      -2.0       0.0       0.0\n";
    text += "C4       1       0.0       2.0       0.0\n";
    text += "C5       1       0.0      -2.0       0.0\n";
    text += "C6       1       0.0       0.0       2.0\n";
    text += "C7       1       0.0       0.0      -2.0\n";
    return text;
}

std::string withLineEnds(std::string text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Bytes that hold no digit, sign, point or letter a number could start with,
// broken into lines, with NUL bytes and carriage returns among them.
std::string binaryGarbage() {
    std::string text;
    unsigned state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        unsigned pick = (state >> 16) % 100;
        if (pick < 4) text += '\n';
        else if (pick < 8) text += '\0';
        else if (pick < 10) text += '\r';
        else text += static_cast<char>(0x80 + (state >> 8) % 0x80);
    }
    return text + "\n";
}

// Filler atoms far outside the range box, so that no plane cuts them.
std::string atomLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "C        1      50.0      50.0      50.0\n";
    return text;
}

// ---- The table -------------------------------------------------------------
enum class Kind { Text, Missing, Directory };
struct Input {
    Kind kind = Kind::Text;
    std::string text;
};
Input text(const std::string& content) { return {Kind::Text, content}; }
Input missing() { return {Kind::Missing, ""}; }
Input directory() { return {Kind::Directory, ""}; }

struct Row {
    std::string name;
    Input control;
    Input structure;
    int status;
    std::string error;  // the message of the one "#Error:" line, "" for none
    bool drawing;       // ovira.ps is written
    std::string logHas = "";
    std::string drawingHas = "";
    Kind logKind = Kind::Text;      // a directory stands in place of the log
    Kind drawingKind = Kind::Text;  // ... or of the drawing
};

Row numberRow(const std::string& name, const Slots& control, const Slots& structure, int status,
              const std::string& error, bool drawing) {
    return {name, text(controlFile(control)), text(structureFile(structure)), status, error,
            drawing};
}

std::vector<Row> rows() {
    const std::string cnt = controlFile(), dat = structureFile();
    const Slots automatic = {{"FIX", "      0"}};
    std::vector<Row> t;
    auto add = [&](Row row) { t.push_back(row); };

    // A valid run, the reference for the line-end rows.
    add({"valid", text(cnt), text(dat), 0, "", true, "Volume =  "});

    // Empty files. An empty control file leaves every switch and count 0, the
    // scale 1 and the step 0, replaced by 0.2: three views around atom 1,
    // without sampling.
    add({"empty_both", text(""), text(""), 0, "", true, "Volume =      -1.000\n"});
    add({"empty_control", text(""), text(dat), 0, "", true, "Volume =      -1.000\n"});
    add({"empty_structure", text(cnt), text(""), 1, "Atom Number Out Of Range !!", false});

    // Binary garbage and NUL bytes: nothing converts, so the control file
    // reads as an empty one, and every garbage line of a structure file is an
    // atom of type 0 at the origin.
    add({"garbage_control", text(binaryGarbage()), text(dat), 0, "", true,
         "Volume =      -1.000\n"});
    add({"garbage_structure", text(cnt), text(binaryGarbage()), 0, "", true, "Volume =  "});
    add({"nul_in_title", text(std::string("Hostile\0input", 13) + cnt.substr(cnt.find('\n'))),
         text(dat), 0, "", true, "", "ct (Hostile                                 ) tt\n"});

    // Line ends: CRLF reads like LF (checked against the valid run below).
    // A file of carriage returns only is one long line, read 79 characters
    // at a time: in the control file the third piece, taken for the drawing
    // settings, starts with the radius line and ends in the range line, so
    // the first pen is the -3 of XMIN; in the structure file the sixth
    // piece starts in an atom line and its type field finds the -2 of an x.
    add({"crlf_both", text(withLineEnds(cnt, "\r\n")), text(withLineEnds(dat, "\r\n")), 0, "",
         true, "Volume =  "});
    add({"cr_only_control", text(withLineEnds(cnt, "\r")), text(dat), 1,
         "Pen Number Out Of Range !!", false});
    add({"cr_only_structure", text(cnt), text(withLineEnds(dat, "\r")), 1,
         "Atom Type Out Of Range !!", false});

    // A line of 4 MB. As the title it is read 79 characters at a time, and
    // the pieces after the first stand for the lines after the title; in a
    // structure file every piece is an atom, far more than the table holds.
    const std::string huge(4 << 20, 'x');
    add({"huge_title_line", text(huge + "\n" + cnt), text(dat), 0, "", true,
         "Volume =      -1.000\n", "ct (" + std::string(39, 'x') + " ) tt\n"});
    add({"huge_structure_line", text(cnt), text(dat + huge + "\n"), 1, "Too Many Atoms !!", false});

    // Missing files and directories in place of inputs or outputs.
    add({"missing_control", missing(), text(dat), 1, "Can't Open Control File!", false});
    add({"missing_structure", text(cnt), missing(), 1, "Can't Open Data File!", false});
    add({"directory_control", directory(), text(dat), 1, "Can't Open Control File!", false});
    add({"directory_structure", text(cnt), directory(), 1, "Can't Open Data File!", false});
    Row logDir{"directory_log", text(cnt), text(dat), 1, "Can't Open Log File!", false};
    logDir.logKind = Kind::Directory;
    add(logDir);
    Row drawingDir{"directory_drawing", text(cnt), text(dat), 1, "Can't Open Output File!", false};
    drawingDir.drawingKind = Kind::Directory;
    add(drawingDir);

    // Numbers that are not numbers, too large, or negative zero, field by
    // field. Values that are not finite are refused before anything is drawn;
    // the step is refused once the drawing is open.
    for (const char* value : {"nan", "inf", "-inf"}) {
        std::string v = value;
        add(numberRow("scale_" + v, {{"SCALE", f7(v)}}, {}, 1, "Bad Draw Scale !!", false));
        add(numberRow("marker_" + v, {{"MARK", f7(v)}}, {}, 1, "Bad Marker Radius !!", false));
        add(numberRow("host_radius_" + v, {{"R1", f7(v)}}, {}, 1, "Bad Atom Radius !!", false));
        add(numberRow("guest_radius_" + v, {{"R2", f7(v)}}, {}, 1, "Bad Atom Radius !!", false));
        add(numberRow("step_" + v, {{"DIV", f7(v)}}, {}, 1, "Bad Grid Step !!", true));
        for (const char* field : {"GX", "GY", "GZ", "OX", "OY", "OZ", "V00", "V01", "V02"})
            add(numberRow(std::string(field) + "_" + v, {}, {{field, f10(v)}}, 1,
                          "Bad Atom Coordinates !!", false));
        for (const char* field : {"SX", "SY", "SZ", "SR"})
            add(numberRow(std::string(field) + "_" + v, {}, {{field, f10(v)}}, 1, "Bad Sphere !!",
                          false));
        // A fixed range with a face that is not finite: in-plane faces give
        // a grid without end, faces across the planes no plane count.
        for (const char* face : {"XMIN", "XMAX", "YMIN", "YMAX"})
            add(numberRow(std::string(face) + "_" + v, {{face, f7(v)}}, {}, 1,
                          "Too Many Grid Points !!", true));
        for (const char* face : {"ZMIN", "ZMAX"})
            add(numberRow(std::string(face) + "_" + v, {{face, f7(v)}}, {}, 1,
                          "Too Many Planes !!", true));
    }
    // In automatic mode the range line is not used at all.
    add(numberRow("auto_ignores_range_nan", {{"FIX", "      0"}, {"XMIN", f7("nan")}}, {}, 0, "",
                  true));

    // 1e308 fits a double but not much arithmetic.
    const std::string big = "1e308";
    add(numberRow("scale_1e308", {{"SCALE", f7(big)}}, {}, 0, "", true));
    // A scale that fills its field stays two numbers in the scale line.
    Row wideScale = numberRow("scale_-1e5", {{"SCALE", f7("-1e5")}}, {}, 0, "", true);
    wideScale.drawingHas = "\n -100000.0000 -100000.0000 scale\n";
    add(wideScale);
    add(numberRow("marker_1e308", {{"MARK", f7(big)}}, {}, 0, "", true));
    add(numberRow("host_radius_1e308", {{"R1", f7(big)}}, {}, 0, "", true));
    // A step whose cube, the volume of one grid point, overflows.
    add(numberRow("step_1e308", {{"DIV", f7(big)}}, {}, 1, "Bad Grid Step !!", true));
    add(numberRow("step_1e308_automatic", {{"FIX", "      0"}, {"DIV", f7(big)}}, {}, 1,
                  "Bad Grid Step !!", true));
    // A step so small that the planes cannot be counted.
    add(numberRow("step_1e-300", {{"DIV", f7("1e-300")}}, {}, 1, "Too Many Planes !!", true));
    add(numberRow("step_1e-300_automatic", {{"FIX", "      0"}, {"DIV", f7("1e-300")}}, {}, 1,
                  "Too Many Planes !!", true));
    add(numberRow("XMAX_1e308", {{"XMAX", f7(big)}}, {}, 1, "Too Many Grid Points !!", true));
    add(numberRow("ZMAX_1e308", {{"ZMAX", f7(big)}}, {}, 1, "Too Many Planes !!", true));
    // A guest far away: harmless with a fixed range, beyond the range limit
    // of an automatic one. An origin far away moves every atom the other way.
    add(numberRow("guest_x_1e308", {}, {{"GX", f10(big)}}, 0, "", true));
    add(numberRow("guest_x_1e308_automatic", automatic, {{"GX", f10(big)}}, 1,
                  "Auto Range Over Flow / XMAX !!", true));
    add(numberRow("guest_z_1e308_automatic", automatic, {{"GZ", f10(big)}}, 1,
                  "Auto Range Over Flow / ZMAX !!", true));
    add(numberRow("origin_x_1e308_automatic", automatic, {{"OX", f10(big)}}, 1,
                  "Auto Range Over Flow / XMIN !!", true));
    // A matrix entry of 1e308 times a coordinate of 2 overflows.
    add(numberRow("matrix_1e308", {}, {{"V00", f10(big)}}, 1, "Bad Atom Coordinates !!", false));
    add(numberRow("sphere_radius_1e308", {}, {{"SR", f10(big)}}, 0, "", true));

    // Negative zero is zero everywhere: a scale of -0 becomes 1, a step of
    // -0 becomes 0.2, and a coordinate of -0 leaves the frame transform as
    // +0 (-0 + 0 is +0), so the echo shows no sign.
    Row scaleZero = numberRow("scale_-0", {{"SCALE", f7("-0")}}, {}, 0, "", true);
    scaleZero.drawingHas = "    1.0000    1.0000 scale\n";
    add(scaleZero);
    Row stepZero = numberRow("step_-0", {{"DIV", f7("-0")}}, {}, 0, "", true);
    stepZero.logHas = "   -3.0000    3.0000   -3.0000    3.0000   -3.0000    3.0000    0.2000\n";
    add(stepZero);
    Row coordinateZero = numberRow("guest_x_-0", {}, {{"GX", f10("-0")}}, 0, "", true);
    coordinateZero.logHas = "XE1      1  0.000000  0.000000  0.000000  1.000000\n";
    add(coordinateZero);
    for (const char* field : {"MARK", "R1", "XMIN", "ZMAX"})
        add(numberRow(std::string(field) + "_-0", {{field, f7("-0")}}, {}, 0, "", true));
    for (const char* field : {"OX", "V01", "SX", "SR"})
        add(numberRow(std::string(field) + "_-0", {}, {{field, f10("-0")}}, 0, "", true));

    // Counts, atom numbers, types, pens and row digits out of range.
    add(numberRow("used_count_401", {{"COUNTS", "    401      1      1"}}, {}, 1,
                  "Too Many Used Atoms !!", false));
    add(numberRow("bond_count_401", {{"COUNTS", "      2    401      1"}}, {}, 1,
                  "Too Many Bonds !!", false));
    add(numberRow("guest_count_201", {{"COUNTS", "      2      1    201"}}, {}, 1,
                  "Too Many Guest Atoms !!", false));
    // Negative counts read no list lines; the lines that follow shift up.
    add({"negative_counts",
         text(controlFile({{"COUNTS", "     -5     -5     -5"}, {"USED", "  1.800  1.000"},
                           {"BOND", " -3.000  3.000 -3.000  3.000 -3.000  3.000    0.5"}})),
         text(dat), 0, "", true, "$ UsedAtom\n$ OviraBond\n$ End\n"});
    add(numberRow("used_atom_0", {{"USED", "      0      3"}}, {}, 1,
                  "Atom Number Out Of Range !!", false));
    add(numberRow("used_atom_8", {{"USED", "      2      8"}}, {}, 1,
                  "Atom Number Out Of Range !!", false));
    add(numberRow("bond_atom_-1", {{"BOND", "     -1      3"}}, {}, 1,
                  "Atom Number Out Of Range !!", false));
    add(numberRow("guest_atom_3001", {{"GUEST", "   3001"}}, {}, 1,
                  "Atom Number Out Of Range !!", false));
    add(numberRow("guest_atom_huge", {{"GUEST", "9999999"}}, {}, 1,
                  "Atom Number Out Of Range !!", false));
    add(numberRow("type_11", {}, {{"T2", "  11"}}, 1, "Atom Type Out Of Range !!", false));
    add(numberRow("type_-1", {}, {{"T2", "  -1"}}, 1, "Atom Type Out Of Range !!", false));
    add(numberRow("pen_5", {{"PENS", "      1      5      3      4"}}, {}, 1,
                  "Pen Number Out Of Range !!", false));
    add(numberRow("pen_-1", {{"PENS", "     -1      2      3      4"}}, {}, 1,
                  "Pen Number Out Of Range !!", false));
    add(numberRow("matrix_row_3", {}, {{"ROW", "3"}}, 1, "Matrix Row Out Of Range !!", false));
    add(numberRow("matrix_row_letter", {}, {{"ROW", "x"}}, 1, "Matrix Row Out Of Range !!", false));
    add(numberRow("matrix_row_minus", {}, {{"ROW", "-"}}, 1, "Matrix Row Out Of Range !!", false));

    // The atom limit: 2999 atoms are read, a 3000th atom line is refused.
    add({"atoms_2999", text(cnt), text(dat + atomLines(2999 - 7)), 0, "", true});
    add({"atoms_3000", text(cnt), text(dat + atomLines(3000 - 7)), 1, "Too Many Atoms !!", false});
    return t;
}

void place(const ScratchDir& dir, const char* name, const Input& input) {
    if (input.kind == Kind::Text) dir.write(name, input.text);
    if (input.kind == Kind::Directory) fs::create_directory(dir.file(name));
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(HostileInput, EndsWithTheDueStatusMessageAndIntactResults) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        ScratchDir run;
        place(run, "ovira.cnt", row.control);
        place(run, "ovira.dat", row.structure);
        if (row.logKind == Kind::Directory) fs::create_directory(run.file("ovira.log"));
        if (row.drawingKind == Kind::Directory) fs::create_directory(run.file("ovira.ps"));

        RunResult result = runGuarded(run.path());

        ASSERT_NE(128 + SIGALRM, result.status) << "the run did not end";
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(row.error.empty() ? "" : "#Error:" + row.error + "\n", result.stderrText);

        bool logOpened = row.logKind == Kind::Text;
        EXPECT_EQ(logOpened, fs::is_regular_file(run.file("ovira.log")));
        if (logOpened) {
            std::string log = run.read("ovira.log");
            EXPECT_TRUE(endsWith(log, "$ End\n"));
            EXPECT_EQ(row.status == 0, log.find("\nVolume = ") != std::string::npos);
            if (!row.logHas.empty()) {
                EXPECT_NE(std::string::npos, log.find(row.logHas));
            }
        }
        if (row.drawingKind == Kind::Text) {
            EXPECT_EQ(row.drawing, run.exists("ovira.ps"));
            if (run.exists("ovira.ps")) {
                std::string drawing = run.read("ovira.ps");
                EXPECT_TRUE(endsWith(drawing, "%%EOF\n"));
                if (row.status == 1) {
                    EXPECT_NE(std::string::npos, drawing.find("%# mess " + row.error));
                }
                if (!row.drawingHas.empty()) {
                    EXPECT_NE(std::string::npos, drawing.find(row.drawingHas));
                }
            }
        } else {
            EXPECT_TRUE(fs::is_directory(run.file("ovira.ps")));
        }
    }
}

// Line ends of either kind give the same results, byte for byte.
TEST(HostileInput, CrlfFilesGiveTheSameResultsAsLfFiles) {
    ScratchDir lf, crlf;
    lf.write("ovira.cnt", controlFile());
    lf.write("ovira.dat", structureFile());
    crlf.write("ovira.cnt", withLineEnds(controlFile(), "\r\n"));
    crlf.write("ovira.dat", withLineEnds(structureFile(), "\r\n"));
    ASSERT_EQ(0, runGuarded(lf.path()).status);
    ASSERT_EQ(0, runGuarded(crlf.path()).status);
    EXPECT_TRUE(lf.read("ovira.log") == crlf.read("ovira.log"));
    EXPECT_TRUE(lf.read("ovira.ps") == crlf.read("ovira.ps"));
}

}  // namespace
