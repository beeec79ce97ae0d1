// The result record of a run, filled as the sweep takes its planes: per view
// its axes, box and volume, per plane its place, area and box, and with
// planeDetail its circles, outline arcs and free runs. Reads the view and
// plane state of the model; writes only the record. Nothing here changes
// what the run computes or writes.
#include <utility>  // move

#include "engine/engine.h"
#include "model/model.h"
#include "ovira/run.h"

void beginPlaneRecord(Model& m) {
    if (!m.planeRecord) return;
    m.planeRecord->circles.clear();
    m.planeRecord->arcs.clear();
    m.planeRecord->freeRuns.clear();
}

void recordArc(Model& m, int circle, int startDeg, int endDeg) {
    if (!m.planeRecord || m.planeDetail < 2) return;  // 2: arcs too
    m.planeRecord->arcs.push_back(
        {m.circleAtom[circle], m.circleU[circle], m.circleV[circle], m.circleR[circle], startDeg, endDeg});
}

void recordFreeRun(Model& m, int line, int firstPoint, int count) {
    if (!m.planeRecord || !m.planeDetail) return;
    std::vector<ovira::FreeRun>& runs = m.planeRecord->freeRuns;
    if (!runs.empty() && runs.back().line == line && runs.back().firstPoint + runs.back().count == firstPoint)
        runs.back().count += count;
    else
        runs.push_back({line, firstPoint, count});
}

void recordCircles(Model& m) {
    if (!m.planeRecord || !m.planeDetail) return;
    for (int i = 0; i < m.allCount; ++i)
        m.planeRecord->circles.push_back({m.circleAtom[i], m.circleU[i], m.circleV[i], m.circleR[i],
                                          i >= m.circleCount, i < m.circleCount && m.circleOnBoundary[i] != 0});
}

namespace {

// Grid lines and points per line of the plane, by the additions of sampling.
int gridCount(double low, double high, double step) {
    int count = 0;
    for (double x = low; x <= high; x += step) ++count;
    return count;
}

}  // namespace

void takePlaneRecord(Model& m, double volumeBefore) {
    if (!m.planeRecord || !m.viewRecord || (!m.keepPlanes && !m.observer)) return;
    ovira::Plane& p = *m.planeRecord;
    p.w = m.sectionW;
    p.area = m.planeArea;
    p.volumeBefore = volumeBefore;
    p.uMin = m.uMin;
    p.uMax = m.uMax;
    p.vMin = m.vMin;
    p.vMax = m.vMax;
    p.clipU = m.clipU;
    p.clipV = m.clipV;
    p.clipR2 = m.clipR2;
    p.lines = m.areaSampling ? gridCount(m.uMin, m.uMax, m.gridStep) : 0;
    p.points = m.areaSampling ? gridCount(m.vMin, m.vMax, m.gridStep) : 0;
    if (m.observer && m.observer->plane) m.observer->plane(m.observer->context, *m.viewRecord, p);
    if (m.keepPlanes) m.viewRecord->planes.push_back(std::move(p));
    beginPlaneRecord(m);
}

void beginViewRecord(Model& m, ovira::View& view) {
    view = ovira::View();
    view.selector = m.viewSelector;
    view.axisU = m.axisU;
    view.axisV = m.axisV;
    view.axisW = m.axisW;
    view.step = m.gridStep;
    // Called once the view's first box is set, before its first plane.
    const double box[6] = {m.uMin, m.uMax, m.vMin, m.vMax, m.wMin, m.wMax};
    for (int k = 0; k < 6; ++k) view.initialBox[k] = box[k];
    m.viewRecord = &view;
}

void recordRangeMove(Model& m, const double before[6]) {
    if (!m.viewRecord) return;
    const double after[6] = {m.uMin, m.uMax, m.vMin, m.vMax, m.wMin, m.wMax};
    for (int face = 0; face < 6; ++face)
        if (after[face] != before[face]) m.viewRecord->rangeMoves.push_back({face, before[face], after[face], m.sectionW});
}

void endViewRecord(Model& m) {
    if (!m.viewRecord) return;
    ovira::View& view = *m.viewRecord;
    view.ended = true;
    view.volume = m.totalVolume;
    const double box[6] = {m.uMin, m.uMax, m.vMin, m.vMax, m.wMin, m.wMax};
    for (int k = 0; k < 6; ++k) view.box[k] = box[k];
    if (m.observer && m.observer->viewDone) m.observer->viewDone(m.observer->context, view);
}
