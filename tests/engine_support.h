// Shared by the section-engine tests: a hand-built model with its angle
// tables, a log and (on request) a drawing in a scratch directory, helpers
// that place atoms and circles, and read-back of what was written.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/model.h"
#include "output/output.h"
#include "tests/support.h"

namespace engine_testing {

// Pen numbers equal to their roles, drawing scale 1, the axes of view 3
// (u = x, v = y, w = z) and a log open in the scratch directory.
class EngineModel {
public:
    EngineModel() : model_(testing_support::newModel()), m(*model_) {
        for (int k = 0; k < ANGLE_STEPS; ++k) {
            double angle = k * ANGLE_PI / 180;
            m.sinTable[k] = std::sin(angle);
            m.cosTable[k] = std::cos(angle);
        }
        for (int role = 1; role <= 4; ++role) m.penTable[role - 1] = role;
        m.drawScale = 1.0;
        m.viewSelector = 3;
        m.axisU = 0;
        m.axisV = 1;
        m.axisW = 2;
        m.logFile = std::fopen(dir.file("ovira.log").c_str(), "w");
    }
    ~EngineModel() {
        if (m.logFile) std::fclose(m.logFile);
        if (m.psFile) std::fclose(m.psFile);
    }
    EngineModel(const EngineModel&) = delete;
    EngineModel& operator=(const EngineModel&) = delete;

    void openDrawingFile() { openDrawing(m, dir.file("ovira.ps").c_str()); }

    std::string log() {
        std::fflush(m.logFile);
        return dir.read("ovira.log");
    }

    // The drawing's records: everything after the origin comment that ends
    // the header.
    std::string records() {
        std::fflush(m.psFile);
        std::string text = dir.read("ovira.ps");
        std::string::size_type origin = text.find("%# ORIGIN=");
        return text.substr(text.find('\n', origin) + 1);
    }

    // An atom of the structure with its radius as preparation leaves it.
    int addAtom(const char* name, double x, double y, double z, double radius) {
        int a = m.atomCount++;
        std::snprintf(m.atomName[a], ATOM_NAME_SIZE, "%s", name);
        m.atomXyz[a][0] = x;
        m.atomXyz[a][1] = y;
        m.atomXyz[a][2] = z;
        m.atomRadius[a] = radius;
        m.atomRadius2[a] = radius * radius;
        return a;
    }

    // A host circle as slicing would leave it, made by an atom of its own
    // named H<n> with colour `color`; returns the circle index.
    int addHostCircle(double u, double v, double r, int color = 0) {
        int i = m.circleCount++;
        setCircle(i, u, v, r, newCircleAtom('H', color));
        m.allCount = m.circleCount + m.extraCount;
        m.blockerCount = m.circleCount;
        return i;
    }

    // A guest circle after the host circles (add the host circles first);
    // blockerCount is left to the test.
    int addGuestCircle(double u, double v, double r) {
        int i = m.circleCount + m.extraCount++;
        setCircle(i, u, v, r, newCircleAtom('G', 0));
        m.allCount = m.circleCount + m.extraCount;
        return i;
    }

    void setBox(double uMin, double uMax, double vMin, double vMax) {
        m.uMin = uMin;
        m.uMax = uMax;
        m.vMin = vMin;
        m.vMax = vMax;
    }

    testing_support::ScratchDir dir;

private:
    int newCircleAtom(char kind, int color) {
        char name[ATOM_NAME_SIZE];
        std::snprintf(name, sizeof name, "%c%d", kind, m.atomCount);
        int a = addAtom(name, 0.0, 0.0, 0.0, 0.0);
        m.atomColor[a] = color;
        return a;
    }
    void setCircle(int i, double u, double v, double r, int atom) {
        m.circleU[i] = u;
        m.circleV[i] = v;
        m.circleR[i] = r;
        m.circleR2[i] = r * r;
        m.circleAtom[i] = atom;
        m.circleName[i] = m.atomName[atom];
    }

    std::unique_ptr<Model> model_;

public:
    Model& m;
};

// The arc record of the drawing, as the writer formats it.
inline std::string arcRecord(double u, double v, double r, int start, int end, double w,
                             const char* name) {
    char line[256];
    std::snprintf(line, sizeof line, "ca  %8.3f%8.3f%8.3f%5d%5d a %% %8.3f    %-6s\n", u, v, r,
                  start, end, w, name);
    return line;
}

// A message record: the text padded to 40 columns.
inline std::string messageRecord(const std::string& text) {
    std::string padded = text;
    if (padded.size() < 40) padded.append(40 - padded.size(), ' ');
    return "%# mess " + padded + "\n";
}

}  // namespace engine_testing
