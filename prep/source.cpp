// Readers of the structure formats chemists have: small-molecule CIF and
// mmCIF (gemmi's CIF parser), PDB (gemmi's reader), XYZ and extended XYZ
// (read here: one count line, one comment line, one atom a line) and CML
// (pugixml). Each gives a SourceStructure in Cartesian Angstrom.
#include "prep/source.h"

#include <gemmi/cif.hpp>     // cif::read_memory
#include <gemmi/mmcif.hpp>   // make_structure_from_block (mmCIF)
#include <gemmi/model.hpp>   // Structure
#include <gemmi/pdb.hpp>     // read_pdb_string
#include <gemmi/smcif.hpp>   // make_small_structure_from_block
#include <pugixml.hpp>       // CML

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/text.h"

namespace prep {

using companion::Failure;

namespace {

std::string lowerExtension(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// An element symbol from a label such as "C12", "Si1" or "XE": the leading
// letters, tried as two letters and then as one.
gemmi::Element elementFromSymbol(const std::string& token) {
    std::string letters;
    for (char c : token) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        letters += c;
    }
    if (letters.empty()) return gemmi::Element(gemmi::El::X);
    if (letters.size() >= 2) {
        gemmi::Element two(letters.substr(0, 2));
        if (two != gemmi::El::X) return two;
    }
    return gemmi::Element(letters.substr(0, 1));
}

// The lines of a text, whatever its line ends: LF, CR LF, or CR alone (old
// Mac files); a last line without an end counts.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Text of the file quoted in a message: control characters shown as '?'.
std::string shown(const std::string& text) {
    std::string out = text.substr(0, 80);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::vector<std::string> splitWhite(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    std::string t;
    while (in >> t) tokens.push_back(t);
    return tokens;
}

void putIdentityFirst(std::vector<gemmi::Op>& ops) {
    auto it = std::find(ops.begin(), ops.end(), gemmi::Op::identity());
    if (it == ops.end())
        ops.insert(ops.begin(), gemmi::Op::identity());
    else
        std::rotate(ops.begin(), it, it + 1);
}

std::vector<gemmi::Op> operatorsOf(const gemmi::SpaceGroup& sg) {
    std::vector<gemmi::Op> ops;
    for (gemmi::Op op : sg.operations()) ops.push_back(op);
    return ops;
}

SourceStructure fromSmallBlock(const gemmi::cif::Block& block, const std::string& name) {
    // gemmi reads the disorder groups as int without an overflow check.
    if (gemmi::cif::Column groups = const_cast<gemmi::cif::Block&>(block).find_values("_atom_site_disorder_group"))
        for (const std::string& g : groups)
            if (g.size() > 6)
                throw Failure("disorder group '" + g + "' is not a small whole number", name);
    gemmi::SmallStructure small = gemmi::make_small_structure_from_block(block);
    SourceStructure s;
    s.file = name;
    s.format = "cif";
    s.block = block.name;
    if (!small.cell.is_crystal())
        throw Failure("fractional coordinates but no cell: add _cell_length_a/b/c and _cell_angle_alpha/beta/gamma", name);
    s.periodic = true;
    s.cell = small.cell;
    s.spaceGroup = small.spacegroup_hm;
    gemmi::cif::Block& b = const_cast<gemmi::cif::Block&>(block);
    for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
        gemmi::cif::Column col = b.find_values(tag);
        if (!col) continue;
        for (const std::string& value : col) {
            std::string triplet = gemmi::cif::as_string(value);
            // gemmi's parser overflows on numbers of many digits: refuse them first.
            bool plain = triplet.size() < 80 &&
                         triplet.find_first_not_of("xyzXYZ0123456789+-*/., ") == std::string::npos;
            for (size_t run = 0, k = 0; plain && k < triplet.size(); ++k) {
                run = std::isdigit(static_cast<unsigned char>(triplet[k])) ? run + 1 : 0;
                plain = run <= 6;
            }
            if (!plain)
                throw Failure("symmetry operator '" + triplet + "' is not a triplet such as -x,y+1/2,z", name);
            try {
                s.operators.push_back(gemmi::parse_triplet(triplet));
            } catch (const std::exception&) {
                throw Failure("symmetry operator '" + triplet + "' is not a triplet such as -x,y+1/2,z", name);
            }
        }
        break;
    }
    if (s.operators.empty()) {
        const gemmi::SpaceGroup* sg = small.find_spacegroup();
        if (!sg)
            throw Failure("no symmetry operators and no known space group name; add _space_group_symop_operation_xyz (just x,y,z for P1)", name);
        s.operators = operatorsOf(*sg);
        s.spaceGroup = sg->xhm();
    }
    putIdentityFirst(s.operators);
    int index = 0;
    for (const gemmi::SmallStructure::Site& site : small.sites) {
        ++index;
        if (std::isnan(site.fract.x) || std::isnan(site.fract.y) || std::isnan(site.fract.z))
            throw Failure("site " + shown(site.label) + " has no fractional coordinates (_atom_site_fract_x/y/z)", name);
        SourceAtom a;
        a.label = site.label;
        a.element = site.element;
        if (a.element == gemmi::El::X)
            throw Failure("unknown element '" + shown(site.type_symbol) + "' of site " + shown(site.label) +
                              "; give _atom_site_type_symbol as an element symbol",
                          name);
        a.fileIndex = index;
        a.pos = s.cell.orthogonalize(site.fract);
        a.occupancy = std::isnan(site.occ) ? 1.0 : site.occ;
        if (a.occupancy < 0)
            throw Failure("site " + shown(site.label) + " has a negative occupancy (" + std::to_string(site.occ) +
                              "); correct _atom_site_occupancy",
                          name);
        a.disorderGroup = site.disorder_group;
        s.atoms.push_back(a);
    }
    return s;
}

SourceStructure fromMacromolecule(gemmi::Structure st, const std::string& name, const std::string& format) {
    SourceStructure s;
    s.file = name;
    s.format = format;
    s.block = st.name;
    if (st.models.empty()) throw Failure("no atoms found: is this a " + format + " file?", name);
    if (st.cell.is_crystal()) {
        const gemmi::SpaceGroup* sg = st.find_spacegroup();
        if (!sg)
            throw Failure("unknown space group '" + st.spacegroup_hm + "' of the cell; correct it or remove the cell record", name);
        s.periodic = true;
        s.cell = st.cell;
        s.spaceGroup = sg->xhm();
        s.operators = operatorsOf(*sg);
    }
    putIdentityFirst(s.operators);
    int index = 0;
    for (const gemmi::Chain& chain : st.models[0].chains)
        for (const gemmi::Residue& res : chain.residues)
            for (const gemmi::Atom& atom : res.atoms) {
                SourceAtom a;
                a.label = atom.name;
                a.element = atom.element;
                a.fileIndex = ++index;
                if (a.element == gemmi::El::X)
                    throw Failure("atom " + std::to_string(index) + " (" + shown(atom.name) + " of " + shown(res.name) +
                                      " " + res.seqid.str() + ") has no known element; fill the element columns",
                                  name);
                a.residue = Residue{res.name, chain.name, res.seqid.str()};
                a.pos = atom.pos;
                a.occupancy = atom.occ;
                if (a.occupancy < 0)
                    throw Failure("atom " + std::to_string(index) + " (" + shown(atom.name) + " of " + shown(res.name) +
                                      ") has a negative occupancy; correct it",
                                  name);
                a.altloc = atom.altloc;
                s.atoms.push_back(a);
            }
    return s;
}

SourceStructure readCif(const std::string& text, const std::string& name, const std::string& format) {
    gemmi::cif::Document doc;
    try {
        doc = gemmi::cif::read_memory(text.data(), text.size(), name.c_str());
    } catch (const std::exception& e) {
        throw Failure(std::string("not a readable CIF file: ") + e.what(), name);
    }
    // The line of "data_NAME" (gemmi keeps the lines of the items only).
    auto lineOfBlock = [&](const std::string& blockName) {
        std::vector<std::string> lines = splitLines(text);
        for (size_t k = 0; k < lines.size(); ++k) {
            std::string head = lines[k].substr(0, 5 + blockName.size());
            for (size_t c = 0; c < 5 && c < head.size(); ++c) head[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(head[c])));
            if (head == "data_" + blockName) return static_cast<int>(k) + 1;
        }
        return 0;
    };
    // The first block with atom sites is read; a note names the next one.
    auto noteOtherBlocks = [&](SourceStructure& s, const gemmi::cif::Block& read) {
        for (const gemmi::cif::Block& other : doc.blocks) {
            gemmi::cif::Block& b = const_cast<gemmi::cif::Block&>(other);
            if (&other == &read || !(b.find_values("_atom_site_fract_x") || b.find_values("_atom_site.Cartn_x"))) continue;
            s.notes.push_back({"data block '" + shown(other.name) + "' holds atom sites too; only the first such block, '" +
                                   shown(read.name) + "', is read",
                               lineOfBlock(other.name)});
            break;
        }
        return s;
    };
    for (gemmi::cif::Block& block : doc.blocks)
        if (format != "mmcif" && block.find_values("_atom_site_fract_x")) {
            SourceStructure s = fromSmallBlock(block, name);
            return noteOtherBlocks(s, block);
        }
    for (gemmi::cif::Block& block : doc.blocks)
        if (block.find_values("_atom_site.Cartn_x")) {
            // gemmi reads these as int without an overflow check.
            for (const char* tag : {"_atom_site.auth_seq_id", "_atom_site.label_seq_id", "_atom_site.pdbx_PDB_model_num",
                                    "_atom_site.pdbx_formal_charge"})
                if (gemmi::cif::Column col = block.find_values(tag))
                    for (const std::string& v : col)
                        if (v.size() > 9)
                            throw Failure(std::string(tag) + " '" + v + "' is not a small whole number", name);
            try {
                SourceStructure s = fromMacromolecule(gemmi::make_structure_from_block(block), name, "mmcif");
                return noteOtherBlocks(s, block);
            } catch (const Failure&) {
                throw;
            } catch (const std::exception& e) {
                throw Failure(std::string("cannot read the mmCIF atoms: ") + e.what(), name);
            }
        }
    throw Failure("no atom sites in any data block (a loop of _atom_site_fract_x/y/z, or _atom_site.Cartn_x for mmCIF)", name);
}

// A PDB atom record: ATOM or HETATM, as gemmi tells them (the first four
// letters, in any case); ANISOU, SIGATM and SIGUIJ carry columns 73-80 too.
bool atomRecord(const std::string& line) {
    std::string head = line.substr(0, 4);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head == "ATOM" || head == "HETA";
}
bool columns73To80Record(const std::string& line) {
    std::string head = line.substr(0, 6);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return atomRecord(line) || head == "ANISOU" || head == "SIGATM" || head == "SIGUIJ";
}
// The record names of the PDB format (version 3.3, and those of the older
// versions that old files carry); a line of another name is not read.
bool knownRecord(const std::string& line) {
    static const char* const names[] = {
        "HEADER", "OBSLTE", "TITLE", "SPLIT", "CAVEAT", "COMPND", "SOURCE", "KEYWDS", "EXPDTA", "NUMMDL", "MDLTYP",
        "AUTHOR", "REVDAT", "SPRSDE", "JRNL", "REMARK", "DBREF", "DBREF1", "DBREF2", "SEQADV", "SEQRES", "MODRES",
        "HET", "HETNAM", "HETSYN", "FORMUL", "HELIX", "SHEET", "TURN", "SSBOND", "LINK", "CISPEP", "SITE", "HYDBND",
        "SLTBRG", "CRYST1", "ORIGX1", "ORIGX2", "ORIGX3", "SCALE1", "SCALE2", "SCALE3", "MTRIX1", "MTRIX2", "MTRIX3",
        "TVECT", "MODEL", "ATOM", "ANISOU", "SIGATM", "SIGUIJ", "TER", "HETATM", "ENDMDL", "CONECT", "MASTER", "END",
        "FTNOTE", "USER"};
    std::string head = line.substr(0, 6);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head.empty()) return true;  // a blank line
    for (const char* name : names)
        if (head == name) return true;
    return false;
}

