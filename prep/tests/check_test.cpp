// --check: each way ovira misreads a hand-made run without a word, as a
// small edit of one good run, with the warning it must give.
#include <gtest/gtest.h>

#include <algorithm>

#include "prep/check.h"
#include "prep_test_util.h"

namespace {

using namespace preptest;

// Four carbons around a xenon at the origin.
const std::string GOOD_CNT =
    "# a small cage\n"
    "four carbons and a xenon\n"
    "      3      0      1      0      0      0      0      0      1\n"
    "  1.000  0.300      0      0      0      0\n"
    "      5\n"
    "  1.700  2.160\n"
    "  0.000  0.000  0.000  0.000  0.000  0.000 0.1000\n";
// Columns 1-6 hold the name, 7-10 the type, and each coordinate then takes ten. The xenon is the
// fifth line, so the guest line of the control text says 5, and its type 2 picks the second
// radius, 2.160.
const std::string GOOD_DAT =
    "C1       1   2.50000   0.00000   0.00000\n"
    "C2       1  -2.50000   0.00000   0.00000\n"
    "C3       1   0.00000   2.50000   0.00000\n"
    "C4       1   0.00000  -2.50000   0.00000\n"
    "XE5      2   0.00000   0.00000   0.00000\n";

// Replaces the first match only, so `from` must be long enough to hit the intended place: a padded
// 1 with its line end finds the last field of the third control line, not the 1 earlier in it. A
// missing `from` records a failure and returns the text unchanged, so an edit that no longer
// applies cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no '" << from << "' in the good run";
    else text.replace(at, from.size(), to);
    return text;
}

// The baseline for the table below: as the good pair gives nothing, a warning on an edited pair
// comes from the edit.
TEST(Check, TheGoodRunHasNoWarning) {
    EXPECT_TRUE(prep::checkRunTexts(GOOD_CNT, GOOD_DAT, "ovira.cnt", "ovira.dat").empty());
}

