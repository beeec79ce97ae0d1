// The structure as read from the user's file, before anything is chosen:
// its atoms (sites) in file order, its cell and symmetry operators when it
// is periodic, and the bonds the file itself lists. One reader per format;
// every reader throws companion::Failure naming the file (and the line,
// where the format has lines) for input it cannot use.
#pragma once

#include <gemmi/elem.hpp>      // Element
#include <gemmi/symmetry.hpp>  // Op
#include <gemmi/unitcell.hpp>  // UnitCell, Position, Fractional

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace prep {

struct Residue {
    std::string name, chain, seqid;
};

struct SourceAtom {
    std::string label;               // CIF label, PDB atom name, CML id, XYZ element+index
    gemmi::Element element{gemmi::El::X};
    std::optional<Residue> residue;  // PDB and mmCIF only
    int fileIndex = 0;               // 1-based, in file order
    gemmi::Position pos;             // Cartesian, Angstrom
    double occupancy = 1.0;
    int disorderGroup = 0;           // CIF _atom_site_disorder_group; 0: none
    char altloc = '\0';              // PDB/mmCIF alternative location
    int line = 0;                    // its line in the file (XYZ, PDB); 0: not known
};

// What a reader tolerated and the user should know, with its line (0: none).
struct FileNote {
    std::string message;
    int line = 0;
};

struct SourceStructure {
    std::string file;    // as given
    std::string format;  // cif, mmcif, pdb, xyz, cml
    std::string block;   // data block, entry id, XYZ comment, CML id
    bool periodic = false;
    gemmi::UnitCell cell;
    std::string spaceGroup;
    std::vector<gemmi::Op> operators;  // identity first; one (x,y,z) without a cell
    std::vector<SourceAtom> atoms;
    std::vector<std::pair<int, int>> bonds;  // the file's own connectivity, 0-based
    int atomsRead = 0;
    int disorderLeftOut = 0;
    // The sites left out (disorderLeftOut of them) and why: a selection that
    // names only these says so, and a guest residue of occupancy 0 is read.
    enum class LeftOut { ZeroResidue, LowOccupancy, MinorDisorder };
    std::vector<std::pair<SourceAtom, LeftOut>> leftOut;
    int zeroResidues = 0;  // residues of occupancy 0 throughout, among them
    int guestsReadBack = 0;  // their sites that --guest read back into atoms (prepare.h)
    std::string disorderRule;
    std::vector<FileNote> notes;
};

// The emptiest crystals (frameworks of the lowest density, protein
// crystals of much solvent) hold a few hundred cubic Angstrom per atom of
// the cell; a cell of more than this is a mistake (lengths in pm, a
// molecule's box written as a cell) and is refused when read.
constexpr double CELL_VOLUME_PER_ATOM_LIMIT = 1e4;

// A decimal number as structure files and options write it: an optional
// sign, digits with an optional point, an optional exponent (1.5, -.5, 2e-3),
// finite, and nothing else: no hexadecimal, inf, nan or blanks.
bool parseDecimal(const std::string& text, double& value);

// Format from the file name: .cif (small-molecule or mmCIF, by its tags),
// .mmcif, .pdb, .ent, .xyz, .extxyz, .cml; anything else is an error.
std::string formatFromName(const std::string& path);

// Reads a structure from its text; `name` is used in messages.
SourceStructure readStructureText(const std::string& text, const std::string& name,
                                  const std::string& format);
SourceStructure readStructure(const std::string& path);

// Keeps the major part of disordered or partially occupied sites (recorded
// in disorderLeftOut, disorderRule and leftOut). A residue whose every site
// has occupancy 0 (in a file where some site has more) is left out first:
// database exports write a guest so, and --guest may read it back
// (prepare.h). Called by the readers.
void keepMajorPart(SourceStructure& s);

}  // namespace prep
