// Structure files to frameworks: the cell's atoms with their radii, and an
// extended XYZ file's atoms in its cell whatever the orientation of its
// Lattice vectors.
#include <gtest/gtest.h>

#include "pores/framework.h"
#include "support.h"

namespace {

using namespace porestest;

TEST(Framework, ExtendedXyzLatticeInAnyOrientation) {
    // One structure twice: a rectangular 6 x 8 x 9 cell with a along x, and
    // the same turned by 90 degrees about z (a along y). Read as the
    // readers build the cell (standard orientation) the turned file's atoms
    // would face a cell turned the other way.
    TempDir dir;
    dir.write("standard.xyz", "2\nLattice=\"6 0 0 0 8 0 0 0 9\"\nAr 0 0 0\nAr 2 1 4.5\n");
    dir.write("turned.xyz", "2\nLattice=\"0 6 0 -8 0 0 0 0 9\"\nAr 0 0 0\nAr -1 2 4.5\n");
    pores::Options o;
    o.radii.overrides = {{"Ar", 1.5}};
    pores::PoreResult standard = pores::analyseFile(dir / "standard.xyz", o), turned = pores::analyseFile(dir / "turned.xyz", o);
    EXPECT_NEAR(turned.lcd.diameter, standard.lcd.diameter, 1e-9);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(turned.axis[static_cast<size_t>(a)].pld.diameter, standard.axis[static_cast<size_t>(a)].pld.diameter, 1e-9) << a;
    EXPECT_NEAR(turned.accessibleVolume, standard.accessibleVolume, 1e-9);
    const pores::Framework f = pores::readFramework(dir / "turned.xyz", o.radii);
    ASSERT_EQ(f.atoms.size(), 2u);
    EXPECT_NEAR(f.atoms[1].fract.x, 2.0 / 6, 1e-12);
    EXPECT_NEAR(f.atoms[1].fract.y, 1.0 / 8, 1e-12);
}

TEST(Framework, TheWholeCellWithRadiiAndMasses) {
    struct Row {
        const char* code;
        size_t atoms;  // Si + O in the cell
    } rows[] = {{"SOD", 36}, {"LTA", 72}, {"FAU", 576}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        pores::Framework f = pores::readFramework(zeolite(r.code), izaOptions().radii);
        EXPECT_EQ(f.atoms.size(), r.atoms);
        EXPECT_EQ(f.radii.at("O"), 1.32);
        EXPECT_EQ(f.radii.at("Si"), 0.0);
        // SiO2: 60.08 amu a formula unit, one Si in three atoms.
        EXPECT_NEAR(f.mass, 60.0843 * static_cast<double>(r.atoms) / 3, 0.01 * static_cast<double>(r.atoms));
        for (const pores::Atom& a : f.atoms)
            for (double x : {a.fract.x, a.fract.y, a.fract.z}) {
                EXPECT_GE(x, 0);
                EXPECT_LT(x, 1);
            }
    }
}

// A metal (iron) that Bondi's table lacks takes Alvarez's radius, and the result
// says so, as ovira-prep does; an override of it, or a table that has it,
// says nothing.
TEST(Framework, FallbackRadiiAreNoted) {
    TempDir dir;
    dir.write("fe.xyz", "2\nLattice=\"8 0 0 0 8 0 0 0 8\"\nFe 0 0 0\nO 3 0 0\n");
    struct Row {
        const char* name;
        std::map<std::string, double> overrides;
        std::string table;
        bool noted;
    } rows[] = {{"bondi", {}, "bondi", true}, {"override", {{"Fe", 1.40}}, "bondi", false}, {"alvarez", {}, "alvarez", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pores::Options o;
        o.radii.table = r.table;
        o.radii.overrides = r.overrides;
        const pores::PoreResult result = pores::analyseFile(dir / "fe.xyz", o);
        bool noted = false;
        for (const std::string& n : result.notes)
            if (n.find("radii from S. Alvarez") == 0 && n.find("Fe 2.") != std::string::npos) noted = true;
        EXPECT_EQ(noted, r.noted);
    }
}

}  // namespace

