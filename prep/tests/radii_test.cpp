#include <gtest/gtest.h>

#include <gemmi/elem.hpp>  // element_name: every element by number

#include "companion/tool.h"
#include "prep/prepare.h"
#include "prep/radii.h"

namespace {

TEST(Radii, NamedTablesAndOverrides) {
    prep::RadiusTable bondi = prep::namedRadiusTable("bondi");
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "C"), 1.70);
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "Xe"), 2.16);
    EXPECT_EQ(*prep::radiusOf(bondi, {}, "Al"), 1.84);  // the completion
    EXPECT_EQ(*prep::radiusOf(bondi, {{"C", 1.5}}, "C"), 1.5);
    // The default table's metals come from Alvarez's, and say so; Bondi's
    // own radius wins where both have one (Ni 1.63, not Alvarez's 2.40).
    struct Row { const char* element; double radius; bool fallback; };
    const Row rows[] = {{"Ti", 2.46, true}, {"Fe", 2.44, true}, {"Co", 2.40, true}, {"La", 2.98, true},
                        {"Ni", 1.63, false}, {"Pd", 1.63, false}, {"D", 1.20, false}, {"Si", 2.10, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.element);
        ASSERT_TRUE(prep::radiusOf(bondi, {}, r.element));
        EXPECT_EQ(*prep::radiusOf(bondi, {}, r.element), r.radius);
        EXPECT_EQ(prep::fromFallback(bondi, {}, r.element), r.fallback);
    }
    EXPECT_FALSE(prep::fromFallback(bondi, {{"Fe", 2.0}}, "Fe"));  // an override is the user's own
    // No published table gives promethium or the elements after einsteinium a radius.
    for (const char* none : {"Pm", "Fm", "Og"}) EXPECT_FALSE(prep::radiusOf(bondi, {}, none)) << none;
    // Every element of a real host up to Es but Pm has one.
    for (int z = 1; z <= 99; ++z) {
        const char* el = gemmi::element_name(static_cast<gemmi::El>(z));
        if (std::string(el) != "Pm") {
            EXPECT_TRUE(prep::radiusOf(bondi, {}, el)) << el;
        }
    }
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
