// Each structure format read into atoms, cell and symmetry; the bad inputs
// each with their message.
#include <gtest/gtest.h>

#include <map>

#include "companion/tool.h"
#include "prep/prepare.h"
#include "prep/source.h"
#include "prep/write.h"
#include "prep_test_util.h"

namespace {

using namespace preptest;

TEST(Readers, EachFormatGivesTheSameFullereneAndItsGuest) {
    struct Row { std::string file; std::string format; size_t atoms; size_t bonds; };
    const Row rows[] = {
        {c60Cml(), "cml", 60, 90},
        {fixture("c60_far.xyz"), "xyz", 60, 0},
        {fixture("xe_c60.pdb"), "pdb", 61, 0},
        {fixture("xe_c60.cif"), "mmcif", 61, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        prep::SourceStructure s = prep::readStructure(row.file);
        EXPECT_EQ(s.format, row.format);
        EXPECT_FALSE(s.periodic);
        ASSERT_EQ(s.atoms.size(), row.atoms);
        EXPECT_EQ(s.bonds.size(), row.bonds);
        EXPECT_EQ(s.atoms[0].element.name(), std::string("C"));
        EXPECT_EQ(s.atoms[0].fileIndex, 1);
        // The cage's centre is the centroid of its 60 carbons.
        gemmi::Vec3 sum;
        for (int i = 0; i < 60; ++i) sum += s.atoms[static_cast<size_t>(i)].pos;
        gemmi::Vec3 c = sum / 60.0;
        double radius = s.atoms[0].pos.dist(gemmi::Position(c));
        EXPECT_NEAR(radius, 3.55, 0.01);
    }
    prep::SourceStructure pdb = prep::readStructure(fixture("xe_c60.pdb"));
    const prep::SourceAtom& xe = pdb.atoms.back();
    EXPECT_EQ(xe.element.name(), std::string("Xe"));
    ASSERT_TRUE(xe.residue);
    EXPECT_EQ(xe.residue->name, "XE");
    EXPECT_EQ(xe.residue->chain, "B");
}

TEST(Readers, CellsAndOperators) {
    struct Row { std::string file; size_t operators; double a; };
    const Row rows[] = {
        {zeolite("SOD"), 96, 8.965},
        {fixture("p212121.pdb"), 4, 10.0},
        {fixture("argon.extxyz"), 1, 3.8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        prep::SourceStructure s = prep::readStructure(row.file);
        EXPECT_TRUE(s.periodic);
        EXPECT_EQ(s.operators.size(), row.operators);
        EXPECT_EQ(s.operators[0], gemmi::Op::identity());
        EXPECT_NEAR(s.cell.a, row.a, 1e-9);
    }
}

TEST(Readers, DisorderKeepsTheMajorPartAndSaysSo) {
    prep::SourceStructure s = prep::readStructure(fixture("disorder.cif"));
    EXPECT_EQ(s.atomsRead, 4);
    ASSERT_EQ(s.atoms.size(), 3u);
    EXPECT_EQ(s.atoms[2].label, "C1A");  // occupancy 0.7 beats 0.3
    EXPECT_EQ(s.disorderLeftOut, 1);
    EXPECT_NE(s.disorderRule.find("group 1 kept"), std::string::npos);
}

TEST(Readers, AlternativeLocationsKeepTheLargerOccupancy) {
    const std::string pdb =
        "ATOM      1  CA AGLY A   1       1.000   1.000   1.000  0.40  0.00           C\n"
        "ATOM      2  CA BGLY A   1       1.500   1.000   1.000  0.60  0.00           C\n"
        "ATOM      3  N   GLY A   1       0.000   1.000   1.000  1.00  0.00           N\n";
    prep::SourceStructure s = prep::readStructureText(pdb, "alt.pdb", "pdb");
    ASSERT_EQ(s.atoms.size(), 2u);
    EXPECT_EQ(s.atoms[0].altloc, 'B');
    EXPECT_EQ(s.disorderLeftOut, 1);
}

// gemmi reads blank occupancy columns (55-60) as 0: a file without
// occupancies must not lose every atom, while a single site of occupancy 0
// among occupied ones is still left out.
TEST(Readers, OccupancyZeroThroughoutMeansNoneWasGiven) {
    auto atom = [](int serial, const char* name, char altloc, double x, const char* occupancy) {
        char line[96];
        std::snprintf(line, sizeof line, "ATOM  %5d %-4s%cGLY A   1    %8.3f%8.3f%8.3f%6s  0.00           C\n", serial, name,
                      altloc, x, 1.0, 1.0, occupancy);
        return std::string(line);
    };
    struct Row { const char* what; std::string pdb; size_t kept; int leftOut; const char* rule; };
    const Row rows[] = {
        {"blank occupancy columns", atom(1, " N", ' ', 0.0, "") + atom(2, " CA", ' ', 1.5, "") + atom(3, " C", ' ', 3.0, ""),
         3, 0, "(the file gives every site occupancy 0: read as 1)"},
        {"0.00 throughout", atom(1, " N", ' ', 0.0, "0.00") + atom(2, " CA", ' ', 1.5, "0.00") + atom(3, " C", ' ', 3.0, "0.00"),
         3, 0, "(the file gives every site occupancy 0: read as 1)"},
        {"one unoccupied site among occupied ones",
         atom(1, " N", ' ', 0.0, "1.00") + atom(2, " CA", ' ', 1.5, "0.00") + atom(3, " C", ' ', 3.0, "1.00"), 2, 1,
         "sites of occupancy below 0.5 left out"},
        {"blank occupancy columns with alternative locations",
         atom(1, " N", ' ', 0.0, "") + atom(2, " CA", 'A', 1.5, "") + atom(3, " CA", 'B', 1.6, ""), 2, 1,
         "(the file gives every site occupancy 0: read as 1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prep::SourceStructure s;
        ASSERT_NO_THROW(s = prep::readStructureText(row.pdb, "model.pdb", "pdb"));
        EXPECT_EQ(s.atoms.size(), row.kept);
        EXPECT_EQ(s.disorderLeftOut, row.leftOut);
        EXPECT_NE(s.disorderRule.find(row.rule), std::string::npos) << s.disorderRule;
    }
}

TEST(Readers, BadInputNamesTheFileTheLineAndTheFix) {
    struct Row { const char* name; const char* format; std::string text; int line; const char* message; };
    const Row rows[] = {
        {"a.xyz", "xyz", "two\nx\nC 0 0 0\n", 1, "the first line of an XYZ file must be the number of atoms"},
        {"a.xyz", "xyz", "2\nx\nC 0 0 0\n", 4, "the file ends after 1 atoms, the first line says 2"},
        {"a.xyz", "xyz", "1\nx\nQq 0 0 0\n", 3, "unknown element 'Qq'"},
        {"a.xyz", "xyz", "1\nx\nC 0,5 0 0\n", 3, "coordinate '0,5' is not a number (a decimal point, not a comma)"},
        {"a.xyz", "xyz", "1\nx\nC 0 0\n", 3, "an atom line needs an element and x, y, z"},
        {"a.xyz", "xyz", "0\nempty\n", 0, "no atoms in the file: is it really in XYZ format?"},
        {"a.xyz", "xyz", "1\nLattice=\"1 0 0\"\nC 0 0 0\n", 2, "Lattice=\"...\" must hold nine numbers (the three cell vectors)"},
        {"a.cif", "cif", "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n", 0,
         "fractional coordinates but no cell: add _cell_length_a/b/c and _cell_angle_alpha/beta/gamma"},
        {"a.cif", "cif", "not a cif at all {\n", 0, "not a readable CIF file"},
        {"a.cif", "cif", "data_x\n_cell_length_a 5\n", 0, "no atom sites in any data block"},
        {"a.cml", "cml", "<molecule><atomArray><atom id=\"a1\" elementType=\"C\"/></atomArray></molecule>", 0,
         "atom a1 has no Cartesian x3, y3, z3"},
        {"a.cml", "cml", "<molecule><atomArray>", 1, "not a readable XML (CML) file"},
        {"a.pdb", "pdb", "HEADER nothing here\n", 0, "no atoms in the file: is it really in PDB format?"},
        // Found by fuzzing: numbers gemmi would overflow on, coordinates no cell can hold.
        {"a.xyz", "xyz", "1\nx\nC 1e300 0 0\n", 3, "atom 1 (C1) lies a million Angstrom or more from the origin"},
        {"a.cif", "cif", "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                         "_cell_angle_beta 90\n_cell_angle_gamma 90\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n"
                         "x+99999999999/2,y,z\nloop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                         "_atom_site_fract_z\nC1 0 0 0\n",
         0, "symmetry operator 'x+99999999999/2,y,z' is not a triplet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            prep::readStructureText(row.text, row.name, row.format);
            ADD_FAILURE() << "no error";
        } catch (const companion::Failure& f) {
            EXPECT_EQ(f.file, row.name);
            EXPECT_EQ(f.line, row.line);
            EXPECT_EQ(std::string(f.what()).rfind(row.message, 0), 0u) << f.what();
        }
    }
    EXPECT_THROW(prep::formatFromName("cage.mol2"), companion::Failure);
}

// Found by fuzzing: gemmi 0.5.7 reads an SSBOND distance past the end of a
// short record, and JSON refuses bytes that are not UTF-8.
TEST(Readers, ShortRecordsAndLatin1LabelsAreRead) {
    const std::string pdb =
        "SSBOND   1 CYS A    3    CYS A   40                          1555   1555  2.0\n"
        "ATOM      1  SG  CYS A   3       1.000   2.000   3.000  1.00  0.00           S\n";
    EXPECT_EQ(prep::readStructureText(pdb, "ss.pdb", "pdb").atoms.size(), 1u);
    TempDir dir;
    dir.write("latin.xyz", "2\ncage \xE9tudi\xE9" "e\nC 0 0 0\nC 3 0 0\n");
    prep::Options o;
    o.structure = dir / "latin.xyz";
    o.guestAt = std::array<double, 3>{1.5, 0, 0};
    std::string json = prep::prepJsonText(prep::prepare(o));
    EXPECT_NE(json.find("cage \xEF\xBF\xBDtudi\xEF\xBF\xBD" "e"), std::string::npos);  // U+FFFD
}

// Symmetry expansion: the sites of one conventional cell match the
// frameworks' formulas (special positions merged).
TEST(Symmetry, ZeoliteCellsMatchTheirFrameworkFormulas) {
    struct Row { const char* code; int si; int o; };
    const Row rows[] = {{"SOD", 12, 24}, {"LTA", 24, 48}, {"FAU", 192, 384}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        prep::SourceStructure s = prep::readStructure(zeolite(row.code));
        std::map<std::string, int> count;
        for (const prep::CellSite& site : prep::cellSites(s))
            ++count[s.atoms[static_cast<size_t>(site.source)].element.name()];
        EXPECT_EQ(count["Si"], row.si);
        EXPECT_EQ(count["O"], row.o);
    }
}

TEST(Symmetry, EveryImageIsItsOperatorPlusItsTranslation) {
    prep::SourceStructure s = prep::readStructure(zeolite("SOD"));
    for (const prep::CellSite& site : prep::cellSites(s)) {
        gemmi::Fractional f0 = s.cell.fractionalize(s.atoms[static_cast<size_t>(site.source)].pos);
        auto xyz = s.operators[static_cast<size_t>(site.op)].apply_to_xyz({f0.x, f0.y, f0.z});
        EXPECT_NEAR(xyz[0] + site.wrap[0], site.fract.x, 1e-9);
        EXPECT_NEAR(xyz[1] + site.wrap[1], site.fract.y, 1e-9);
        EXPECT_NEAR(xyz[2] + site.wrap[2], site.fract.z, 1e-9);
        EXPECT_GE(site.fract.x, 0.0);
        EXPECT_LT(site.fract.x, 1.0);
    }
}

}  // namespace
