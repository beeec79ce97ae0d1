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

bool parseReal(const std::string& token, double& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size() && std::isfinite(value);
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
            throw Failure("site " + site.label + " has no fractional coordinates (_atom_site_fract_x/y/z)", name);
        SourceAtom a;
        a.label = site.label;
        a.element = site.element;
        if (a.element == gemmi::El::X)
            throw Failure("unknown element '" + site.type_symbol + "' of site " + site.label +
                              "; give _atom_site_type_symbol as an element symbol",
                          name);
        a.fileIndex = index;
        a.pos = s.cell.orthogonalize(site.fract);
        a.occupancy = std::isnan(site.occ) ? 1.0 : site.occ;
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
                    throw Failure("atom " + std::to_string(index) + " (" + atom.name + " of " + res.name +
                                      " " + res.seqid.str() + ") has no known element; fill the element columns",
                                  name);
                a.residue = Residue{res.name, chain.name, res.seqid.str()};
                a.pos = atom.pos;
                a.occupancy = atom.occ;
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
    for (gemmi::cif::Block& block : doc.blocks)
        if (format != "mmcif" && block.find_values("_atom_site_fract_x"))
            return fromSmallBlock(block, name);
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
                return fromMacromolecule(gemmi::make_structure_from_block(block), name, "mmcif");
            } catch (const Failure&) {
                throw;
            } catch (const std::exception& e) {
                throw Failure(std::string("cannot read the mmCIF atoms: ") + e.what(), name);
            }
        }
    throw Failure("no atom sites in any data block (a loop of _atom_site_fract_x/y/z, or _atom_site.Cartn_x for mmCIF)", name);
}

// PDB records are 80 columns; gemmi 0.5.7 reads some fields (the distance
// of SSBOND, columns 74-78) past the end of a shorter line. Every line is
// given to it padded with blanks, which in fixed columns change nothing.
std::string paddedRecords(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 80) line.resize(80, ' ');
        out += line;
        out += '\n';
    }
    return out;
}

SourceStructure readPdb(const std::string& text, const std::string& name) {
    try {
        return fromMacromolecule(gemmi::read_pdb_string(paddedRecords(text), name), name, "pdb");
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
        if (!parseReal(t[i], v[i])) throw Failure("Lattice value '" + t[i] + "' is not a number", name, 2);
    vectors = gemmi::Mat33(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return true;
}

SourceStructure readXyz(const std::string& text, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> first = lines.empty() ? std::vector<std::string>{} : splitWhite(lines[0]);
    char* end = nullptr;
    long count = first.size() == 1 ? std::strtol(first[0].c_str(), &end, 10) : -1;
    if (first.size() != 1 || *end != '\0' || count < 0 || count > 10000000)
        throw Failure("the first line of an XYZ file must be the number of atoms", name, 1);
    SourceStructure s;
    s.file = name;
    s.format = "xyz";
    s.block = lines.size() > 1 ? lines[1] : "";
    gemmi::Mat33 vectors;
    if (lines.size() > 1 && latticeOf(lines[1], vectors, name)) {
        s.periodic = true;
        s.cell.set_from_vectors(vectors.row_copy(0), vectors.row_copy(1), vectors.row_copy(2));
        if (!s.cell.is_crystal() || !(s.cell.volume > 0))
            throw Failure("the Lattice vectors do not span a cell", name, 2);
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
            throw Failure("unknown element '" + t[0] + "'", name, lineNumber);
        double xyz[3];
        for (int k = 0; k < 3; ++k)
            if (!parseReal(t[k + 1], xyz[k]))
                throw Failure("coordinate '" + t[k + 1] + "' is not a number (a decimal point, not a comma)", name, lineNumber);
        a.pos = gemmi::Position(xyz[0], xyz[1], xyz[2]);
        a.fileIndex = static_cast<int>(i) + 1;
        a.label = std::string(a.element.name()) + std::to_string(a.fileIndex);
        s.atoms.push_back(a);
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
        std::string symbol = atom.attribute("elementType").value();
        a.element = gemmi::Element(symbol);
        if (a.element == gemmi::El::X)
            throw Failure("atom " + a.label + ": unknown element '" + symbol + "'", name);
        double xyz[3];
        const char* keys[3] = {"x3", "y3", "z3"};
        for (int k = 0; k < 3; ++k)
            if (!parseReal(atom.attribute(keys[k]).value(), xyz[k]))
                throw Failure("atom " + a.label + " has no Cartesian x3, y3, z3", name);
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
    auto residueKey = [](const SourceAtom& a) {
        return a.residue ? a.residue->chain + "/" + a.residue->seqid + "/" + a.residue->name : std::string();
    };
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
        if (keep) kept.push_back(a);
    }
    s.disorderLeftOut = static_cast<int>(s.atoms.size() - kept.size());
    if (!groupOcc.empty())
        s.disorderRule = "disorder groups: group " + std::to_string(majorGroup) +
                         " kept (largest summed occupancy), the other groups left out";
    else if (!altOcc.empty())
        s.disorderRule = "alternative locations: per residue the one of largest summed occupancy kept";
    else
        s.disorderRule = "sites of occupancy below 0.5 left out";
    if (noOccupancies) s.disorderRule += " (the file gives every site occupancy 0: read as 1)";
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
    for (const SourceAtom& a : s.atoms)
        if (!(std::fabs(a.pos.x) < 1e6 && std::fabs(a.pos.y) < 1e6 && std::fabs(a.pos.z) < 1e6))
            throw Failure("atom " + std::to_string(a.fileIndex) + " (" + a.label +
                              ") lies a million Angstrom or more from the origin; check its coordinates",
                          name);
    s.atomsRead = static_cast<int>(s.atoms.size());
    if (s.atoms.empty()) {
        const std::map<std::string, std::string> shown = {{"cif", "CIF"}, {"mmcif", "mmCIF"}, {"pdb", "PDB"},
                                                          {"xyz", "XYZ"}, {"cml", "CML"}};
        throw Failure("no atoms in the file: is it really in " + shown.at(s.format) + " format?", name);
    }
    if (s.periodic && (std::min({s.cell.a, s.cell.b, s.cell.c}) < 1.0 || !(s.cell.volume >= 1.0)))
        throw Failure("the cell is smaller than 1 Angstrom along an edge; check the cell lengths and angles", name);
    keepMajorPart(s);
    if (s.atoms.empty()) throw Failure("no atoms left after the minor parts of the disorder were left out", name);
    return s;
}

SourceStructure readStructure(const std::string& path) {
    std::string format = formatFromName(path);
    return readStructureText(companion::readText(path), path, format);
}

}  // namespace prep
