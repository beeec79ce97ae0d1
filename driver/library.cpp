// The library call over the run driver: one model per call, made and
// dropped here, its streams and inputs set from the options, and the result
// record filled from it at the end. Holds no state between calls.
#include <cstdlib>  // getenv, strtol: OVIRA_THREADS
#include <cstring>  // strnlen
#include <memory>   // unique_ptr: the model is too large for the stack
#include <utility>  // move

#include "driver/driver.h"
#include "model/model.h"
#include "ovira/run.h"

namespace ovira {

Input Input::ofText(std::string text) {
    Input in;
    in.text = std::move(text);
    return in;
}

Input Input::ofFile(std::string path) {
    Input in;
    in.path = std::move(path);
    in.fromFile = true;
    return in;
}

// Returns 0 when the variable is absent or unusable; prepareRun then chooses the count itself
// through threadsForWork.
int threadsFromEnvironment() {
    const char* text = std::getenv("OVIRA_THREADS");
    if (!text) return 0;
    char* end = nullptr;
    long count = std::strtol(text, &end, 10);
    // The whole text must be a number: "8" passes, while "8x", an empty value, "0" and "-2" all
    // give 0. A number too large for long is clamped by strtol and then fails the upper bound.
    if (end == text || *end != '\0' || count < 1 || count > MAX_THREADS) return 0;
    return static_cast<int>(count);
}

namespace {

// The result only borrows pointers into both arguments, so they must outlive the run that uses it.
RunInputs inputsOf(const Input& control, const Input& structure) {
    RunInputs in;
    if (control.fromFile) {
        in.controlPath = control.path.c_str();
    } else {
        // data() is not null even for an empty string, so an empty text is still read as text and
        // does not fall back to the default file name.
        in.controlText = control.text.data();
        in.controlSize = control.text.size();
    }
    if (structure.fromFile) {
        in.structurePath = structure.path.c_str();
    } else {
        in.structureText = structure.text.data();
        in.structureSize = structure.text.size();
    }
    return in;
}

// A stream's file, or null for its capture (memory) or nowhere.
const char* streamPath(const Output& out, std::string*& capture, std::string& memory) {
    // At most one of capture and the returned path is set; when both are null the stream goes
    // nowhere.
    capture = out.to == Destination::Memory ? &memory : nullptr;
    return out.to == Destination::File ? out.path.c_str() : nullptr;
}

void fillAtoms(const Model& m, Result& r) {
    r.atoms.resize(static_cast<size_t>(m.atomCount));
    for (int i = 0; i < m.atomCount; ++i) {
        Atom& a = r.atoms[static_cast<size_t>(i)];
        // strnlen stops at the array's size, so a name that fills it without a terminating zero is
        // still read within bounds.
        a.name.assign(m.atomName[i], strnlen(m.atomName[i], ATOM_NAME_SIZE));
        for (int k = 0; k < 3; ++k) a.xyz[k] = m.atomXyz[i][k];
        a.radius = m.atomRadius[i];
        a.type = m.atomType[i];
        a.guest = m.guestFlag[i] != 0;
        a.state = m.atomState[i];
        // Indices here count from 0, while the log numbers atoms from 1. A covered atom enters
        // both lists.
        if (m.atomState[i] != ATOM_UNTOUCHED) r.liningAtoms.push_back(i);
        if (m.atomState[i] == ATOM_COVERED) r.coveredAtoms.push_back(i);
    }
}

// The model keeps pointers into r and into the paths of options, so both must stay in place while
// it lives.
std::unique_ptr<Model> modelFor(const RunOptions& options, Result& r) {
    auto m = std::make_unique<Model>();
    m->logPath = streamPath(options.log, m->logCapture, r.log);
    m->drawingPath = streamPath(options.drawing, m->drawingCapture, r.drawing);
    m->threadCount = options.threads;
    m->record = &r;
    // Arcs count only together with plane detail: planeArcs alone still gives 0.
    m->planeDetail = !options.planeDetail ? 0 : options.planeArcs ? 2 : 1;
    m->keepPlanes = options.keepPlanes;
    m->observer = options.observer;
    return m;
}

}  // namespace
}  // namespace ovira

