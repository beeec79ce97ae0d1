// The pore descriptors for Python: a structure (a file, or a text the
// package's converters wrote) and the options of ovira-pores in, the JSON
// document back as Python numbers, strings, lists and dicts, beside its
// text as `ovira-pores --json` prints it. The GIL is released while the
// framework is read and measured; nothing is written or printed.
#include "pores.h"

#include <pybind11/stl.h>

#include <gemmi/elem.hpp>  // element symbols of the radius overrides

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "c_locale.h"
#include "options.h"
#include "companion/tool.h"
#include "pores/analyse.h"
#include "pores/document.h"
#include "prep/source.h"

namespace py = pybind11;

namespace binding {

namespace {

// The document's values as Python's own: integers stay int, numbers float.
py::object pythonOf(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::null: return py::none();
    case nlohmann::json::value_t::boolean: return py::bool_(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return py::int_(j.get<long long>());
    case nlohmann::json::value_t::number_unsigned: return py::int_(j.get<unsigned long long>());
    case nlohmann::json::value_t::number_float: return py::float_(j.get<double>());
    case nlohmann::json::value_t::string: return py::str(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        py::list list;
        for (const nlohmann::json& item : j) list.append(pythonOf(item));
        return std::move(list);
    }
    case nlohmann::json::value_t::object: {
        py::dict dict;
        for (const auto& [key, value] : j.items()) dict[py::str(key)] = pythonOf(value);
        return std::move(dict);
    }
    default: throw std::logic_error("a JSON value of no known kind in the pore document");
    }
}

// What the package checked, as pores::Options. `probe` is a radius or a
// preset's name (case-insensitive); an unknown name or element is a
// ValueError naming it.
pores::Options poreOptionsOf(const py::dict& d) {
    pores::Options o;
    o.radii.table = d["radius_table"].cast<std::string>();
    o.radii.file = d["radii_file"].cast<std::string>();
    for (auto item : d["radius"].cast<py::dict>()) {
        const std::string symbol = item.first.cast<std::string>();
        gemmi::Element el(symbol);
        if (el == gemmi::El::X) throw std::invalid_argument("radius: '" + symbol + "' is not an element symbol");
        o.radii.overrides[el.name()] = item.second.cast<double>();
    }
    py::object probe = d["probe"];
    if (py::isinstance<py::str>(probe)) {
        const std::string name = probe.cast<std::string>();
        std::optional<pores::ProbePreset> preset = pores::probePreset(name);
        if (!preset) {
            std::string names;
            for (const pores::ProbePreset& p : pores::probePresets()) names += (names.empty() ? "" : ", ") + std::string(p.name);
            throw std::invalid_argument("probe: '" + name + "' is no preset; give a radius or one of " + names);
        }
        o.probe = preset->radius;
        o.probeName = preset->name;
    } else {
        o.probe = probe.cast<double>();
    }
    o.spacing = d["spacing"].cast<double>();
    o.surfaceDensity = d["surface_density"].cast<double>();
    const int threads = d["threads"].cast<int>();
    o.threads = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return o;
}

py::dict pores(const py::dict& structure, const py::dict& options) {
    const pores::Options o = poreOptionsOf(options);
    const StructureInput given = structureOf(structure);
    const std::string &path = given.path, &text = given.text, &name = given.name, &format = given.format;
    nlohmann::json document;
    {
        py::gil_scoped_release release;
        CLocale locale;  // the readers' numbers, the notes' numbers
        const pores::PoreResult r = path.empty() ? pores::analyse(prep::readStructureText(text, name, format), o)
                                                 : pores::analyseFile(path, o);
        document = pores::toJson(r);
    }
    py::dict out;
    out["document"] = pythonOf(document);
    out["json"] = py::str(document.dump(2) + "\n");
    return out;
}

}  // namespace

void registerPores(py::module_& m) {
    m.def("pores", &pores, py::arg("structure"), py::arg("options"));
    py::list presets;
    for (const pores::ProbePreset& p : pores::probePresets()) presets.append(py::make_tuple(p.name, p.radius, p.source));
    m.attr("probe_presets") = presets;
    // A preset's (name, radius) by any of its names, or None.
    m.def("probe_preset", [](const std::string& name) -> py::object {
        std::optional<pores::ProbePreset> p = pores::probePreset(name);
        return p ? py::object(py::make_tuple(p->name, p->radius)) : py::object(py::none());
    }, py::arg("name"));
}

}  // namespace binding