// The records read from gemmi's structure: the entry's name, the cell and
// its matrices, the models and their atoms. The others are checked (a
// known name) but not handed over: gemmi 0.5.7 adds up an integer field
// of ten columns (those of DBREF2) in an int, which overflows.
bool recordForGemmi(const std::string& line) {
    static const char* const names[] = {"HEADER", "CRYST1", "SCALE1", "SCALE2", "SCALE3", "ORIGX1", "ORIGX2", "ORIGX3",
                                        "MTRIX1", "MTRIX2", "MTRIX3", "MODEL",  "ENDMDL", "ATOM",   "HETATM", "TER"};
    std::string head = line.substr(0, 6);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* name : names)
        if (head == name) return true;
    return false;
}

bool endRecord(const std::string& line) {
    if (line.size() < 3) return false;
    std::string head = line.substr(0, 3);
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return head == "END" && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

// Is `field` a PDB real: blanks, then an optional sign, digits with an
// optional point, reaching the field's last column (F8.3 and its kin)?
bool pdbReal(const std::string& field) {
    size_t start = field.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    std::string number = field.substr(start);
    double ignored;
    return number.find_first_of("eE") == std::string::npos && parseDecimal(number, ignored);
}

// Columns first..last (1-based) of a line, blank where it is shorter.
std::string columns(const std::string& line, size_t first, size_t last) {
    std::string field = first <= line.size() ? line.substr(first - 1, last - first + 1) : "";
    field.resize(last - first + 1, ' ');
    return field;
}

// The PDB text checked line by line as the format has it, and given to
// gemmi in the form it reads. gemmi takes any text in a number's columns as
// a number (abc.de is 0) and blank columns of a short line as zeros (a cut
// line would have occupancy 0); here every coordinate field must be a
// number that ends in the field's last column (a line shifted by a column
// breaks one), a line must reach column 54 (z), and an occupancy is either
// given on every atom line or on none. Before 1996 columns 73-80 held the
// entry's identifier and a line number ("1HPV1704"), where gemmi now reads
// the element (77-78) and the charge (79-80): columns 73-80 of such a line
// are blanked, and the element comes from the atom name. Lines end in LF,
// CR LF or CR alone. gemmi 0.5.7 reads some fields (the distance of SSBOND,
// columns 74-78) past the end of a shorter line: every line is padded with
// blanks to 80, which in fixed columns changes nothing. Only the records
// read from its structure are handed over (recordForGemmi). Nothing after
// END is read (a note says so).
std::string pdbForGemmi(const std::string& text, const std::string& name, std::vector<FileNote>& notes) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::vector<std::string> lines = splitLines(text);
    int firstWithOccupancy = 0, firstWithout = 0, unknown = 0, firstUnknown = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string line = lines[k];
        const int number = static_cast<int>(k) + 1;
        // gemmi keeps some records as C strings: a NUL would cut them short.
        if (line.find('\0') != std::string::npos)
            throw Failure("the line holds a NUL byte: a PDB file is text", name, number);
        size_t start = line.find_first_not_of(" \t");
        if (start != 0 && start != std::string::npos && atomRecord(line.substr(start)))
            throw Failure("the atom record starts in column " + std::to_string(start + 1) +
                              ": a PDB record starts in column 1; is the line shifted?",
                          name, number);
        if (!knownRecord(line) && ++unknown == 1) firstUnknown = number;
        if (endRecord(line)) {
            for (size_t rest = k + 1; rest < lines.size(); ++rest)
                if (lines[rest].find_first_not_of(" \t") != std::string::npos) {
                    notes.push_back({"the file goes on after END (line " + std::to_string(number) +
                                         "); what follows is not read",
                                     static_cast<int>(rest) + 1});
                    break;
                }
            out += line + '\n';
            break;
        }
        if (!knownRecord(line) || !recordForGemmi(line)) continue;
        if (atomRecord(line)) {
            if (line.size() < 54)
                throw Failure("the atom line ends at column " + std::to_string(line.size()) +
                                  ", before the end of z (column 54): is it cut?",
                              name, number);
            const char* axes[3] = {"x (columns 31-38)", "y (columns 39-46)", "z (columns 47-54)"};
            for (int a = 0; a < 3; ++a) {
                std::string field = columns(line, 31 + 8 * static_cast<size_t>(a), 38 + 8 * static_cast<size_t>(a));
                if (!pdbReal(field))
                    throw Failure("the coordinate " + std::string(axes[a]) + " '" + shown(field) +
                                      "' is not a number ending in its last column: is the line shifted or damaged?",
                                  name, number);
            }
            std::string occupancy = columns(line, 55, 60);
            if (occupancy.find_first_not_of(' ') == std::string::npos) {
                if (!firstWithout) firstWithout = number;
            } else {
                if (!pdbReal(occupancy))
                    throw Failure("the occupancy (columns 55-60) '" + shown(occupancy) + "' is not a number", name, number);
                if (std::strtod(occupancy.c_str(), nullptr) < 0)
                    throw Failure("the occupancy (columns 55-60) '" + occupancy + "' is negative", name, number);
                if (!firstWithOccupancy) firstWithOccupancy = number;
            }
            if (firstWithOccupancy && firstWithout)
                throw Failure("the atom line gives no occupancy (columns 55-60) while line " +
                                  std::to_string(firstWithOccupancy) + " does: is it cut?",
                              name, firstWithout);
        }
        if (columns73To80Record(line) && line.size() > 78) {
            // A charge: blank, 2+ or 1- (gemmi also takes +2 and a digit alone).
            char c1 = line[78], c2 = line.size() > 79 ? line[79] : ' ';
            auto sign = [](char c) { return c == '+' || c == '-' || c == ' '; };
            bool digit1 = std::isdigit(static_cast<unsigned char>(c1)), digit2 = std::isdigit(static_cast<unsigned char>(c2));
            bool charge = (c1 == ' ' && c2 == ' ') || (digit1 && sign(c2)) || (digit2 && sign(c1));
            std::string tail = columns(line, 77, 80);
            if (!charge && tail.find_first_not_of("0123456789 ") == std::string::npos)
                line = line.substr(0, 72);
            else if (!charge)
                throw Failure("columns 79-80 '" + shown(columns(line, 79, 80)) +
                                  "' are not a charge (such as 2+ or 1-) nor part of an identifier in columns 73-80",
                              name, number);
        }
        if (line.size() < 80) line.resize(80, ' ');
        out += line;
        out += '\n';
    }
    if (unknown)
        notes.insert(notes.begin(), {"'" + shown(columns(lines[static_cast<size_t>(firstUnknown) - 1], 1, 6)) +
                                         "' is no PDB record: the line is not read" +
                                         (unknown > 1 ? " (nor " + std::to_string(unknown - 1) + " more such lines)" : "") +
                                         "; is it shifted?",
                                     firstUnknown});
    return out;
}