// Runs after both inputs are read but before checkInput, so the record can hold atom numbers or
// values that the check then refuses.
void recordInputs(Model& m) {
    if (!m.record) return;
    ovira::Inputs& in = m.record->inputs;
    in = ovira::Inputs();
    // The reset just above also cleared the controlRead that readRunInputs had set, so it is set
    // again here.
    in.controlRead = in.read = true;
    in.title.assign(m.title, strnlen(m.title, TITLE_SIZE));
    in.viewSelector = m.viewSelector;
    in.fixedRange = m.fixedRange != 0;
    in.areaSampling = m.areaSampling != 0;
    in.drawStructure = m.drawStructure != 0;
    in.listSectionAtoms = m.listSectionAtoms != 0;
    in.guestCircles = m.guestCircles != 0;
    // The second bound keeps the loop inside the fixed array should the count exceed its capacity.
    for (int i = 0; i < m.usedCount && i < MAX_USED; ++i) in.used.push_back(m.usedList[i]);
    for (int i = 0; i < m.guestCount && i < MAX_GUESTS; ++i) in.guests.push_back(m.guestList[i]);
    for (int i = 0; i < m.bondCount && i < MAX_BONDS; ++i) in.bonds.emplace_back(m.bondFirst[i], m.bondSecond[i]);
    in.radiusByType.assign(m.radiusByType, m.radiusByType + RADIUS_TYPES);
    for (int a = 0; a < 3; ++a) {
        // Each axis takes two neighbouring slots, minimum first: axis 1 fills range[2] and
        // range[3].
        in.range[2 * a] = m.axisMin[a];
        in.range[2 * a + 1] = m.axisMax[a];
        in.sphereCenter[a] = m.sphereCenter[a];
    }
    in.gridStep = m.gridStep;
    in.sphereRadius = m.sphereRadius;
}

namespace ovira {

Result run(const Input& control, const Input& structure, const RunOptions& options) {
    Result r;
    std::unique_ptr<Model> m = modelFor(options, r);
    // sweepOneView hands out a reference to the newest view while it is swept. Room for the three
    // views a run can have keeps the vector from moving them.
    r.views.reserve(3);
    r.status = runOvira(*m, inputsOf(control, structure));
    r.error = fatalMessage(m->fatal);
    // Also done after a failed run, with whatever atoms the model holds by then.
    fillAtoms(*m, r);
    r.gridStep = m->gridStep;
    for (int a = 0; a < 3; ++a) {
        r.range[2 * a] = m->axisMin[a];
        r.range[2 * a + 1] = m->axisMax[a];
    }
    r.volume = r.status == 0 ? m->totalVolume : 0.0;
    return r;
}

Result readInputs(const Input& control, const Input& structure) {
    Result r;
    auto m = std::make_unique<Model>();
    m->record = &r;
    // readRunInputs returns 1 for success, the reverse of an exit status.
    r.status = readRunInputs(*m, inputsOf(control, structure)) ? 0 : 1;
    r.error = fatalMessage(m->fatal);
    // Each atom with the radius of its type, as preparation gives it before
    // the used atoms are cut down.
    for (int i = 0; i < m->atomCount; ++i) {
        // The type is tested here because this loop also runs after checkInput has refused an
        // out-of-range type; such an atom gets radius 0 instead of a read outside the table.
        int type = m->atomType[i];
        m->atomRadius[i] = type >= 0 && type < RADIUS_TYPES ? m->radiusByType[type] : 0.0;
    }
    fillAtoms(*m, r);
    r.gridStep = m->gridStep;
    return r;
}

}  // namespace ovira
