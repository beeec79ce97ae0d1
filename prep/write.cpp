// Writers of the run folder's files. ovira reads fixed columns with
// formatted scans of a set width, so every number is written narrower than
// its field, with a blank before it that ends the previous one.
#include "prep/write.h"

#include <gemmi/version.hpp>    // GEMMI_VERSION

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "companion/tool.h"

namespace prep {

using companion::Failure;
using Json = nlohmann::ordered_json;

std::string fitReal(double value, int width, int decimals) {
    char text[64];
    for (int d = decimals; d >= 0; --d) {
        int n = std::snprintf(text, sizeof text, "%*.*f", width, d, value);
        if (n <= width && text[0] == ' ') return text;
    }
    throw Failure("the value " + std::to_string(value) + " does not fit ovira's " + std::to_string(width) +
                  "-column field");
}

bool controlFileHoldsStep(double step) {
    double tenThousandths = std::round(step * 10000);
    return step >= 0.0001 && step < 9.99995 && std::fabs(tenThousandths - step * 10000) <= 1e-6 * tenThousandths;
}

std::string controlLineText(const std::string& text) {
    std::string line = text.substr(0, INPUT_LINE_CHARS - 1);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

namespace {

std::string int7(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%7d", value);
    return text;
}

// List lines: ten entries (or five pairs) a line, fields of seven columns.
void writeList(std::string& out, const std::vector<int>& numbers, size_t perLine) {
    for (size_t i = 0; i < numbers.size(); ++i) {
        out += int7(numbers[i]);
        if ((i + 1) % perLine == 0 || i + 1 == numbers.size()) out += '\n';
    }
}

int viewSelector(const std::string& view) {
    if (view == "x") return 1;
    if (view == "y") return 2;
    if (view == "z") return 3;
    return 0;
}

Json position(const gemmi::Position& p) { return Json::array({p.x, p.y, p.z}); }

}  // namespace

std::string controlFileText(const PreparedRun& run) {
    const Options& o = run.options;
    std::string out;
    if (!controlFileHoldsStep(o.step))
        throw Failure("the step " + std::to_string(o.step) + " does not fit ovira.cnt: four decimals, 0.0001 up to 9.9999");
    // Every text line through controlLineText: a longer one would be read
    // as two, a line end in a name would start one.
    std::string base = run.source.file.substr(run.source.file.find_last_of('/') + 1);
    out += controlLineText("# prepared by ovira-prep " + std::string(companion::version()) + " from " + base) + "\n";
    out += controlLineText(run.title.substr(0, TITLE_SIZE - 1)) + "\n";
    out += "# views fixed  area  draw  list guestc  used bonds guests\n";
    // cols 1-7 views, 8-14 fixed range, 15-21 area sampling, 22-28 drawing,
    // 29-35 circle list, 36-42 guest circles, 43-63 the three list counts
    int counts[9] = {viewSelector(o.view), o.box ? 1 : 0, 1, 1, 0, 0, static_cast<int>(run.used.size()),
                     static_cast<int>(run.bonds.size()), static_cast<int>(run.guests.size() + run.markers.size())};
    for (int c : counts) out += int7(c);
    out += "\n# scale marker  pen1  pen2  pen3  pen4\n";
    out += fitReal(run.drawScale, 7, 3) + fitReal(0.3, 7, 3) + int7(0) + int7(0) + int7(0) + int7(0) + "\n";
    if (!run.used.empty()) {
        out += "# used atoms, ten a line\n";
        std::vector<int> numbers;
        for (int u : run.used) numbers.push_back(u + 1);
        writeList(out, numbers, 10);
    }
    if (!run.bonds.empty()) {
        out += "# bonds, five pairs a line\n";
        std::vector<int> numbers;
        for (auto [a, b] : run.bonds) numbers.push_back(a + 1), numbers.push_back(b + 1);
        writeList(out, numbers, 10);
    }
    out += "# guest atoms, ten a line\n";
    std::vector<int> guests;
    for (int g : run.guests) guests.push_back(g + 1);
    for (int g : run.markers) guests.push_back(g + 1);
    writeList(out, guests, 10);
    std::string legend = "# radius of types 1 to " + std::to_string(run.types.size()) + ":";
    for (const RadiusType& t : run.types) {
        legend += " ";
        for (size_t e = 0; e < t.elements.size(); ++e) legend += (e ? "/" : "") + t.elements[e];
    }
    out += controlLineText(legend) + "\n";
    for (const RadiusType& t : run.types) out += fitReal(t.radius, 7, 3);
    out += "\n#  XMIN   XMAX   YMIN   YMAX   ZMIN   ZMAX    DIV\n";
    double range[6] = {0, 0, 0, 0, 0, 0};
    if (o.box) {
        const double c[3] = {run.origin.x, run.origin.y, run.origin.z};
        for (int k = 0; k < 6; ++k) range[k] = (*o.box)[static_cast<size_t>(k)] - c[k / 2];
    }
    for (double v : range) out += fitReal(v, 7, 3);
    out += fitReal(o.step, 7, 4) + "\n";
    return out;
}

std::string structureFileText(const PreparedRun& run) {
    // cols 1-6 name, 7-10 type %4d, then x, y, z in ten columns each
    auto line = [](const std::string& name, int type, std::initializer_list<double> values) {
        char head[16];
        std::snprintf(head, sizeof head, "%-6s%4d", name.c_str(), type);
        std::string text = head;
        for (double v : values) text += fitReal(v, 10, 5);
        return text + "\n";
    };
    std::string out = line("ORIGIN", 0, {run.origin.x, run.origin.y, run.origin.z});
    if (const auto& c = run.options.clipSphere) out += line("SPHERE", 0, {(*c)[0], (*c)[1], (*c)[2], (*c)[3]});
    for (const PreparedAtom& a : run.atoms) out += line(a.name, a.type, {a.pos.x, a.pos.y, a.pos.z});
    return out;
}

Json prepJson(const PreparedRun& run) {
    const SourceStructure& s = run.source;
    const Options& o = run.options;
    Json j;
    j["schema_version"] = 1;
    j["program"] = "ovira-prep";
    j["version"] = companion::version();
    j["libraries"] = {{"gemmi", GEMMI_VERSION}};
    Json src = {{"file", s.file}, {"format", s.format}, {"block", s.block.empty() ? Json() : Json(s.block)}};
    if (s.periodic) {
        src["cell"] = {{"a", s.cell.a}, {"b", s.cell.b}, {"c", s.cell.c},
                       {"alpha", s.cell.alpha}, {"beta", s.cell.beta}, {"gamma", s.cell.gamma}};
        src["space_group"] = s.spaceGroup;
    } else {
        src["cell"] = nullptr;
        src["space_group"] = nullptr;
    }
    src["symmetry_operators"] = s.operators.size();
    src["atoms_read"] = s.atomsRead;
    src["sites_in_cell"] = s.periodic ? Json(run.sitesInCell) : Json();
    src["disorder"] = {{"sites_left_out", s.disorderLeftOut}, {"note", s.disorderRule},
                       {"guests_of_occupancy_0", s.guestsReadBack}};
    j["source"] = src;
    j["frame"] = {{"origin", position(run.origin)},
                  {"how", "ORIGIN line: ovira.dat keeps the source coordinates; ovira subtracts the origin"}};
    Json types = Json::array();
    for (size_t t = 0; t < run.types.size(); ++t)
        types.push_back({{"type", t + 1}, {"radius", run.types[t].radius}, {"elements", run.types[t].elements}});
    Json overrides = Json::object();
    for (const auto& [el, r] : o.radiusOverrides) overrides[el] = r;
    j["radii"] = {{"table", run.table.name}, {"source", run.table.source}, {"probe", o.probe},
                  {"overrides", overrides}, {"types", types},
                  {"fallback", {{"source", run.table.fallbackSource.empty() ? Json() : Json(run.table.fallbackSource)},
                                {"elements", run.radiiFellBack}}}};
    Json guests = Json::array();
    for (int g : run.guests) guests.push_back(g + 1);
    Json markers = Json::array();
    for (int g : run.markers) markers.push_back(g + 1);
    Json spheres = Json::array();
    for (size_t k = 0; k < run.spheres.size(); ++k)
        spheres.push_back({{"center", position(run.spheres[k].center)},
                           {"diameter", run.spheres[k].diameter},
                           {"atom", run.guests[k] + 1}});
    j["guests"] = {{"how", run.guestHow},
                   {"selection", run.guestHow == "point" ? Json() : Json(o.guest.empty() ? "auto" : o.guest)},
                   {"atoms", guests},
                   {"range_markers", markers},
                   {"largest_empty_spheres", spheres}};
    Json used = Json::array();
    for (int u : run.used) used.push_back(u + 1);
    j["used"] = {{"selection", o.used.empty() ? Json() : Json(o.used)}, {"atoms", used}};
    j["bonds"] = {{"how", run.bondsHow}, {"count", run.bonds.size()}, {"left_out", run.bondsLeftOut}};
    j["cropping"] = {{"within", s.periodic ? Json(o.within) : Json()},
                     {"candidates", run.candidates},
                     {"kept", run.atoms.size()},
                     {"left_out", run.leftOut},
                     {"nearest_left_out", run.nearestLeftOut ? Json(*run.nearestLeftOut) : Json()}};
    j["settings"] = {{"step", o.step},
                     {"view", o.view},
                     {"box", o.box ? Json(*o.box) : Json("auto")},
                     {"clip_sphere", o.clipSphere ? Json(*o.clipSphere) : Json()},
                     {"area_sampling", true},
                     {"draw_scale", run.drawScale},
                     {"title", run.title}};
    Json atoms = Json::array();
    for (size_t i = 0; i < run.atoms.size(); ++i) {
        const PreparedAtom& a = run.atoms[i];
        const SourceAtom* sa = a.source >= 0 ? &s.atoms[static_cast<size_t>(a.source)] : nullptr;
        bool marker = std::find(run.markers.begin(), run.markers.end(), static_cast<int>(i)) != run.markers.end();
        Json residue;
        if (sa && sa->residue)
            residue = {{"name", sa->residue->name}, {"chain", sa->residue->chain}, {"seqid", sa->residue->seqid}};
        atoms.push_back({{"number", i + 1},
                         {"name", a.name},
                         {"label", sa ? Json(sa->label) : Json(marker ? "range marker" : "dummy")},
                         {"element", sa ? Json(a.element) : Json()},
                         {"residue", residue},
                         {"file_index", sa ? Json(sa->fileIndex) : Json()},
                         {"symmetry_operator", sa ? Json(a.symop.empty() ? "x,y,z" : a.symop) : Json()},
                         {"cell_translation", Json(a.shift)},
                         {"position", position(a.pos)},
                         {"radius", a.radius},
                         {"type", a.type},
                         {"role", marker ? "range-marker" : a.role}});
    }
    j["atoms"] = atoms;
    return j;
}

std::string prepJsonText(const PreparedRun& run) { return prepJsonText(prepJson(run)); }

std::string prepJsonText(const Json& json) {
    // Labels and comment lines of real files are not always UTF-8 (Latin-1
    // names in CIF comments): such bytes become U+FFFD, never an error.
    return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace prep