SourceStructure readPdb(const std::string& text, const std::string& name) {
    std::vector<FileNote> notes;
    std::string records = pdbForGemmi(text, name, notes);
    try {
        SourceStructure s = fromMacromolecule(gemmi::read_pdb_string(records, name), name, "pdb");
        s.notes = std::move(notes);
        return s;
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(std::string("not a readable PDB file: ") + e.what(), name);
    }
}

// Extended XYZ: Lattice="ax ay az bx by bz cx cy cz" on the comment line.
bool latticeOf(const std::string& comment, gemmi::Mat33& vectors, const std::string& name) {
    size_t at = comment.find("Lattice=\"");
    if (at == std::string::npos) return false;
    size_t start = at + 9, end = comment.find('"', start);
    std::vector<std::string> t = splitWhite(comment.substr(start, end == std::string::npos ? std::string::npos : end - start));
    double v[9];
    if (end == std::string::npos || t.size() != 9)
        throw Failure("Lattice=\"...\" must hold nine numbers (the three cell vectors)", name, 2);
    for (int i = 0; i < 9; ++i)
        if (!parseDecimal(t[i], v[i])) throw Failure("Lattice value '" + t[i] + "' is not a number", name, 2);
    vectors = gemmi::Mat33(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return true;
}

// The atom count of an XYZ frame: a whole number alone on its line.
bool countLine(const std::string& line, long& count) {
    std::vector<std::string> t = splitWhite(line);
    if (t.size() != 1 || t[0].size() > 8 ||
        t[0].find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::strtol(t[0].c_str(), nullptr, 10);
    return true;
}

SourceStructure readXyz(const std::string& text, const std::string& name) {
    std::vector<std::string> lines = splitLines(text);
    long count = -1;
    if (lines.empty() || !countLine(lines[0], count) || count > 10000000)
        throw Failure("the first line of an XYZ file must be the number of atoms", name, 1);
    SourceStructure s;
    s.file = name;
    s.format = "xyz";
    s.block = lines.size() > 1 ? lines[1] : "";
    gemmi::Mat33 vectors, toFractions;
    if (lines.size() > 1 && latticeOf(lines[1], vectors, name)) {
        s.periodic = true;
        s.cell.set_from_vectors(vectors.row_copy(0), vectors.row_copy(1), vectors.row_copy(2));
        if (!s.cell.is_crystal() || !(s.cell.volume > 0))
            throw Failure("the Lattice vectors do not span a cell", name, 2);
        toFractions = vectors.transpose().inverse();  // the vectors are its rows
        s.spaceGroup = "P 1";
        s.block.clear();
    }
    putIdentityFirst(s.operators);
    for (long i = 0; i < count; ++i) {
        int lineNumber = static_cast<int>(i) + 3;
        if (static_cast<size_t>(lineNumber) > lines.size())
            throw Failure("the file ends after " + std::to_string(i) + " atoms, the first line says " +
                              std::to_string(count),
                          name, lineNumber);
        std::vector<std::string> t = splitWhite(lines[lineNumber - 1]);
        if (t.size() < 4) throw Failure("an atom line needs an element and x, y, z", name, lineNumber);
        SourceAtom a;
        a.element = elementFromSymbol(t[0]);
        if (a.element == gemmi::El::X)
            throw Failure("unknown element '" + shown(t[0]) + "'", name, lineNumber);
        double xyz[3];
        for (int k = 0; k < 3; ++k)
            if (!parseDecimal(t[k + 1], xyz[k]))
                throw Failure("coordinate '" + shown(t[k + 1]) + "' is not a number (a decimal point, not a comma)", name,
                              lineNumber);
        a.pos = gemmi::Position(xyz[0], xyz[1], xyz[2]);
        // The cell stands in gemmi's standard orientation, which a Lattice
        // of the file need not share: the atom keeps its fractions of the
        // file's own vectors.
        if (s.periodic) {
            const gemmi::Vec3 f = toFractions.multiply(a.pos);
            a.pos = s.cell.orthogonalize(gemmi::Fractional(f.x, f.y, f.z));
        }
        a.fileIndex = static_cast<int>(i) + 1;
        a.line = lineNumber;
        a.label = std::string(a.element.name()) + std::to_string(a.fileIndex);
        s.atoms.push_back(a);
    }
    // After the frame: nothing, blank lines, or the count line of the next
    // frame (a trajectory: the first frame is read). An atom line there
    // means a count that is too small.
    for (size_t k = static_cast<size_t>(count) + 2; k < lines.size(); ++k) {
        if (splitWhite(lines[k]).empty()) continue;
        const int lineNumber = static_cast<int>(k) + 1;
        long next = 0;
        if (!countLine(lines[k], next))
            throw Failure("more lines after the " + std::to_string(count) +
                              " atoms the first line counts: correct the count",
                          name, lineNumber);
        s.notes.push_back({"the file holds more frames from this line on; the first frame is read", lineNumber});
        break;
    }
    return s;
}

int lineOfOffset(const std::string& text, ptrdiff_t offset) {
    if (offset < 0) return 0;
    size_t end = std::min(text.size(), static_cast<size_t>(offset));
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

SourceStructure readCml(const std::string& text, const std::string& name) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed)
        throw Failure(std::string("not a readable XML (CML) file: ") + parsed.description(), name,
                      lineOfOffset(text, parsed.offset));
    pugi::xml_node molecule = doc.find_node([](pugi::xml_node n) { return std::string(n.name()) == "molecule"; });
    if (!molecule) throw Failure("no <molecule> element: is this a CML file?", name);
    SourceStructure s;
    s.file = name;
    s.format = "cml";
    s.block = molecule.attribute("id").value();
    putIdentityFirst(s.operators);
    std::map<std::string, int> byId;
    for (pugi::xml_node atom : molecule.child("atomArray").children("atom")) {
        SourceAtom a;
        a.label = atom.attribute("id").value();
        a.fileIndex = static_cast<int>(s.atoms.size()) + 1;
        if (a.label.empty()) a.label = "a" + std::to_string(a.fileIndex);
        a.line = lineOfOffset(text, atom.offset_debug());
        std::string symbol = atom.attribute("elementType").value();
        a.element = gemmi::Element(symbol);
        if (a.element == gemmi::El::X)
            throw Failure("atom " + shown(a.label) + ": unknown element '" + shown(symbol) + "'", name, a.line);
        double xyz[3];
        const char* keys[3] = {"x3", "y3", "z3"};
        for (int k = 0; k < 3; ++k)
            if (!parseDecimal(atom.attribute(keys[k]).value(), xyz[k]))
                throw Failure("atom " + shown(a.label) + " has no Cartesian x3, y3, z3 (decimal numbers)", name, a.line);
        a.pos = gemmi::Position(xyz[0], xyz[1], xyz[2]);
        byId[a.label] = static_cast<int>(s.atoms.size());
        s.atoms.push_back(a);
    }
    for (pugi::xml_node bond : molecule.child("bondArray").children("bond")) {
        std::vector<std::string> ends = splitWhite(bond.attribute("atomRefs2").value());
        if (ends.size() == 2 && byId.count(ends[0]) && byId.count(ends[1]))
            s.bonds.emplace_back(byId[ends[0]], byId[ends[1]]);
    }
    return s;
}

}  // namespace

