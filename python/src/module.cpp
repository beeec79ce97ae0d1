// ovira._ovira: the extension module under the Python package ovira. Turns
// Python values into the engine's and the companions' inputs, releases the
// GIL for their work, and turns their results into dicts of numbers, bytes
// and numpy arrays that the package's Python classes wrap. The checks of
// the caller's types and values live in the package; what reaches this
// module is already of the right kind.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <gemmi/elem.hpp>  // element symbols of the radius overrides

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "c_locale.h"
#include "options.h"
#include "cavities.h"
#include "pores.h"
#include "companion/tool.h"
#include "ovira/run.h"
#include "prep/checked_run.h"
#include "report/report.h"
#include "results.h"
#include "runs.h"

namespace py = pybind11;

namespace {

using binding::Usage;
using binding::choicesOf;
using binding::optionsOf;
using binding::structureOf;

// ---- C++ results to Python ----------------------------------------------------

py::dict filesOf(const binding::RunFiles& files) {
    py::dict d;
    for (const auto& [name, content] : files) d[py::str(name)] = py::bytes(content);
    return d;
}

binding::RunFiles runFilesOf(const py::dict& d) {
    binding::RunFiles files;
    for (auto item : d) files[item.first.cast<std::string>()] = item.second.cast<std::string>();
    return files;
}

py::array_t<int32_t> intArray(const std::vector<int>& values) {
    py::array_t<int32_t> a(static_cast<py::ssize_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) a.mutable_data()[i] = values[i];
    return a;
}

py::object optionalNumber(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

// What prepare and the checked run share: the run's files, where each ovira
// atom came from, and the notes for the user.
py::dict preparedOf(const prep::PreparedRun& run, const binding::RunFiles& files) {
    py::dict d;
    d["files"] = filesOf(files);
    d["caller_index"] = intArray(binding::callerIndexOfAtoms(run));
    py::list symops, shifts, labels;
    for (const prep::PreparedAtom& a : run.atoms) {
        symops.append(a.symop);
        shifts.append(py::make_tuple(a.shift[0], a.shift[1], a.shift[2]));
        // As prep.json labels the atom: its source's label; None for a dummy or a marker.
        labels.append(a.source < 0 ? py::object(py::none())
                                   : py::object(py::str(run.source.atoms[static_cast<size_t>(a.source)].label)));
    }
    d["symop"] = symops;
    d["shift"] = shifts;
    d["label"] = labels;
    d["origin"] = py::make_tuple(run.origin.x, run.origin.y, run.origin.z);
    d["notes"] = run.notes;
    return d;
}

py::dict attemptOf(const prep::Attempt& a) {
    py::dict d;
    d["step"] = a.step;
    d["volume"] = optionalNumber(a.volume);
    d["status"] = report::statusName(a.status);
    d["cavity"] = a.cavity();
    d["accessible_volume"] = optionalNumber(a.accessibleVolume);
    d["occupiable_volume"] = optionalNumber(a.occupiableVolume);
    py::list views;
    for (const prep::ViewOutcome& v : a.views) {
        py::dict view;
        view["view"] = v.view;
        view["status"] = report::statusName(v.status);
        view["volume"] = v.volume;
        view["exact_volume"] = v.exactVolume;
        view["reason"] = v.reason;
        views.append(view);
    }
    d["views"] = views;
    return d;
}

py::dict checkedOf(const binding::Checked& c) {
    const prep::CheckedResult& r = c.result;
    py::dict d = preparedOf(r.run, c.files);
    d["cavity"] = r.cavity;
    d["step_how"] = r.stepHow;
    d["empty_diameter"] = r.emptyDiameter;
    d["clip_how"] = r.clipHow;
    if (r.sphere)
        d["clip_sphere"] = py::make_tuple(r.sphere->center.x, r.sphere->center.y, r.sphere->center.z, r.sphere->radius);
    else
        d["clip_sphere"] = py::none();
    d["box_how"] = r.boxHow;
    py::list attempts;
    for (const prep::Attempt& a : r.attempts) attempts.append(attemptOf(a));
    d["attempts"] = attempts;
    py::dict detail = binding::resultToPython(c.detail, true);
    // The record's log and drawing went into the files: the same bytes objects serve both.
    py::dict files = d["files"];
    detail["log"] = files["ovira.log"];
    detail["drawing"] = files["ovira.ps"];
    d["detail"] = detail;
    return d;
}

// ---- The module's functions -----------------------------------------------------

ovira::Input inputOf(const std::string& value, bool isPath) {
    return isPath ? ovira::Input::ofFile(value) : ovira::Input::ofText(value);
}

py::dict run(const py::bytes& control, bool controlIsPath, const py::bytes& structure, bool structureIsPath,
             int threads, bool detail) {
    ovira::Input c = inputOf(control, controlIsPath), s = inputOf(structure, structureIsPath);
    ovira::RunOptions options;
    options.planeDetail = detail;
    ovira::Result result;
    {
        py::gil_scoped_release release;
        binding::CLocale locale;
        options.threads = binding::engineThreads(threads);
        result = ovira::run(c, s, options);
    }
    return binding::resultToPython(result, detail);
}

py::dict prepare(const py::dict& structure, const py::dict& options) {
    binding::StructureInput s = structureOf(structure);
    prep::Options o = optionsOf(options);
    binding::Prepared p;
    {
        py::gil_scoped_release release;
        p = binding::prepare(s, o);
    }
    return preparedOf(p.run, p.files);
}

py::dict checkedRun(const py::dict& structure, const py::dict& options, const py::dict& choices, int threads) {
    binding::StructureInput s = structureOf(structure);
    prep::Options o = optionsOf(options);
    prep::RunChoices c = choicesOf(choices);
    // The checked run's engine and report start threads of their own, which
    // print with the process's locale.
    if (!binding::processDecimalPointIsDot())
        throw Usage("the process's numeric locale writes numbers with another decimal point than '.'; "
                    "set it back with locale.setlocale(locale.LC_NUMERIC, 'C') before ovira.cavity");
    binding::Checked checked;
    {
        py::gil_scoped_release release;
        checked = binding::checkedRun(s, o, c, threads);
    }
    return checkedOf(checked);
}

// A text the report makes of a run's files, made without the GIL.
py::bytes reportText(const py::dict& files, std::string (*make)(const binding::RunFiles&)) {
    binding::RunFiles f = runFilesOf(files);
    std::string text;
    {
        py::gil_scoped_release release;
        text = make(f);
    }
    return py::bytes(text);
}

py::bytes reportJson(const py::dict& files) { return reportText(files, binding::reportJsonText); }

py::bytes viewerPage(const py::dict& files) { return reportText(files, binding::viewerPageText); }

std::string failureText(const companion::Failure& f) {
    if (f.file.empty()) return f.what();
    return f.file + (f.line > 0 ? ":" + std::to_string(f.line) : "") + ": " + f.what();
}

}  // namespace

PYBIND11_MODULE(_ovira, m) {
    m.doc() = "The engine and the companions of ovira (use the package ovira, not this module).";
    m.attr("__version__") = OVIRA_VERSION;

    // Errors change form here, once: the companions' Failure becomes
    // ovira.InputError with the file and line it names; a wrong option
    // value judged here becomes ovira.UsageError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const companion::Failure& f) {
            py::object cls = py::module_::import("ovira._errors").attr("InputError");
            py::object error = cls(failureText(f), f.file.empty() ? py::object(py::none()) : py::object(py::str(f.file)),
                                   f.line > 0 ? py::object(py::int_(f.line)) : py::object(py::none()));
            PyErr_SetObject(cls.ptr(), error.ptr());
        } catch (const Usage& u) {
            py::object cls = py::module_::import("ovira._errors").attr("UsageError");
            PyErr_SetString(cls.ptr(), u.what());
        }
    });

    m.def("run", &run, py::arg("control"), py::arg("control_is_path"), py::arg("structure"),
          py::arg("structure_is_path"), py::arg("threads"), py::arg("detail"));
    m.def("threads_from_environment", &ovira::threadsFromEnvironment);
    m.def("prepare", &prepare, py::arg("structure"), py::arg("options"));
    m.def("checked_run", &checkedRun, py::arg("structure"), py::arg("options"), py::arg("choices"), py::arg("threads"));
    m.def("report_json", &reportJson, py::arg("files"));
    m.def("viewer_page", &viewerPage, py::arg("files"));
    binding::registerPores(m);
    binding::registerCavities(m);
    m.def("counted_grid", &binding::countedGrid, py::arg("u_min"), py::arg("v_min"), py::arg("w"), py::arg("lines"),
          py::arg("points"), py::arg("run_plane"), py::arg("run_line"), py::arg("run_first"), py::arg("run_count"),
          py::arg("step"));
}
