// Every cavity for Python: a structure (a file, or a text the package's
// converters wrote) and the options of ovira-prep --cavities all --run in,
// the cavities.json document back as its text, beside each cavity's lining
// atoms as indices into the caller's structure. Each cavity's checked run
// is made in memory with the GIL released; nothing is written or printed.
#include "cavities.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "c_locale.h"
#include "options.h"
#include "prep/cavities.h"
#include "prep/source.h"

namespace py = pybind11;

namespace binding {

namespace {

py::dict cavities(const py::dict& structure, const py::dict& options, const py::dict& choices, const py::dict& search,
                  int threads) {
    // The preparation's options without a guest: each cavity's run has one at its centre.
    prep::Options o = optionsOf(options);
    o.guest.clear();
    o.guestAt.reset();
    const prep::RunChoices run = choicesOf(choices);
    prep::CavityChoices c;
    c.pick = search["pick"].cast<int>();
    if (!search["at"].is_none()) {
        auto p = search["at"].cast<std::vector<double>>();
        if (p.size() != 3) throw std::invalid_argument("at: give three numbers");
        c.at = std::array<double, 3>{p[0], p[1], p[2]};
    }
    c.minDiameter = search["min_cavity"].cast<double>();
    const StructureInput given = structureOf(structure);
    const std::string &path = given.path, &text = given.text, &name = given.name, &format = given.format;
    if (path.empty() && (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos))
        throw std::invalid_argument("a structure text needs a plain file name, not '" + name + "'");
    o.structure = path.empty() ? name : path;
    // The checked runs' engine and report start threads of their own, which print with the process's locale.
    if (!processDecimalPointIsDot())
        throw std::invalid_argument("the process's numeric locale writes numbers with another decimal point than '.'; "
                                    "set it back with locale.setlocale(locale.LC_NUMERIC, 'C') before ovira.cavities");
    std::string json;
    std::vector<std::vector<int>> lining;
    {
        py::gil_scoped_release release;
        CLocale locale;  // the readers' numbers, the runs' files, the document's numbers
        prep::SourceStructure source = path.empty() ? prep::readStructureText(text, name, format) : prep::readStructure(path);
        const prep::CavitiesResult r =
            prep::findCavitiesInMemory(o, std::move(source), run, c, engineThreads(threads));
        json = prep::cavitiesJsonText(o, r);
        for (const prep::Cavity& cavity : r.cavities) {
            std::vector<int> index;
            for (const prep::CavityLiningAtom& a : cavity.lining)
                if (a.fileIndex > 0) index.push_back(a.fileIndex - 1);
            std::sort(index.begin(), index.end());
            index.erase(std::unique(index.begin(), index.end()), index.end());
            lining.push_back(std::move(index));
        }
    }
    py::dict out;
    out["json"] = py::str(json);
    out["lining_index"] = lining;
    return out;
}

}  // namespace

void registerCavities(py::module_& m) {
    m.def("cavities", &cavities, py::arg("structure"), py::arg("options"), py::arg("choices"), py::arg("search"),
          py::arg("threads"));
}

}  // namespace binding