bool parseDecimal(const std::string& text, double& value) {
    size_t i = 0, n = text.size();
    auto digits = [&] {
        size_t from = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t whole = digits(), fraction = 0;
    if (i < n && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != n) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

std::string formatFromName(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "cif") return "cif";
    if (ext == "mmcif") return "mmcif";
    if (ext == "pdb" || ext == "ent") return "pdb";
    if (ext == "xyz" || ext == "extxyz") return "xyz";
    if (ext == "cml") return "cml";
    throw Failure("unknown structure format '." + ext + "': name the file .cif, .mmcif, .pdb, .ent, .xyz or .cml", path);
}

void keepMajorPart(SourceStructure& s) {
    std::vector<SourceAtom> kept;
    // A file whose every site has occupancy 0 gives none: a PDB file with
    // blank occupancy columns reads so, and some programs write 0.00
    // throughout. Every site is then fully occupied; the rules below still
    // choose among disorder groups and alternative locations.
    bool noOccupancies = !s.atoms.empty() &&
                         std::all_of(s.atoms.begin(), s.atoms.end(), [](const SourceAtom& a) { return a.occupancy == 0; });
    if (noOccupancies)
        for (SourceAtom& a : s.atoms) a.occupancy = 1.0;
    auto residueKey = [](const SourceAtom& a) {
        return a.residue ? a.residue->chain + "/" + a.residue->seqid + "/" + a.residue->name : std::string();
    };
    // Residues of occupancy 0 throughout: out before the rules below.
    std::map<std::string, bool> residueZero;  // key -> every site 0 so far
    for (const SourceAtom& a : s.atoms)
        if (a.residue) {
            auto it = residueZero.emplace(residueKey(a), true).first;
            it->second = it->second && a.occupancy == 0;
        }
    std::vector<SourceAtom> ruled;
    for (const SourceAtom& a : s.atoms) {
        if (a.residue && residueZero.at(residueKey(a)))
            s.leftOut.push_back({a, SourceStructure::LeftOut::ZeroResidue});
        else
            ruled.push_back(a);
    }
    for (const auto& [key, zero] : residueZero) s.zeroResidues += zero ? 1 : 0;
    const size_t read = s.atoms.size();
    s.atoms = std::move(ruled);
    // CIF disorder groups: group 0 always, of the others the group with the
    // largest summed occupancy. PDB/mmCIF alternative locations: per
    // residue, the location with the largest summed occupancy. Without
    // either, a site of occupancy below 0.5 is the minor part.
    std::map<int, double> groupOcc;
    for (const SourceAtom& a : s.atoms)
        if (a.disorderGroup != 0) groupOcc[a.disorderGroup] += a.occupancy;
    int majorGroup = 0;
    double best = -1;
    for (const auto& [group, occ] : groupOcc)
        if (occ > best) best = occ, majorGroup = group;
    std::map<std::string, std::map<char, double>> altOcc;
    for (const SourceAtom& a : s.atoms)
        if (a.altloc) altOcc[residueKey(a)][a.altloc] += a.occupancy;
    for (const SourceAtom& a : s.atoms) {
        bool keep;
        if (a.disorderGroup != 0)
            keep = a.disorderGroup == majorGroup;
        else if (a.altloc) {
            const auto& occ = altOcc[residueKey(a)];
            char major = std::max_element(occ.begin(), occ.end(),
                                          [](const auto& x, const auto& y) { return x.second < y.second; })->first;
            keep = a.altloc == major;
        } else
            keep = groupOcc.empty() ? !(a.occupancy < 0.5) : true;
        if (keep)
            kept.push_back(a);
        else
            s.leftOut.push_back({a, a.disorderGroup != 0 || a.altloc ? SourceStructure::LeftOut::MinorDisorder
                                                                    : SourceStructure::LeftOut::LowOccupancy});
    }
    s.disorderLeftOut = static_cast<int>(read - kept.size());
    if (!groupOcc.empty())
        s.disorderRule = "disorder groups: group " + std::to_string(majorGroup) +
                         " kept (largest summed occupancy), the other groups left out";
    else if (!altOcc.empty())
        s.disorderRule = "alternative locations: per residue the one of largest summed occupancy kept";
    else
        s.disorderRule = "sites of occupancy below 0.5 left out";
    if (noOccupancies) s.disorderRule += " (the file gives every site occupancy 0: read as 1)";
    if (s.zeroResidues > 0)
        s.disorderRule += "; first " + std::to_string(s.zeroResidues) +
                          (s.zeroResidues == 1 ? " residue" : " residues") + " of occupancy 0 throughout";
    s.atoms = std::move(kept);
}

SourceStructure readStructureText(const std::string& text, const std::string& name, const std::string& format) {
    SourceStructure s;
    try {
        if (format == "cif" || format == "mmcif")
            s = readCif(text, name, format);
        else if (format == "pdb")
            s = readPdb(text, name);
        else if (format == "xyz")
            s = readXyz(text, name);
        else if (format == "cml")
            s = readCml(text, name);
        else
            throw Failure("unknown structure format '" + format + "'", name);
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {  // gemmi's own checks, e.g. of the cell angles
        throw Failure(std::string("cannot use the structure: ") + e.what(), name);
    }
    for (const SourceAtom& a : s.atoms) {
        const std::string atom = "atom " + std::to_string(a.fileIndex) + " (" + shown(a.label) + ")";
        const double xyz[3] = {a.pos.x, a.pos.y, a.pos.z};
        for (int k = 0; k < 3; ++k)
            if (std::isnan(xyz[k]))
                throw Failure(atom + ": its " + std::string(1, "xyz"[k]) + " coordinate is not a number", name, a.line);
        if (!(std::fabs(a.pos.x) < 1e6 && std::fabs(a.pos.y) < 1e6 && std::fabs(a.pos.z) < 1e6))
            throw Failure(atom + " lies a million Angstrom or more from the origin; check its coordinates", name, a.line);
    }
    s.atomsRead = static_cast<int>(s.atoms.size());
    if (s.atoms.empty()) {
        const std::map<std::string, std::string> shown = {{"cif", "CIF"}, {"mmcif", "mmCIF"}, {"pdb", "PDB"},
                                                          {"xyz", "XYZ"}, {"cml", "CML"}};
        throw Failure("no atoms in the file: is it really in " + shown.at(s.format) + " format?", name);
    }
    if (s.periodic && (std::min({s.cell.a, s.cell.b, s.cell.c}) < 1.0 || !(s.cell.volume >= 1.0)))
        throw Failure("the cell is smaller than 1 Angstrom along an edge; check the cell lengths and angles", name);
    // Before any search: a cell far too large for its atoms (a unit mistake)
    // would make the search for empty space run over a mostly empty cell.
    if (s.periodic) {
        const double images = static_cast<double>(s.atoms.size()) * static_cast<double>(s.operators.size());
        const double perAtom = s.cell.volume / images;
        if (!(perAtom <= CELL_VOLUME_PER_ATOM_LIMIT))
            throw Failure("the cell (" + fixedText(s.cell.a, 1) + " x " + fixedText(s.cell.b, 1) + " x " +
                              fixedText(s.cell.c, 1) + ") holds " + fixedText(perAtom, 0) +
                              " cubic Angstrom per atom, where real crystals hold a few hundred at most: are the cell "
                              "lengths in Angstrom? (a molecule needs no cell)",
                          name);
    }
    keepMajorPart(s);
    if (s.atoms.empty()) throw Failure("no atoms left after the minor parts of the disorder were left out", name);
    return s;
}

SourceStructure readStructure(const std::string& path) {
    std::string format = formatFromName(path);
    return readStructureText(companion::readText(path), path, format);
}

}  // namespace prep