// Each row hands two texts straight to checkRunTexts and asks for one warning by its file, its
// line, the start of its message and its effect on the result. Other warnings may accompany it,
// within the limit set by the last check of the loop.
TEST(Check, EachSilentMisreadIsNamedWithFileLineAndField) {
    struct Row {
        const char* what;
        std::string cnt, dat;
        const char* file;
        // Counted from 1 in the edited text, where a line put in front moves the atoms down. The
        // row in which ovira refuses the coordinates after reading both files expects 0.
        int line;
        const char* warning;  // the start of the message
        // False marks a warning that leaves the computed result as the files say, such as an atom
        // without a name.
        bool changes;
    };
    // Forty characters of atom line and 45 blanks make 85, past the limit of 78: trailing blanks
    // count too.
    const std::string longLine = "C1       1   2.50000   0.00000   0.00000" + std::string(45, ' ') + "\n";
    const Row rows[] = {
        {"blank atom line", GOOD_CNT, replaced(GOOD_DAT, "C3 ", "\nC3 "), "ovira.dat", 3,
         "blank line: ovira reads it as atom 3 with the values of the line before", true},
        {"unnamed atom line", GOOD_CNT, replaced(GOOD_DAT, "C2    ", "      "), "ovira.dat", 2,
         "atom 2 has no name in columns 1-6", false},
        {"keyword in lower case", GOOD_CNT, "origin   0   0.00000   0.00000   0.00000\n" + GOOD_DAT, "ovira.dat", 1,
         "'origin' is read as atom 1: ovira knows ORIGIN, SPHERE, VMTn and RVMTn only in capitals from column 1", true},
        {"keyword not in column 1", GOOD_CNT, " ORIGIN  0   0.00000   0.00000   0.00000\n" + GOOD_DAT, "ovira.dat", 1,
         "'ORIGIN' is read as atom 1", true},
        {"number across a field boundary", replaced(replaced(GOOD_CNT, "      5\n", "     12345     3\n"), "      1\n", "      2\n"),
         GOOD_DAT, "ovira.cnt", 5, "guest atoms, entry 2 (columns 8-14): '3' does not start in columns 8-14", true},
        {"coordinate longer than its field", GOOD_CNT, replaced(GOOD_DAT, "   2.50000   0.00000   0.00000\nC2",
                                                                " 1234567.891   0.00000   0.00000\nC2"),
         "ovira.dat", 1, "x of atom 1: '1234567.891' is longer than 10 characters", true},
        {"decimal comma", replaced(GOOD_CNT, "  1.700  2.160", "  1,700  2,160"), GOOD_DAT, "ovira.cnt", 6,
         "radius line, entry 1 (columns 1-7): '1,700' has a decimal comma: ovira stops at the comma", true},
        {"byte-order mark", GOOD_CNT, "\xEF\xBB\xBF" + GOOD_DAT, "ovira.dat", 1,
         "byte-order mark at the start: ovira reads it as part of the first name", true},
        {"tabs", GOOD_CNT, replaced(GOOD_DAT, "C1       1   2.50000", "C1\t1\t2.50000"), "ovira.dat", 1,
         "type of atom 1 (columns 7-10)", true},
        {"tab shown as blanks", GOOD_CNT, replaced(GOOD_DAT, "C1       1", "C1\t     1"), "ovira.dat", 1,
         "tab in column 3: ovira counts a tab as one column", false},
        {"count larger than the list", replaced(GOOD_CNT, "      0      0      1\n", "      0      0      2\n"), GOOD_DAT,
         "ovira.cnt", 5, "guest atoms: entry 2 is missing; ovira repeats the entry before it (check the count)", true},
        {"count smaller than the list", GOOD_CNT, GOOD_DAT, "", 0, "", false},
        {"missing range line", replaced(GOOD_CNT, "  0.000  0.000  0.000  0.000  0.000  0.000 0.1000\n", ""), GOOD_DAT,
         "ovira.cnt", 6, "the file ends before the range line", true},
        {"lines after the range line", GOOD_CNT + "  1.700\n", GOOD_DAT, "ovira.cnt", 8,
         "ovira never reads this line: it stops after the range line", true},
        {"guest far from the origin", GOOD_CNT, replaced(GOOD_DAT, "XE5      2   0.00000", "XE5      2  20.00000"), "ovira.dat", 5,
         "guest atom 5 lies 20.000000 from the origin along x", true},
        {"guest number beyond the atoms", replaced(GOOD_CNT, "      5\n", "      9\n"), GOOD_DAT, "ovira.cnt", 3,
         "guest 9 is not an atom of ovira.dat (it has 5)", true},
        {"automatic mode without guests", replaced(replaced(GOOD_CNT, "      5\n", ""), "      0      0      1\n", "      0      0      0\n"),
         GOOD_DAT, "ovira.cnt", 3, "automatic range (fixed 0) without guest atoms", true},
        {"coarse step", replaced(GOOD_CNT, " 0.1000", " 0.2000"), GOOD_DAT, "ovira.cnt", 7,
         "a step of 0.2 or coarser measures a closed cage poorly", false},
        {"step of zero", replaced(GOOD_CNT, " 0.1000", " 0.0000"), GOOD_DAT, "ovira.cnt", 7,
         "step DIV is 0: ovira's sweep never ends", true},
        {"step of zero, blank lines after the range line", replaced(GOOD_CNT, " 0.1000", " 0.0000") + "\n\n", GOOD_DAT,
         "ovira.cnt", 7, "step DIV is 0: ovira's sweep never ends", true},
        {"more guests than ovira holds", replaced(GOOD_CNT, "      0      0      1\n", "      0      0    201\n"), GOOD_DAT,
         "ovira.cnt", 3, "ovira stops reading with \"Too Many Guest Atoms !!\"", true},
        {"radius type not given", GOOD_CNT, replaced(GOOD_DAT, "C4       1", "C4       3"), "ovira.cnt", 6,
         "radius type 3 is used by atom 4 (ovira.dat line 4) but the radius line gives it none (columns 15-21)", true},
        {"comment line in the structure", GOOD_CNT, "# my cage\n" + GOOD_DAT, "ovira.dat", 1,
         "ovira.dat has no comment lines: this line is atom 1", true},
        {"carriage returns only", GOOD_CNT, "C1       1   2.50000   0.00000   0.00000\rC2       1  -2.50000   0.00000   0.00000\r",
         "ovira.dat", 1, "the lines end in carriage returns only: ovira reads the whole file as one line", true},
        {"step not a number", replaced(GOOD_CNT, " 0.1000", "    nan"), GOOD_DAT, "ovira.cnt", 7,
         "step DIV is not a finite number", true},
        {"line longer than 78", GOOD_CNT, longLine + GOOD_DAT, "ovira.dat", 1,
         "line longer than 78 characters: ovira reads the rest from column 80 as a line of its own", true},
        {"radius not a number", replaced(GOOD_CNT, "  1.700  2.160", "    nan  2.160"), GOOD_DAT, "ovira.cnt", 6,
         "radius of type 1 is not a finite number", true},
        {"coordinate not a number", GOOD_CNT, replaced(GOOD_DAT, "C2       1  -2.50000", "C2       1       nan"), "ovira.dat", 2,
         "atom 2 has a coordinate that is not a finite number", true},
        {"what ovira's checks refuse is said too", GOOD_CNT, replaced(GOOD_DAT, "C2       1  -2.50000", "C2       1       nan"),
         "ovira.cnt", 0, "ovira stops after reading both files with \"Bad Atom Coordinates !!\"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<prep::CheckWarning> warnings = prep::checkRunTexts(row.cnt, row.dat, "ovira.cnt", "ovira.dat");
        // An empty text means no warning at all may come; the row's file, line and flag are then
        // not looked at.
        if (!*row.warning) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        // The wanted warning may stand anywhere in the list, as one edit can cause several: a
        // blank atom line also brings up its type 0.
        auto hit = std::find_if(warnings.begin(), warnings.end(), [&](const prep::CheckWarning& w) {
            return w.message.rfind(row.warning, 0) == 0;
        });
        // Must be fatal, because the lines below dereference the iterator. It ends the whole test,
        // so later rows are not tried.
        ASSERT_NE(hit, warnings.end()) << (warnings.empty() ? "no warning" : "first: " + warnings[0].message);
        EXPECT_EQ(hit->file, row.file);
        EXPECT_EQ(hit->line, row.line);
        EXPECT_EQ(hit->changesResult, row.changes);
        // This adds something only for rows that expect false: there no other warning may claim a
        // changed result either.
        bool anyChanges = std::any_of(warnings.begin(), warnings.end(), [](const auto& w) { return w.changesResult; });
        EXPECT_EQ(anyChanges, row.changes) << hit->message;
    }
}

// Goes through the command and real folders. Status 1 comes from a warning that changes the result
// or from a file that cannot be read, 0 from a run without warnings.
TEST(Check, TheCommandNamesFileAndLineAndFailsOnAChange) {
    TempDir dir;
    fs::create_directory(dir / "run");
    dir.write("run/ovira.cnt", GOOD_CNT);
    dir.write("run/ovira.dat", replaced(GOOD_DAT, "C3 ", "\nC3 "));
    Ran r = prepCli(dir, {"--check", "run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "ovira-prep: run/ovira.dat:3: warning: blank line: ovira reads it as atom 3 with the values of the line "
              "before, and numbers every later atom one higher; delete it");
    EXPECT_EQ(r.out, "run: 2 warnings, ovira would compute something else than the files seem to say\n");  // and its type 0
    // Mending the structure in the same folder shows that the earlier status came from the blank
    // line alone.
    dir.write("run/ovira.dat", GOOD_DAT);
    r = prepCli(dir, {"--check", "run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "run: 0 warnings\n");
    // The whole error output is compared, so an absent folder must give one error, on the control
    // file, and none on the structure.
    r = prepCli(dir, {"--check", "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ovira-prep: missing/ovira.cnt: error: cannot read the file: No such file or directory\n");
}

TEST(Check, AFileWrongThroughoutGivesAScreenNotThousandsOfLines) {
    std::string dat = GOOD_DAT;
    for (int i = 0; i < 100; ++i) dat += "\n";
    auto warnings = prep::checkRunTexts(GOOD_CNT, dat, "ovira.cnt", "ovira.dat");
    // 100 blank atoms: 20 shown and one line for the rest (and one about their type 0 in ovira.cnt)
    ASSERT_EQ(std::count_if(warnings.begin(), warnings.end(), [](const auto& w) { return w.file == "ovira.dat"; }), 21);
    EXPECT_EQ(warnings.back().file, "ovira.dat");
    EXPECT_EQ(warnings.back().message, "80 more warnings about this file are not shown");
    EXPECT_TRUE(warnings.back().changesResult);
}

// The control text still names atom 5 as the guest, here one more carbon, so other warnings may
// come first; the refusal must be the last.
TEST(Check, WhatOvirasReaderRefusesIsReported) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "C1       1   9.00000   9.00000   9.00000\n";
    auto warnings = prep::checkRunTexts(GOOD_CNT, many, "ovira.cnt", "ovira.dat");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().message, "ovira stops reading with \"Too Many Atoms !!\"");
    EXPECT_EQ(warnings.back().file, "ovira.dat");
    EXPECT_TRUE(warnings.back().changesResult);
}

}  // namespace
