// Input that leaves no pore to measure or no cell to measure it in: clear
// results (nothing passes, nothing accessible) or clear errors, never
// numbers that look like a framework's.
#include <gtest/gtest.h>

#include "companion/tool.h"
#include "support.h"

namespace {

using namespace porestest;

std::string failureOf(const std::string& text, const std::string& name, const pores::Options& o) {
    try {
        pores::analyse(prep::readStructureText(text, name, prep::formatFromName(name)), o);
    } catch (const companion::Failure& f) {
        return f.what();
    }
    return "";
}

// A P 1 CIF of cell edges 10 and all three angles `angle`.
std::string cif(const std::string& angle, const std::string& sites) {
    return "data_test\n_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n_cell_angle_alpha " + angle +
           "\n_cell_angle_beta " + angle + "\n_cell_angle_gamma " + angle +
           "\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n"
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n" +
           sites;
}

TEST(BadInput, StructuresThatCannotBeMeasured) {
    struct Row {
        const char* what;
        std::string text, name;
        const char* message;  // a part of the error
    } rows[] = {
        {"no cell", "2\nwater?\nO 0 0 0\nO 3 0 0\n", "molecule.xyz", "no unit cell"},
        {"a cell of no volume", cif("120", "O1 O 0 0 0\n"), "flat.cif", "the cell is smaller"},
        {"atoms on top of each other", cif("90", "O1 O 0.1 0.1 0.1\nO2 O 0.1 0.1 0.1004\n"), "twice.cif",
         "atoms O1 and O2 of the cell are 0.004 apart"},
        {"an element without a radius", cif("90", "Pm1 Pm 0 0 0\n"), "promethium.cif", "no radius for element Pm"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message = failureOf(r.text, r.name, pores::Options{});
        EXPECT_NE(message.find(r.message), std::string::npos) << message;
    }
}

TEST(BadInput, FlatCellGivenInMemory) {
    // The readers refuse such a cell; a caller's own structure meets the same check.
    prep::SourceStructure s = structureOf(gemmi::UnitCell(10, 10, 10, 120, 120, 120), {{"O", 0, 0, 0}});
    try {
        pores::analyse(s, pores::Options{});
        ADD_FAILURE() << "a flat cell was measured";
    } catch (const companion::Failure& f) {
        EXPECT_NE(std::string(f.what()).find("the unit cell has no volume"), std::string::npos) << f.what();
    }
    s.periodic = false;
    EXPECT_THROW(pores::analyse(s, pores::Options{}), companion::Failure);
}

TEST(BadInput, ProbeLargerThanAnyPore) {
    pores::PoreResult r = pores::analyseFile(zeolite("SOD"), izaOptions(3.5));
    EXPECT_EQ(r.dimensionality, 0);
    EXPECT_EQ(r.channels + r.pockets, 0);
    EXPECT_EQ(r.accessibleVolume + r.nonAccessibleVolume + r.occupiableVolume, 0);
    EXPECT_EQ(r.accessibleSurfaceArea + r.nonAccessibleSurfaceArea, 0);
    EXPECT_NEAR(r.pld, 2.53, 0.01);  // the passages are those of a point probe
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes[0].find("fits nowhere: the largest included sphere is 6.319 across"), std::string::npos) << r.notes[0];
}

TEST(BadInput, DenseMetalHasNoPore) {
    // Copper's face-centred cell: Bondi's 1.40 leaves gaps a point can
    // thread (the octahedral holes and the faces between them), nothing a
    // gas molecule fits in; Alvarez's 2.38 leaves no free point at all.
    for (const char* gas : {"he", "water"}) {
        SCOPED_TRACE(gas);
        pores::Options o;
        o.probe = pores::probePreset(gas)->radius;
        pores::PoreResult r = pores::analyseFile(crystal("elements/Cu-Copper.cif"), o);
        EXPECT_EQ(r.dimensionality, 0);
        EXPECT_EQ(r.accessibleVolume + r.nonAccessibleVolume, 0);
        EXPECT_EQ(r.accessibleSurfaceArea, 0);
        EXPECT_LT(r.lcd.diameter, 1.0);
        EXPECT_LT(r.pld, 0.2);
        EXPECT_GT(r.density, 8.9);
        EXPECT_LT(r.density, 9.1);
    }
    pores::Options o;
    o.radii.table = "alvarez";
    pores::PoreResult r = pores::analyseFile(crystal("elements/Cu-Copper.cif"), o);
    EXPECT_EQ(r.lcd.diameter, 0);
    EXPECT_EQ(r.pld, 0);
    EXPECT_EQ(r.pldAxis, -1);
    EXPECT_EQ(r.dimensionality, 0);
    EXPECT_EQ(r.accessibleVolume, 0);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes[0].find("no free space"), std::string::npos);
}

TEST(BadInput, OptionsOutOfRange) {
    pores::Options o;
    o.probe = -1;
    EXPECT_THROW(pores::analyseFile(zeolite("SOD"), o), companion::Failure);
    o.probe = 0;
    o.spacing = 0;
    EXPECT_THROW(pores::analyseFile(zeolite("SOD"), o), companion::Failure);
}

}  // namespace
