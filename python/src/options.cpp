// The options of the package, read into ovira-prep's.
#include "options.h"

#include <gemmi/elem.hpp>  // element symbols of the radius overrides

#include <array>
#include <optional>
#include <string>

namespace py = pybind11;

namespace binding {

namespace {

template <size_t N>
std::optional<std::array<double, N>> numbersOrNone(const py::handle& value) {
    if (value.is_none()) return std::nullopt;
    std::array<double, N> out{};
    py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
    if (seq.size() != N) throw std::invalid_argument("expected " + std::to_string(N) + " numbers");
    for (size_t i = 0; i < N; ++i) out[i] = seq[i].cast<double>();
    return out;
}

}  // namespace

StructureInput structureOf(const py::dict& d) {
    StructureInput s;
    if (d.contains("path")) {
        s.path = d["path"].cast<std::string>();
    } else {
        s.text = d["text"].cast<std::string>();
        s.name = d["name"].cast<std::string>();
        s.format = d["format"].cast<std::string>();
    }
    return s;
}

prep::Options optionsOf(const py::dict& d) {
    prep::Options o;
    o.radiusTable = d["radius_table"].cast<std::string>();
    o.radiiFile = d["radii_file"].cast<std::string>();
    for (auto item : d["radius"].cast<py::dict>()) {
        std::string symbol = item.first.cast<std::string>();
        gemmi::Element el(symbol);
        if (el == gemmi::El::X) throw Usage("radius: '" + symbol + "' is not an element symbol");
        o.radiusOverrides[el.name()] = item.second.cast<double>();
    }
    o.probe = d["probe"].cast<double>();
    o.guest = d["guest"].cast<std::string>();
    if (auto at = numbersOrNone<3>(d["guest_at"])) o.guestAt = *at;
    o.used = d["used"].cast<std::string>();
    o.bonds = d["bonds"].cast<bool>();
    o.within = d["within"].cast<double>();
    o.step = d["step"].cast<double>();
    o.view = d["view"].cast<std::string>();
    o.box = numbersOrNone<6>(d["box"]);
    o.clipSphere = numbersOrNone<4>(d["clip_sphere"]);
    return o;
}

prep::RunChoices choicesOf(const py::dict& d) {
    prep::RunChoices c;
    c.clip = d["clip"].cast<std::string>() == "none" ? prep::ClipMode::None : prep::ClipMode::Auto;
    c.stepGiven = d["step_given"].cast<bool>();
    c.minStep = d["min_step"].cast<double>();
    if (d.contains("cap") && !d["cap"].is_none()) {
        c.capGiven = true;
        c.cap = prep::capOf(d["cap"].cast<std::string>());  // checked by the Python layer
    }
    return c;
}

}  // namespace binding
