// Numbers in the document are rounded once, here, to what they can mean:
// lengths to 1e-6 A, volumes and areas to 1e-4, fractions to 1e-8.
#include "pores/document.h"

#include <cmath>
#include <cstdio>

#include "companion/tool.h"

namespace pores {

namespace {

// Divided by the power of ten (exact integers both): the double nearest
// the decimal, which prints as that decimal (2.532236, not 2.5322359999999997).
double rounded(double v, double scale) { return std::round(v * scale) / scale; }
double length(double v) { return rounded(v, 1e6); }
double amount(double v) { return rounded(v, 1e4); }
double fraction(double v) { return rounded(v, 1e8); }

nlohmann::json vec(const gemmi::Vec3& v) { return {length(v.x), length(v.y), length(v.z)}; }
nlohmann::json frac(const gemmi::Fractional& f) { return {fraction(f.x), fraction(f.y), fraction(f.z)}; }

nlohmann::json sphere(const SpherePoint& s) {
    return {{"diameter", length(s.diameter)}, {"centre", vec(s.centre)}, {"centre_fract", frac(s.fract)}, {"exact", s.exact}};
}

const char* AXES[3] = {"a", "b", "c"};

std::string number(double v, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

}  // namespace

nlohmann::json toJson(const PoreResult& r) {
    nlohmann::json j;
    j["schema_version"] = SCHEMA_VERSION;
    j["program"] = "ovira-pores";
    j["version"] = companion::version();
    j["structure"] = r.file;
    j["name"] = r.name;
    j["cell"] = {{"a", length(r.cell.a)},         {"b", length(r.cell.b)},        {"c", length(r.cell.c)},
                 {"alpha", length(r.cell.alpha)}, {"beta", length(r.cell.beta)}, {"gamma", length(r.cell.gamma)},
                 {"volume", amount(r.cell.volume)}};
    j["atoms"] = r.atoms;
    j["mass"] = amount(r.mass);
    j["density"] = length(r.density);
    nlohmann::json radii = nlohmann::json::object();
    for (const auto& [element, radius] : r.radii) radii[element] = radius;
    j["radii"] = {{"table", r.radiusTable}, {"by_element", radii}};
    j["probe"] = r.probe;
    j["probe_name"] = r.probeName.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.probeName);

    j["lcd"] = length(r.lcd.diameter);
    j["lcd_sphere"] = sphere(r.lcd);
    j["pld"] = length(r.pld);
    j["pld_axis"] = r.pldAxis < 0 ? nlohmann::json(nullptr) : nlohmann::json(AXES[r.pldAxis]);
    j["lifsp"] = length(r.lifsp.diameter);
    nlohmann::json passages = nlohmann::json::object();
    for (int a = 0; a < 3; ++a) {
        const AxisPassage& p = r.axis[static_cast<size_t>(a)];
        j[std::string("pld_") + AXES[a]] = length(p.pld.diameter);
        passages[AXES[a]] = {{"pld", sphere(p.pld)}, {"lifsp", sphere(p.lifsp)}};
    }
    j["passages"] = passages;

