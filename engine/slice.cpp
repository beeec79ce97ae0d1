// Cuts the atom spheres by the plane w = sectionW into the circle table: host
// circles in atom order, then guest circles in guest-list order, and the clip
// circle of the clipping sphere. Writes the plane line (and circles) to the log.
#include <cmath>  // fabs, sqrt

#include "engine/engine.h"
#include "model/model.h"
#include "output/format.h"
#include "output/output.h"

namespace {

// A square radius that rounding makes slightly negative gives radius 0;
// circleR2 keeps the value as computed.
void addCircle(Model& m, int entry, int atom, double dw) {
    const double* p = m.atomXyz[atom];
    m.circleU[entry] = p[m.axisU];
    m.circleV[entry] = p[m.axisV];
    m.circleName[entry] = m.atomName[atom];
    m.circleAtom[entry] = atom;
    m.circleR2[entry] = m.atomRadius2[atom] - dw * dw;
    m.circleR[entry] = m.circleR2[entry] < 0.0 ? 0.0 : std::sqrt(m.circleR2[entry]);
}

}  // namespace

void slicePlane(Model& m) {
    m.circleCount = 0;
    m.clipU = m.sphereCenter[m.axisU];
    m.clipV = m.sphereCenter[m.axisV];
    m.clipR2 = 0.0;
    if (m.sphereRadius != 0.0) {
        double d = m.sphereCenter[m.axisW] - m.sectionW;
        m.clipR2 = m.sphereRadius * m.sphereRadius - d * d;
        // A plane that only touches the sphere misses it: 0 would mean no clipping.
        if (m.clipR2 == 0.0) m.clipR2 = -1.0;
    }

    // Box tests use the whole sphere radius and are inclusive; a sphere that
    // only touches the plane (dw == R) is taken.
    for (int a = 0; a < m.atomCount; ++a) {
        const double* p = m.atomXyz[a];
        const double r = m.atomRadius[a];
        if (!(p[m.axisU] + r >= m.uMin && p[m.axisU] - r <= m.uMax && p[m.axisV] + r >= m.vMin &&
              p[m.axisV] - r <= m.vMax && m.guestFlag[a] == 0))
            continue;
        double dw = std::fabs(p[m.axisW] - m.sectionW);
        if (!(dw <= r)) continue;
        addCircle(m, m.circleCount++, a, dw);
    }

    m.extraCount = 0;
    if (m.guestCircles) {
        for (int k = 0; k < m.guestCount; ++k) {
            int a = m.guestList[k];
            double dw = std::fabs(m.atomXyz[a][m.axisW] - m.sectionW);
            if (dw <= m.atomRadius[a]) addCircle(m, m.circleCount + m.extraCount++, a, dw);
        }
    }
    m.allCount = m.circleCount + m.extraCount;

    // cols: "ZSEC=", w %8.2f, ",NATOM=", circles %5d
    char line[4 * format::FIXED_CHARS];
    char* p = format::literal(line, "ZSEC=");
    p = format::fixed(p, m.sectionW, 8, 2);
    p = format::literal(p, ",NATOM=");
    p = format::integer(p, m.allCount, 5);
    *p++ = '\n';
    writeLogText(m, line, static_cast<size_t>(p - line));
    // cols: name %-6s, u v radius %10.6f
    if (m.listSectionAtoms)
        for (int k = 0; k < m.allCount; ++k) {
            p = format::left(line, m.circleName[k], 6);
            p = format::fixed(p, m.circleU[k], 10, 6);
            p = format::fixed(p, m.circleV[k], 10, 6);
            p = format::fixed(p, m.circleR[k], 10, 6);
            *p++ = '\n';
            writeLogText(m, line, static_cast<size_t>(p - line));
        }
}
