// The two radius tables chemists quote most. Bondi's covers the elements
// of organic and main-group chemistry; its usual completion (Mantina et al.
// 2009) adds the main-group elements it lacks. Alvarez's covers nearly the
// whole table from a statistical survey of crystal structures. The default
// table is Bondi's with its completion, and Alvarez's radii for the
// elements neither has (the transition metals, lanthanides, actinides):
// no element of a real host stops a run for want of a radius. Alvarez
// gives none for Pm and the elements after Es; those need --radius.
#include "prep/radii.h"

#include <gemmi/elem.hpp>  // Element: the symbol as usual from any spelling

#include <cstdlib>
#include <sstream>

#include "companion/tool.h"
#include "prep/source.h"  // parseDecimal

namespace prep {

using companion::Failure;

namespace {

const std::map<std::string, double>& bondiRadii() {
    static const std::map<std::string, double> table = {
        // Bondi, J. Phys. Chem. 68 (1964) 441.
        {"H", 1.20}, {"D", 1.20}, {"He", 1.40}, {"Li", 1.82}, {"C", 1.70}, {"N", 1.55}, {"O", 1.52}, {"F", 1.47},
        {"Ne", 1.54}, {"Na", 2.27}, {"Mg", 1.73}, {"Si", 2.10}, {"P", 1.80}, {"S", 1.80}, {"Cl", 1.75},
        {"Ar", 1.88}, {"K", 2.75}, {"Ni", 1.63}, {"Cu", 1.40}, {"Zn", 1.39}, {"Ga", 1.87}, {"As", 1.85},
        {"Se", 1.90}, {"Br", 1.85}, {"Kr", 2.02}, {"Pd", 1.63}, {"Ag", 1.72}, {"Cd", 1.58}, {"In", 1.93},
        {"Sn", 2.17}, {"Te", 2.06}, {"I", 1.98}, {"Xe", 2.16}, {"Pt", 1.72}, {"Au", 1.66}, {"Hg", 1.55},
        {"Tl", 1.96}, {"Pb", 2.02}, {"U", 1.86},
        // Completion: Mantina et al., J. Phys. Chem. A 113 (2009) 5806.
        {"Be", 1.53}, {"B", 1.92}, {"Al", 1.84}, {"Ca", 2.31}, {"Ge", 2.11}, {"Rb", 3.03}, {"Sr", 2.49},
        {"Sb", 2.06}, {"Cs", 3.43}, {"Ba", 2.68}, {"Bi", 2.07}, {"Po", 1.97}, {"At", 2.02}, {"Rn", 2.20},
        {"Fr", 3.48}, {"Ra", 2.83},
    };
    return table;
}

const std::map<std::string, double>& alvarezRadii() {
    // Alvarez, Dalton Trans. 42 (2013) 8617, Table 1.
    static const std::map<std::string, double> table = {
        {"H", 1.20}, {"He", 1.43}, {"Li", 2.12}, {"Be", 1.98}, {"B", 1.91}, {"C", 1.77}, {"N", 1.66},
        {"O", 1.50}, {"F", 1.46}, {"Ne", 1.58}, {"Na", 2.50}, {"Mg", 2.51}, {"Al", 2.25}, {"Si", 2.19},
        {"P", 1.90}, {"S", 1.89}, {"Cl", 1.82}, {"Ar", 1.83}, {"K", 2.73}, {"Ca", 2.62}, {"Sc", 2.58},
        {"Ti", 2.46}, {"V", 2.42}, {"Cr", 2.45}, {"Mn", 2.45}, {"Fe", 2.44}, {"Co", 2.40}, {"Ni", 2.40},
        {"Cu", 2.38}, {"Zn", 2.39}, {"Ga", 2.32}, {"Ge", 2.29}, {"As", 1.88}, {"Se", 1.82}, {"Br", 1.86},
        {"Kr", 2.25}, {"Rb", 3.21}, {"Sr", 2.84}, {"Y", 2.75}, {"Zr", 2.52}, {"Nb", 2.56}, {"Mo", 2.45},
        {"Tc", 2.44}, {"Ru", 2.46}, {"Rh", 2.44}, {"Pd", 2.15}, {"Ag", 2.53}, {"Cd", 2.49}, {"In", 2.43},
        {"Sn", 2.42}, {"Sb", 2.47}, {"Te", 1.99}, {"I", 2.04}, {"Xe", 2.06}, {"Cs", 3.48}, {"Ba", 3.03},
        {"La", 2.98}, {"Ce", 2.88}, {"Pr", 2.92}, {"Nd", 2.95}, {"Sm", 2.90}, {"Eu", 2.87}, {"Gd", 2.83},
        {"Tb", 2.79}, {"Dy", 2.87}, {"Ho", 2.81}, {"Er", 2.83}, {"Tm", 2.79}, {"Yb", 2.80}, {"Lu", 2.74},
        {"Hf", 2.63}, {"Ta", 2.53}, {"W", 2.57}, {"Re", 2.49}, {"Os", 2.48}, {"Ir", 2.41}, {"Pt", 2.29},
        {"Au", 2.32}, {"Hg", 2.45}, {"Tl", 2.47}, {"Pb", 2.60}, {"Bi", 2.54}, {"Ac", 2.80}, {"Th", 2.93},
        {"Pa", 2.88}, {"U", 2.71}, {"Np", 2.82}, {"Pu", 2.81}, {"Am", 2.83}, {"Cm", 3.05}, {"Bk", 3.40},
        {"Cf", 3.05}, {"Es", 2.70},
    };
    return table;
}

}  // namespace

RadiusTable namedRadiusTable(const std::string& name) {
    static const std::string alvarez = "S. Alvarez, Dalton Trans. 42 (2013) 8617";
    if (name == "bondi") {
        RadiusTable table{"bondi",
                          "A. Bondi, J. Phys. Chem. 68 (1964) 441; completed by M. Mantina et al., J. Phys. Chem. A "
                          "113 (2009) 5806",
                          bondiRadii(), {}, alvarez};
        for (const auto& [element, r] : alvarezRadii())
            if (!table.byElement.count(element)) table.fallback[element] = r;
        return table;
    }
    if (name == "alvarez") {
        RadiusTable table{"alvarez", alvarez, alvarezRadii(), {}, ""};
        table.byElement["D"] = table.byElement.at("H");  // deuterium is hydrogen
        return table;
    }
    throw Failure("unknown radius table '" + name + "': use bondi or alvarez, or --radii FILE");
}

RadiusTable radiusTableFromText(const std::string& text, const std::string& name) {
    RadiusTable table{"file:" + name, name, {}, {}, ""};
    std::map<std::string, int> lineOf;  // where each element was given
    std::string lf = text;              // CR LF and CR alone end lines as LF does
    for (size_t i = 0; i < lf.size(); ++i)
        if (lf[i] == '\r') {
            bool pair = i + 1 < lf.size() && lf[i + 1] == '\n';
            lf.erase(i, pair ? 1 : 0);
            if (!pair) lf[i] = '\n';
        }
    std::istringstream in(lf);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string symbol, value, extra;
        if (!(fields >> symbol)) continue;
        fields >> value >> extra;
        gemmi::Element el(symbol);
        double r = 0;
        if (el == gemmi::El::X)
            throw Failure("unknown element '" + symbol + "'; a line holds an element symbol and a radius", name, lineNumber);
        if (!parseDecimal(value, r) || !(r > 0) || r >= 100 || !extra.empty())
            throw Failure("expected 'Element radius' with a radius above 0 and below 100, e.g. 'C 1.70'", name, lineNumber);
        if (auto given = lineOf.find(el.name()); given != lineOf.end())
            throw Failure(std::string(el.name()) + " is given a second time (first on line " +
                              std::to_string(given->second) + "): keep one radius for it",
                          name, lineNumber);
        lineOf[el.name()] = lineNumber;
        table.byElement[el.name()] = r;
    }
    if (table.byElement.empty()) throw Failure("the radius table holds no radii ('Element radius' a line)", name);
    return table;
}

std::optional<double> radiusOf(const RadiusTable& table, const std::map<std::string, double>& overrides,
                               const std::string& element) {
    if (auto it = overrides.find(element); it != overrides.end()) return it->second;
    if (auto it = table.byElement.find(element); it != table.byElement.end()) return it->second;
    if (auto it = table.fallback.find(element); it != table.fallback.end()) return it->second;
    return std::nullopt;
}

bool fromFallback(const RadiusTable& table, const std::map<std::string, double>& overrides, const std::string& element) {
    return !overrides.count(element) && !table.byElement.count(element) && table.fallback.count(element);
}

}  // namespace prep