    j["dimensionality"] = r.dimensionality;
    j["passes"] = {{"a", r.passes[0]}, {"b", r.passes[1]}, {"c", r.passes[2]}};
    j["channels"] = r.channels;
    j["pockets"] = r.pockets;
    j["accessible_volume"] = amount(r.accessibleVolume);
    j["non_accessible_volume"] = amount(r.nonAccessibleVolume);
    j["occupiable_volume"] = amount(r.occupiableVolume);
    j["non_accessible_occupiable_volume"] = amount(r.nonAccessibleOccupiableVolume);
    j["void_fraction"] = fraction(r.voidFraction);
    j["non_accessible_void_fraction"] = fraction(r.nonAccessibleVoidFraction);
    j["occupiable_fraction"] = fraction(r.occupiableFraction);
    j["accessible_volume_per_gram"] = fraction(r.accessibleVolumePerGram);
    j["accessible_surface_area"] = amount(r.accessibleSurfaceArea);
    j["non_accessible_surface_area"] = amount(r.nonAccessibleSurfaceArea);
    j["accessible_surface_area_per_gram"] = amount(r.accessibleSurfaceAreaPerGram);
    j["accessible_surface_area_per_volume"] = amount(r.accessibleSurfaceAreaPerVolume);
    j["errors"] = {{"accessible_volume", amount(r.accessibleVolumeError)},
                   {"non_accessible_volume", amount(r.nonAccessibleVolumeError)},
                   {"occupiable_volume", amount(r.occupiableVolumeError)},
                   {"accessible_surface_area", amount(r.surfaceAreaError)}};
    j["method"] = {{"grid", {r.grid[0], r.grid[1], r.grid[2]}},
                   {"grid_spacing", length(r.spacing)},
                   {"surface_points_per_a2", r.surfaceDensity},
                   {"basins", r.basins},
                   {"bottlenecks", r.bottlenecks}};
    j["notes"] = r.notes;
    return j;
}

std::string toText(const PoreResult& r) {
    std::string t;
    auto line = [&](const std::string& s) { t += s + "\n"; };
    std::string radii;
    for (const auto& [element, radius] : r.radii) radii += (radii.empty() ? "" : ", ") + element + " " + number(radius, 3);
    line(r.file + ": " + std::to_string(r.atoms) + " atoms in the cell (" + number(r.cell.volume, 3) + " A^3), density " +
         number(r.density, 4) + " g/cm^3, radii " + r.radiusTable + " (" + radii + ")");
    line("LCD " + number(r.lcd.diameter, 3) + " at " + number(r.lcd.fract.x, 4) + " " + number(r.lcd.fract.y, 4) + " " +
         number(r.lcd.fract.z, 4) + " (fractional)");
    line("PLD " + number(r.pld, 3) + (r.pldAxis >= 0 ? std::string(" along ") + AXES[r.pldAxis] : std::string()) +
         ", along a/b/c " + number(r.axis[0].pld.diameter, 3) + " / " + number(r.axis[1].pld.diameter, 3) + " / " +
         number(r.axis[2].pld.diameter, 3) + ", LIFSP " + number(r.lifsp.diameter, 3));
    std::string passes;
    for (int a = 0; a < 3; ++a)
        if (r.passes[static_cast<size_t>(a)]) passes += AXES[a];
    line("probe " + number(r.probe, 3) + (r.probeName.empty() ? "" : " (" + r.probeName + ")") + ": dimensionality " +
         std::to_string(r.dimensionality) + (passes.empty() ? "" : " (passes along " + passes + ")") + ", " +
         std::to_string(r.channels) + " channel system(s), " + std::to_string(r.pockets) + " pocket(s)");
    line("AV " + number(r.accessibleVolume, 2) + " A^3 (VF " + number(r.voidFraction, 4) + ", " +
         number(r.accessibleVolumePerGram, 4) + " cm^3/g), NAV " + number(r.nonAccessibleVolume, 2) + " A^3, occupiable " +
         number(r.occupiableVolume, 2) + " A^3 (+" + number(r.nonAccessibleOccupiableVolume, 2) + " in pockets)");
    line("ASA " + number(r.accessibleSurfaceArea, 2) + " A^2 (" + number(r.accessibleSurfaceAreaPerGram, 1) + " m^2/g, " +
         number(r.accessibleSurfaceAreaPerVolume, 1) + " m^2/cm^3), NASA " + number(r.nonAccessibleSurfaceArea, 2) + " A^2");
    return t;
}

std::string toTable(const std::vector<TableRow>& rows) {
    // cols: structure (left, widest name), then fixed-width numbers
    size_t width = 9;
    for (const TableRow& row : rows) width = std::max(width, row.structure.size());
    std::string t;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-*s %7s %7s %7s %7s %7s %3s %9s %7s %9s %7s\n", static_cast<int>(width), "structure", "LCD",
                  "PLD", "PLD_a", "PLD_b", "PLD_c", "dim", "AV", "VF", "ASA", "density");
    t += buf;
    std::snprintf(buf, sizeof buf, "%-*s %7s %7s %7s %7s %7s %3s %9s %7s %9s %7s\n", static_cast<int>(width), "", "A", "A",
                  "A", "A", "A", "", "A^3", "", "m^2/g", "g/cm^3");
    t += buf;
    for (const TableRow& row : rows) {
        if (!row.result) {
            std::snprintf(buf, sizeof buf, "%-*s failed: %s\n", static_cast<int>(width), row.structure.c_str(), row.error.c_str());
            t += buf;
            continue;
        }
        const PoreResult& r = *row.result;
        std::snprintf(buf, sizeof buf, "%-*s %7.3f %7.3f %7.3f %7.3f %7.3f %3d %9.1f %7.4f %9.1f %7.4f\n",
                      static_cast<int>(width), row.structure.c_str(), r.lcd.diameter, r.pld, r.axis[0].pld.diameter,
                      r.axis[1].pld.diameter, r.axis[2].pld.diameter, r.dimensionality, r.accessibleVolume, r.voidFraction,
                      r.accessibleSurfaceAreaPerGram, r.density);
        t += buf;
    }
    return t;
}

}  // namespace pores
