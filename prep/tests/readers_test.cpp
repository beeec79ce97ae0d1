// Each structure format read into atoms, cell and symmetry; the bad inputs
// each with their message.
#include <gtest/gtest.h>

#include <sys/stat.h>  // mkfifo

#include <algorithm>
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

TEST(Readers, AnExtendedXyzAtomKeepsItsPlaceInACellGivenInAnyOrientation) {
    // The same two argon atoms with a along x, and turned by 90 degrees
    // about z (a along y): the reader's cell stands a along x either way,
    // so the turned file's atoms must turn with it.
    const prep::SourceStructure standard =
        prep::readStructureText("2\nLattice=\"6 0 0 0 8 0 0 0 9\"\nAr 0 0 0\nAr 2 1 4.5\n", "standard.xyz", "xyz");
    const prep::SourceStructure turned =
        prep::readStructureText("2\nLattice=\"0 6 0 -8 0 0 0 0 9\"\nAr 0 0 0\nAr -1 2 4.5\n", "turned.xyz", "xyz");
    ASSERT_EQ(turned.atoms.size(), 2u);
    const gemmi::Fractional f = turned.cell.fractionalize(turned.atoms[1].pos);
    EXPECT_NEAR(f.x, 2.0 / 6, 1e-12);
    EXPECT_NEAR(f.y, 1.0 / 8, 1e-12);
    EXPECT_NEAR(f.z, 0.5, 1e-12);
    EXPECT_NEAR(turned.atoms[1].pos.dist(standard.atoms[1].pos), 0.0, 1e-12);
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
        {"a.cml", "cml", "<molecule>\n<atomArray>\n<atom id=\"a1\" elementType=\"C\"/></atomArray></molecule>", 3,
         "atom a1 has no Cartesian x3, y3, z3"},
        {"a.cml", "cml", "<molecule><atomArray>", 1, "not a readable XML (CML) file"},
        {"a.pdb", "pdb", "HEADER nothing here\n", 0, "no atoms in the file: is it really in PDB format?"},
        // Found by fuzzing: numbers gemmi would overflow on, coordinates no cell can hold.
        {"a.xyz", "xyz", "1\nx\nC 1e300 0 0\n", 3, "atom 1 (C1) lies a million Angstrom or more from the origin"},
        // Numbers as the formats write them: no hexadecimal, inf or nan.
        {"a.xyz", "xyz", "1\nx\nC 0x10 0 0\n", 3, "coordinate '0x10' is not a number"},
        {"a.xyz", "xyz", "1\nx\nC nan 0 0\n", 3, "coordinate 'nan' is not a number"},
        {"a.xyz", "xyz", "0x1\nx\nC 0 0 0\n", 1, "the first line of an XYZ file must be the number of atoms"},
        {"a.xyz", "xyz", "1\nLattice=\"0x5 0 0 0 5 0 0 0 5\"\nC 0 0 0\n", 2, "Lattice value '0x5' is not a number"},
        {"a.cml", "cml", "<molecule><atomArray><atom id=\"a1\" elementType=\"C\" x3=\"0x1\" y3=\"0\" z3=\"0\"/></atomArray></molecule>",
         1, "atom a1 has no Cartesian x3, y3, z3 (decimal numbers)"},
        // An XYZ count that is too small: an atom line after the frame.
        {"a.xyz", "xyz", "1\nx\nC 0 0 0\nC 3 0 0\n", 4, "more lines after the 1 atoms the first line counts: correct the count"},
        // A cell far too large for its atoms (lengths in pm, not Angstrom).
        {"a.xyz", "xyz", "2\nLattice=\"1000 0 0 0 1000 0 0 0 1000\"\nC 0 0 0\nC 1.5 0 0\n", 0,
         "the cell (1000.0 x 1000.0 x 1000.0) holds 500000000 cubic Angstrom per atom, where real crystals hold a few hundred"},
        {"a.cif", "cif", "data_x\n_cell_length_a 100000\n_cell_length_b 100000\n_cell_length_c 100000\n_cell_angle_alpha 90\n"
                         "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                         "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 0 0 0\n",
         0, "the cell (100000.0 x 100000.0 x 100000.0) holds"},
        // Occupancies below zero are no occupancies.
        {"a.cif", "cif", "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                         "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                         "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\nC1 0 0 0 -0.5\n",
         0, "site C1 has a negative occupancy"},
        // An mmCIF coordinate that is not a number: said so, not "far away".
        {"a.cif", "cif", "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
                         "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
                         "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                         "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
                         "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_atom_id\n_atom_site.pdbx_PDB_model_num\n"
                         "HETATM 1 C C1 . FUL A 1 . ? abc 1.236 3.328 1.00 0.00 1 FUL A C1 1\n",
         0, "atom 1 (C1): its x coordinate is not a number"},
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

// An ATOM line in the PDB's columns, with fields given as text: x, y, z,
// occupancy, and what follows column 66.
std::string pdbAtom(int serial, const char* x, const char* y, const char* z, const char* occupancy = "  1.00",
                    const char* tail = "           C") {
    char line[160];
    std::snprintf(line, sizeof line, "ATOM  %5d  C   GLY A   1    %s%s%s%s  0.00%s", serial, x, y, z, occupancy, tail);
    return line;
}

// The PDB format read as it is written: any line end, the identifier of
// old files in columns 73-80; what it does not allow refused with its line.
TEST(Readers, PdbRecordsAsTheFormatHasThem) {
    const std::string a = pdbAtom(1, "   1.000", "   2.000", "   3.000"), b = pdbAtom(2, "   2.500", "   2.000", "   3.000");
    struct Row { const char* what; std::string text; size_t atoms; double secondX; };
    const Row rows[] = {
        {"LF", a + "\n" + b + "\n", 2, 2.5},
        {"CR LF", a + "\r\n" + b + "\r\n", 2, 2.5},
        {"CR alone (old Mac files)", a + "\r" + b + "\r", 2, 2.5},
        {"no line end at the end", a + "\n" + b, 2, 2.5},
        {"an identifier in columns 73-80", a.substr(0, 66) + "      1ABC 186\n" + b.substr(0, 66) + "      1ABC 187\n", 2, 2.5},
        {"a line number of four digits there", a.substr(0, 66) + "      1ABC1704\n" + b.substr(0, 66) + "      1ABC1705\n", 2, 2.5},
        {"a charge in columns 79-80", a.substr(0, 78) + "2+\n" + b + "\n", 2, 2.5},
        {"F8.4 in the coordinate columns", pdbAtom(1, "  1.0000", "  2.0000", "  3.0000") + "\n" + b + "\n", 2, 2.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        prep::SourceStructure s;
        ASSERT_NO_THROW(s = prep::readStructureText(row.text, "m.pdb", "pdb"));
        ASSERT_EQ(s.atoms.size(), row.atoms);
        EXPECT_EQ(s.atoms[1].pos.x, row.secondX);
        EXPECT_EQ(s.atoms[0].element.name(), std::string("C"));
        EXPECT_TRUE(s.notes.empty());
    }
    // The xenon in C60, every line ended by CR alone: all 61 atoms.
    std::string cr = companion::readText(fixture("xe_c60.pdb"));
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    EXPECT_EQ(prep::readStructureText(cr, "cr.pdb", "pdb").atoms.size(), 61u);
}

TEST(Readers, PdbLinesTheFormatDoesNotAllow) {
    const std::string a = pdbAtom(1, "   1.000", "   2.000", "   3.000") + "\n";
    struct Row { const char* what; std::string line; const char* message; };
    const Row rows[] = {
        {"letters in x", pdbAtom(2, "  abc.de", "   2.000", "   3.000"),
         "the coordinate x (columns 31-38) '  abc.de' is not a number ending in its last column"},
        {"nan in z", pdbAtom(2, "   1.000", "   2.000", "     nan"), "the coordinate z (columns 47-54) '     nan' is not a number"},
        {"shifted right by a column", " " + pdbAtom(2, "   1.000", "   2.000", "   3.000"),
         "the atom record starts in column 2: a PDB record starts in column 1; is the line shifted?"},
        {"shifted right from column 30 on", [] {
             std::string line = pdbAtom(2, "   1.000", "   2.000", "   3.000");
             return line.insert(29, " ");
         }(), "the coordinate y (columns 39-46) '0   2.00' is not a number ending in its last column: is the line shifted"},
        {"shifted left from column 30 on", pdbAtom(2, "   1.000", "   2.000", "   3.000").erase(29, 1),
         "the coordinate x (columns 31-38) '  1.000 ' is not a number ending in its last column"},
        {"cut in the coordinates", pdbAtom(2, "   1.000", "   2.000", "   3.000").substr(0, 44),
         "the atom line ends at column 44, before the end of z (column 54): is it cut?"},
        {"cut before the occupancy", pdbAtom(2, "   1.000", "   2.000", "   3.000").substr(0, 56),
         "the atom line gives no occupancy (columns 55-60) while line 1 does: is it cut?"},
        {"a negative occupancy", pdbAtom(2, "   1.000", "   2.000", "   3.000", " -0.50"),
         "the occupancy (columns 55-60) ' -0.50' is negative"},
        // Found by fuzzing: gemmi keeps LINK records as C strings and read past a NUL.
        {"a NUL byte", std::string("LINK        O   HOH A   1") + '\0' + "                O   HOH A   2", "the line holds a NUL byte"},
        {"no charge in columns 79-80", pdbAtom(2, "   1.000", "   2.000", "   3.000", "  1.00", "           CX?"),
         "columns 79-80 'X?' are not a charge (such as 2+ or 1-) nor part of an identifier in columns 73-80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            prep::readStructureText(a + row.line + "\n", "m.pdb", "pdb");
            ADD_FAILURE() << "no error";
        } catch (const companion::Failure& f) {
            EXPECT_EQ(f.file, "m.pdb");
            EXPECT_EQ(f.line, 2);
            EXPECT_EQ(std::string(f.what()).rfind(row.message, 0), 0u) << f.what();
        }
    }
}

// Old PDB files (before 1996) carry the entry's identifier and a line
// number in columns 73-80: HIV-1 protease with the inhibitor VX-478
// (residue 478), as PyMOL bundles it.
TEST(Readers, AnOldPdbFileWithIdentifiersInColumns73To80) {
    prep::SourceStructure s = prep::readStructure(fixture("1hpv.pdb"));
    EXPECT_EQ(s.atomsRead, 1631);
    EXPECT_TRUE(s.periodic);
    EXPECT_NEAR(s.cell.c, 83.8, 1e-9);
    EXPECT_EQ(s.atoms[0].element.name(), std::string("N"));
    size_t ligand = 0;
    for (const prep::SourceAtom& a : s.atoms)
        if (a.residue && a.residue->name == "478") ++ligand;
    EXPECT_EQ(ligand, 35u);
    EXPECT_TRUE(s.notes.empty());
}

// What a format tolerates but the user should know, with its line.
TEST(Readers, ToleratedInputIsNotedWithItsLine) {
    const std::string cell = "_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                             "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n"
                             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    struct Row { const char* name; const char* format; std::string text; size_t atoms; int line; const char* note; };
    const Row rows[] = {
        {"t.xyz", "xyz", "1\nframe 1\nC 0 0 0\n1\nframe 2\nC 1 0 0\n", 1, 4,
         "the file holds more frames from this line on; the first frame is read"},
        {"t.pdb", "pdb", pdbAtom(1, "   1.000", "   2.000", "   3.000") + "\nEND\n" + pdbAtom(2, "   2.000", "   2.000", "   3.000") + "\n",
         1, 3, "the file goes on after END (line 2); what follows is not read"},
        {"t.cif", "cif", "data_first\n" + cell + "C1 0 0 0\n\ndata_second\n" + cell + "C1 0.5 0 0\nC2 0 0.5 0\n", 1, 16,
         "data block 'second' holds atom sites too; only the first such block, 'first', is read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prep::SourceStructure s = prep::readStructureText(row.text, row.name, row.format);
        EXPECT_EQ(s.atoms.size(), row.atoms);
        ASSERT_EQ(s.notes.size(), 1u);
        EXPECT_EQ(s.notes[0].line, row.line);
        EXPECT_EQ(s.notes[0].message, row.note);
    }
}

// Every reader reads through companion::readText: regular files only,
// refused by their type before a byte is read (a FIFO would block, a
// device never end), and not beyond the size bound.
TEST(Readers, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.xyz").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.xyz");
    fs::create_directory(dir / "folder.xyz");
    dir.write("big.xyz", "1\nx\nC 0 0 0\n");
    struct Row { std::string path; const char* message; };
    const Row rows[] = {
        {dir / "fifo.xyz", "is a FIFO, not a regular file"},
        {dir / "zero.xyz", "is a device, not a regular file"},
        {dir / "folder.xyz", "is a folder, not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        try {
            prep::readStructure(row.path);
            ADD_FAILURE() << "no error";
        } catch (const companion::Failure& f) {
            EXPECT_EQ(f.file, row.path);
            EXPECT_EQ(std::string(f.what()), row.message);
        }
    }
    EXPECT_EQ(companion::readText(dir / "big.xyz", 12), "1\nx\nC 0 0 0\n");
    try {
        companion::readText(dir / "big.xyz", 11);
        ADD_FAILURE() << "no error";
    } catch (const companion::Failure& f) {
        EXPECT_EQ(std::string(f.what()), "the file is larger than 11 bytes, more than any real input file");
    }
}

// Found by fuzzing: gemmi 0.5.7 reads an SSBOND distance past the end of a
// short record and adds up DBREF2's ten-column integers in an int (which
// overflows), and JSON refuses bytes that are not UTF-8.
TEST(Readers, ShortRecordsAndLatin1LabelsAreRead) {
    const std::string pdb =
        "SSBOND   1 CYS A    3    CYS A   40                          1555   1555  2.0\n"
        "DBREF1 1ABC A    1   40  UNP                  C6666666ON\n"
        "DBREF2 1ABC A     C6666666ON                 7777777777  7777777777\n"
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
