// Atom names that hold a line end (cut from a line shorter than six
// characters) must not split a drawing record: behind the comment mark the
// rest of the line would run as PostScript.
#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

using namespace testing_support;

namespace {

// Atom 1 comes from the three-character line "AB\n", atom 2 is named "quit".
// A bond between them is drawn as a line record in every view.
const char* const CONTROL =
    "names with line ends\n"
    "      3      1      0      1      0      0      0      1      0\n"
    "  1.000  0.000      0      0      0      0\n"
    "      1      2\n"
    "  1.000\n"
    " -1.000  1.000 -1.000  1.000 -1.000  1.000  0.500\n";

struct NameCase {
    const char* label;
    const char* structure;
    const char* recordTail;  // the names as the line record must hold them
};

TEST(RecordNames, LineEndInANameIsWrittenAsBlank) {
    const NameCase cases[] = {
        {"line feed", "AB\nquit     1    0.5000    0.5000    0.5000\n", "AB     quit  \n"},
        // The carriage return does not end the read: the name is "AB\rqui".
        {"carriage return", "AB\rquit     1    0.5000    0.5000    0.5000\nC2       1\n",
         "AB qui C2    \n"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.write("ovira.cnt", CONTROL);
        dir.write("ovira.dat", c.structure);
        RunResult result = runProgram(dir.path());
        ASSERT_EQ(0, result.status) << result.stderrText;
        std::string drawing = dir.read("ovira.ps");
        std::string::size_type record = drawing.find("\ncl  ");
        ASSERT_NE(std::string::npos, record);
        std::string::size_type end = drawing.find('\n', record + 1);
        std::string line = drawing.substr(record + 1, end - record);
        EXPECT_EQ(std::string::npos, line.find('\r')) << line;
        EXPECT_EQ(line.size() - std::string(c.recordTail).size(), line.rfind(c.recordTail)) << line;
    }
}

}  // namespace
