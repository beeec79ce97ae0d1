#include <gtest/gtest.h>

#include "companion/tool.h"
#include "prep/prepare.h"
#include "prep/radii.h"

namespace {

TEST(Radii, NamedTablesAndOverrides) {
    prep::RadiusTable bondi = prep::namedRadiusTable("bondi");
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "C"), 1.70);
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "Xe"), 2.16);
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "Al"), 1.84);  // the completion
    EXPECT_FALSE(prep::radiusOf(bondi, {}, "Fe"));
    EXPECT_EQ(*prep::radiusOf(bondi, {{"C", 1.5}}, "C"), 1.5);
    prep::RadiusTable alvarez = prep::namedRadiusTable("alvarez");
    EXPECT_EQ(*prep::radiusOf(alvarez, {}, "Fe"), 2.44);
    EXPECT_THROW(prep::namedRadiusTable("pauling"), companion::Failure);
}

TEST(Radii, TableFileLinesAndErrors) {
    prep::RadiusTable t = prep::radiusTableFromText("# mine\nC 1.6\nsi 2.0  # silicon\n\n", "mine.txt");
    EXPECT_EQ(t.byElement.at("C"), 1.6);
    EXPECT_EQ(t.byElement.at("Si"), 2.0);
    // Old Mac line ends (CR alone) end lines too.
    prep::RadiusTable mac = prep::radiusTableFromText("C 1.6\rO 1.5\r", "mac.txt");
    EXPECT_EQ(mac.byElement.size(), 2u);
    struct Row { const char* text; int line; const char* what; };
    const Row rows[] = {
        {"C 1.6\nQq 1.0\n", 2, "unknown element 'Qq'"},
        {"C 1,6\n", 1, "expected 'Element radius'"},
        {"C\n", 1, "expected 'Element radius'"},
        {"C -1\n", 1, "expected 'Element radius'"},
        {"# nothing\n", 0, "holds no radii"},
        {"C 1.6\nO 1.5\nC 1.7\n", 3, "C is given a second time (first on line 1): keep one radius for it"},
        {"C 1.6\nc 1.7\n", 2, "C is given a second time (first on line 1)"},
        {"C 0x1\n", 1, "expected 'Element radius'"},
        {"C inf\n", 1, "expected 'Element radius'"},
        {"C 1.6\rQq 1.0\r", 2, "unknown element 'Qq'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            prep::radiusTableFromText(row.text, "t.txt");
            ADD_FAILURE() << "no error";
        } catch (const companion::Failure& f) {
            EXPECT_EQ(f.line, row.line);
            EXPECT_NE(std::string(f.what()).find(row.what), std::string::npos) << f.what();
        }
    }
}

}  // namespace

namespace {

// --radii FILE reads through companion::readText: a device is refused by
// its type, never read.
TEST(Radii, ADeviceIsNoTableFile) {
    prep::Options o;
    o.structure = std::string(PREP_FIXTURES) + "/xe_c60.pdb";
    o.radiiFile = "/dev/zero";
    try {
        prep::prepare(o);
        ADD_FAILURE() << "no error";
    } catch (const companion::Failure& f) {
        EXPECT_EQ(f.file, "/dev/zero");
        EXPECT_EQ(std::string(f.what()), "is a device, not a regular file");
    }
}

}  // namespace
