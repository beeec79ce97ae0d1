// Each counted plane: every circle (the atoms' and the clipping sphere's)
// cut at its crossings with the others and with the plane's box; a piece
// bounds the free region when its midpoint lies in the box, inside the clip
// circle and outside every other circle, strictly. A piece bounds the
// guests' region when the point just off its midpoint, on its free side,
// sees a free grid point of that region (the counted runs) along a straight
// segment that no sphere cuts, in its own plane or a neighbouring one.
// Across the planes, each plane stands for the slab of thickness step
// around it (at the end of the counted planes up to the sphere's pole); a
// slab near a break of the sphere's angle (its poles, the reach in w of its
// circles of contact with the others) is integrated from the angle sliced
// between the planes. The order of the error is then step². A region cut
// out of the free space elsewhere too (a capped cavity, a pocket's dent:
// RegionBound::AlsoElsewhere) ends in the middle of pieces: there each piece
// is judged in parts of at most a step of arc.
#include "report/surface.h"

#include <algorithm>  // sort, max, min
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "ovira/run.h"  // threadsFromEnvironment
#include "report/circle_cuts.h"
#include "report/guest_region.h"
#include "report/parallel.h"

namespace report {

namespace {

constexpr double PI = 3.14159265358979323846;
// The grid points looked at from a piece lie within this many steps of it.
constexpr double SIGHT_STEPS = 2.5;

struct Circle {
    double u, v, r;
    int atom;  // 0-based; -1 the clip circle
};

struct Box {
    double uLow, uHigh, vLow, vHigh;
};

bool insideBoxOrOn(const Box& b, double u, double v) { return u >= b.uLow && u <= b.uHigh && v >= b.vLow && v <= b.vHigh; }

bool insideCircleStrict(const Circle& c, double u, double v) {
    double du = u - c.u, dv = v - c.v;
    return du * du + dv * dv < c.r * c.r;
}

bool insideCircleOrOn(const Circle& c, double u, double v) {
    double du = u - c.u, dv = v - c.v;
    return du * du + dv * dv <= c.r * c.r;
}

// Smallest squared distance from (cu, cv, cw) to the segment a-b.
double segmentDistance2(const double a[3], const double b[3], double cu, double cv, double cw) {
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e[3] = {cu - a[0], cv - a[1], cw - a[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = dd > 0 ? (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / dd : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double f[3] = {e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]};
    return f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
}

constexpr size_t PLANES_PER_THREAD = 8;
constexpr size_t SPHERES_PER_THREAD = 4;
// How far off its piece the point that looks for the region stands.
constexpr double OFFSET_STEPS = 1e-6;
// Near a break of a sphere's angle (within this length of w, Å) the angle
// bends too fast for the plane's value to stand for its slab: the slab is
// integrated from the angle between the planes. A fixed length keeps the
// error of the rest of order step².
constexpr double SMOOTH_REACH = 0.15;

// The guests' region of a plane: its runs, by line then point.
struct RegionRun {
    int line, first, last;
};

// A sphere in the view's axes: an atom's, or the clipping sphere (atom -1).
struct Ball {
    double u, v, w, r;
    int atom;
};

// 6-point Gauss-Legendre on [-1, 1].
constexpr double GAUSS_X[6] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                               0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
constexpr double GAUSS_W[6] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                               0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

// Calls keep(a, b, cos mid, sin mid) for every piece (angles a..b) of
// circle c (others[self], or the clip circle for self -1) that bounds the
// free region: its midpoint in the box, inside the clip circle (unless c is
// it) and outside every other circle of `others`, strictly.
template <class Keep>
void boundingPieces(const Circle& c, int self, const std::vector<Circle>& others, const Box& box, bool clipped,
                    const Circle& clip, Keep&& keep) {
    const std::vector<double> angles = circleCuts(c, self, others, box.uLow, box.uHigh, box.vLow, box.vHigh, clipped, clip);
    for (size_t n = 0; n + 1 < angles.size(); ++n) {
        const double a = angles[n], b = angles[n + 1];
        if (!(b > a)) continue;
        const double mid = 0.5 * (a + b), cu = std::cos(mid), cv = std::sin(mid);
        const double mu = c.u + c.r * cu, mv = c.v + c.r * cv;
        if (!insideBoxOrOn(box, mu, mv)) continue;
        if (self >= 0 && clipped && !insideCircleOrOn(clip, mu, mv)) continue;
        bool covered = false;
        for (size_t k = 0; k < others.size() && !covered; ++k)
            covered = static_cast<int>(k) != self && insideCircleStrict(others[k], mu, mv);
        if (!covered) keep(a, b, cu, cv);
    }
}

// What one view's planes need to know of each other.
class ViewSurfaceWork {
public:
    ViewSurfaceWork(const CountedView& view, const std::vector<CountedAtom>& atoms, bool judgedInParts,
                    const BeyondRegion* beyond = nullptr, double beyondOffset = 0)
        : view_(view), regionRuns_(view.planes.size()), judgedInParts_(judgedInParts),
          beyond_(beyond && *beyond ? beyond : nullptr), beyondOffset_(beyondOffset) {
        // A region cut out elsewhere too is the view's runs themselves (its guests may lie outside it: a pocket's).
        std::vector<std::vector<char>> flags;
        if (judgedInParts_) {
            for (const CountedPlane& plane : view.planes) flags.emplace_back(plane.runs.size(), 1);
        } else {
            flags = guestRegionRuns(view, atoms);
        }
        for (size_t p = 0; p < view.planes.size(); ++p)
            for (size_t r = 0; r < flags[p].size(); ++r)
                if (flags[p][r]) {
                    const FreeRun& run = view.planes[p].runs[r];
                    regionRuns_[p].push_back({run.line, run.firstPoint, run.firstPoint + run.count - 1});
                    seeded_ = true;
                }
        // Each plane's region points as bits (line by line), for the nearest-point test of seesRegion.
        regionBits_.resize(view.planes.size());
        for (size_t p = 0; p < view.planes.size(); ++p) {
            const CountedPlane& plane = view.planes[p];
            if (regionRuns_[p].empty() || plane.lines <= 0 || plane.points <= 0) continue;
            regionBits_[p].assign((static_cast<size_t>(plane.lines) * static_cast<size_t>(plane.points) + 63) / 64, 0);
            for (const RegionRun& r : regionRuns_[p]) {
                if (r.line < 0 || r.line >= plane.lines) continue;
                for (int j = std::max(r.first, 0); j <= std::min(r.last, plane.points - 1); ++j) {
                    const size_t bit = static_cast<size_t>(r.line) * static_cast<size_t>(plane.points) + static_cast<size_t>(j);
                    regionBits_[p][bit / 64] |= std::uint64_t{1} << (bit % 64);
                }
            }
        }
        planeAt_.assign(static_cast<size_t>(std::max(view.nw, 0)), -1);
        for (size_t p = 0; p < view.planes.size(); ++p) {
            int k = view.planes[p].index;
            if (k >= 0 && k < view.nw) planeAt_[static_cast<size_t>(k)] = static_cast<int>(p);
        }
        // The clipping sphere, from two planes' clip circles: r² = R² − (w − c)².
        const CountedPlane* first = nullptr;
        double clipC = 0, clipR2 = 0;
        for (const CountedPlane& p : view.planes) {
            if (!(p.clipR2 > 0)) continue;
            if (!first) {
                first = &p;
                clipped_ = true;
                clipC = p.w, clipR2 = p.clipR2;
                clip_.u = p.clipU, clip_.v = p.clipV;
            } else if (p.w != first->w) {
                clipC = 0.5 * (first->w + p.w) - (first->clipR2 - p.clipR2) / (2 * (p.w - first->w));
                clipR2 = first->clipR2 + (first->w - clipC) * (first->w - clipC);
            }
        }
        clip_.w = clipC, clip_.r = std::sqrt(std::max(0.0, clipR2));
        bool guestCircles = false;
        for (const CountedPlane& p : view.planes)
            for (const PlaneCircle& c : p.circles) guestCircles = guestCircles || c.guest;
        for (size_t a = 0; a < atoms.size(); ++a) {
            const CountedAtom& atom = atoms[a];
            if ((atom.guest && !guestCircles) || !(atom.radius > 0)) continue;
            blockers_.push_back({atom.xyz[view.axisU], atom.xyz[view.axisV], atom.xyz[view.axisW], atom.radius, static_cast<int>(a)});
        }
    }

    bool seeded() const { return seeded_; }
    // The sphere of an atom that blocks (by index), or the clipping sphere
    // for -1; null for an atom that blocks nothing. Every circle of a plane
    // is a blocker's, so an atom with an arc has its sphere.
    const Ball* findBall(int atom) const {
        if (atom < 0) return &clip_;
        auto at = std::lower_bound(blockers_.begin(), blockers_.end(), atom, [](const Ball& b, int a) { return b.atom < a; });
        return at != blockers_.end() && at->atom == atom ? &*at : nullptr;
    }
    const Ball& ball(int atom) const { return *findBall(atom); }

    // Each bounding piece of the guests' region in plane p: (atom or -1, angle).
    std::vector<std::pair<int, double>> planeArcs(size_t p) const;

    // ∫ angle dw of the sphere of `atom` (-1 the clipping sphere) over the
    // slabs of the counted planes, from its angle in each plane (planeArcs).
    double integrate(int atom, const std::vector<double>& angles) const;

private:
    bool seesRegion(size_t p, const std::vector<const Ball*>& blockers, double pu, double pv, double pw) const;
    Box boxOf(const CountedPlane& plane) const {
        const double h = view_.step;
        return {plane.uMin - 0.5 * h, plane.uMin + (plane.lines - 1) * h + 0.5 * h, plane.vMin - 0.5 * h,
                plane.vMin + (plane.points - 1) * h + 0.5 * h};
    }
    double angleAt(size_t p, const Ball& sphere, const std::vector<const Ball*>& near, double w) const;

    const CountedView& view_;
    std::vector<std::vector<RegionRun>> regionRuns_;
    std::vector<std::vector<std::uint64_t>> regionBits_;  // by plane: bit line × points + point
    std::vector<int> planeAt_;
    std::vector<Ball> blockers_;  // the spheres that block, by atom index: hosts, and guests with guest circles
    bool seeded_ = false;
    bool clipped_ = false;
    bool judgedInParts_ = false;  // each piece judged in parts of at most a step of arc (surfaceAreas)
    const BeyondRegion* beyond_ = nullptr;
    double beyondOffset_ = 0;

    // The point (u, v, w) is beyond the region's other bound.
    bool beyondAt(double u, double v, double w) const {
        double p[3] = {0, 0, 0};
        p[view_.axisU] = u, p[view_.axisV] = v, p[view_.axisW] = w;
        return (*beyond_)(p[0], p[1], p[2]);
    }

    // The part of the piece a..b of circle (cu0, cv0, r) whose free side
    // (at radius `side`) sees the guests' region: all of it or none, or
    // with judgedInParts_ part by part.
    // With beyond_, also the point beyondOffset_ further off (outward of
    // an atom's circle, inward of the clip circle: `out` +1 or -1) in
    // plane w must not be beyond the region.
    template <class Sees>
    double seenAngle(double cu0, double cv0, double r, double side, double a, double b, double cu, double cv, double w,
                     double out, Sees&& sees) const {
        if (!judgedInParts_) return sees(cu0 + side * cu, cv0 + side * cv) ? b - a : 0.0;
        const int parts = std::max(1, static_cast<int>(std::ceil((b - a) * r / view_.step)));
        const double off = side + out * beyondOffset_;
        double seen = 0;
        for (int n = 0; n < parts; ++n) {
            const double from = a + (b - a) * n / parts, to = a + (b - a) * (n + 1) / parts, mid = 0.5 * (from + to);
            const double c = std::cos(mid), s = std::sin(mid);
            if (beyond_ && beyondAt(cu0 + off * c, cv0 + off * s, w)) continue;
            if (sees(cu0 + side * c, cv0 + side * s)) seen += to - from;
        }
        return seen;
    }
    Ball clip_{0, 0, 0, 0, -1};
};

// The spheres of `balls` that may cut a segment of at most `reach` from a
// point of the circle (u, v, radius r) in the plane at w: those that come
// that near the circle (a hair more, for the rounding of the points on it).
void nearCircle(const std::vector<const Ball*>& balls, double u, double v, double r, double w, double reach,
                std::vector<const Ball*>& out) {
    out.clear();
    for (const Ball* e : balls) {
        const double across = std::sqrt((e->u - u) * (e->u - u) + (e->v - v) * (e->v - v)) - r, dw = e->w - w;
        const double within = e->r + reach + 1e-6;
        if (across * across + dw * dw < within * within) out.push_back(e);
    }
}

// Whether the point (pu, pv, pw) near plane p (free) sees a grid point of
// the guests' region within SIGHT_STEPS, in plane p or its neighbours, along
// a segment that none of `blockers` cuts.
bool ViewSurfaceWork::seesRegion(size_t p, const std::vector<const Ball*>& blockers, double pu, double pv, double pw) const {
    const double h = view_.step, reach = SIGHT_STEPS * h;
    const CountedPlane& here = view_.planes[p];
    struct Candidate {
        double d2, u, v, w;
    };
    const double a[3] = {pu, pv, pw};
    // Every segment looked at stays within `reach` of the point: only the
    // spheres that come that near it can cut one (a hair more, for rounding).
    thread_local std::vector<const Ball*> close;
    close.clear();
    for (const Ball* e : blockers) {
        const double within = e->r + reach + 1e-6;
        if ((e->u - pu) * (e->u - pu) + (e->v - pv) * (e->v - pv) + (e->w - pw) * (e->w - pw) < within * within)
            close.push_back(e);
    }
    // The sphere that cut the last segment is asked first: the next one is most often cut by it too.
    const Ball* lastCut = nullptr;
    auto clearTo = [&](double u, double v, double w) {
        const double b[3] = {u, v, w};
        auto cuts = [&](const Ball* e) { return segmentDistance2(a, b, e->u, e->v, e->w) < e->r * e->r; };
        if (lastCut && cuts(lastCut)) return false;
        for (const Ball* e : close)
            if (e != lastCut && cuts(e)) {
                lastCut = e;
                return false;
            }
        return true;
    };
    // The nearest grid point of each plane first: when it is in the region and in sight, so is some point.
    for (int dk : {0, -1, 1}) {
        const int k = here.index + dk;
        const int q = k >= 0 && k < view_.nw ? planeAt_[static_cast<size_t>(k)] : -1;
        if (q < 0 || regionBits_[static_cast<size_t>(q)].empty()) continue;
        const CountedPlane& other = view_.planes[static_cast<size_t>(q)];
        const long long line = std::llround((pu - other.uMin) / h), point = std::llround((pv - other.vMin) / h);
        if (line < 0 || line >= other.lines || point < 0 || point >= other.points) continue;
        const size_t bit = static_cast<size_t>(line) * static_cast<size_t>(other.points) + static_cast<size_t>(point);
        if (!(regionBits_[static_cast<size_t>(q)][bit / 64] >> (bit % 64) & 1)) continue;
        const double u = other.uMin + static_cast<double>(line) * h, v = other.vMin + static_cast<double>(point) * h;
        const double dw = other.w - pw;
        if ((u - pu) * (u - pu) + (v - pv) * (v - pv) + dw * dw <= reach * reach && clearTo(u, v, other.w)) return true;
    }
    // Reused across calls: this is asked once per arc part, on every thread.
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    for (int dk : {0, -1, 1}) {
        int k = here.index + dk;
        int q = k >= 0 && k < view_.nw ? planeAt_[static_cast<size_t>(k)] : -1;
        if (q < 0) continue;
        const CountedPlane& other = view_.planes[static_cast<size_t>(q)];
        const std::vector<RegionRun>& runs = regionRuns_[static_cast<size_t>(q)];
        if (runs.empty()) continue;
        const double dw = other.w - pw;
        int lineLow = static_cast<int>(std::ceil((pu - reach - other.uMin) / h));
        int lineHigh = static_cast<int>(std::floor((pu + reach - other.uMin) / h));
        int pointLow = static_cast<int>(std::ceil((pv - reach - other.vMin) / h));
        int pointHigh = static_cast<int>(std::floor((pv + reach - other.vMin) / h));
        auto from = std::lower_bound(runs.begin(), runs.end(), lineLow, [](const RegionRun& r, int l) { return r.line < l; });
        for (auto r = from; r != runs.end() && r->line <= lineHigh; ++r) {
            const double u = other.uMin + r->line * h;
            for (int j = std::max(pointLow, r->first); j <= std::min(pointHigh, r->last); ++j) {
                const double v = other.vMin + j * h;
                const double d2 = (u - pu) * (u - pu) + (v - pv) * (v - pv) + dw * dw;
                if (d2 <= reach * reach) candidates.push_back({d2, u, v, other.w});
            }
        }
    }
    // Nearest first: the nearest is most often in sight (asked alone before
    // the rest go on a heap), and the answer does not depend on the order.
    if (candidates.empty()) return false;
    auto farther = [](const Candidate& x, const Candidate& y) { return x.d2 > y.d2; };
    auto nearest = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) { return x.d2 < y.d2; });
    if (clearTo(nearest->u, nearest->v, nearest->w)) return true;
    std::iter_swap(nearest, candidates.end() - 1);
    candidates.pop_back();
    std::make_heap(candidates.begin(), candidates.end(), farther);
    for (auto end = candidates.end(); end != candidates.begin(); --end) {
        std::pop_heap(candidates.begin(), end, farther);
        const Candidate& c = *(end - 1);
        if (clearTo(c.u, c.v, c.w)) return true;
    }
    return false;
}

std::vector<std::pair<int, double>> ViewSurfaceWork::planeArcs(size_t p) const {
    std::vector<std::pair<int, double>> arcs;
    const CountedPlane& plane = view_.planes[p];
    if (regionRuns_[p].empty() && (p == 0 || regionRuns_[p - 1].empty()) &&
        (p + 1 == view_.planes.size() || regionRuns_[p + 1].empty()))
        return arcs;
    const Box box = boxOf(plane);
    const bool clipped = plane.clipR2 > 0;
    const Circle clip{plane.clipU, plane.clipV, std::sqrt(std::max(0.0, plane.clipR2)), -1};
    std::vector<Circle> circles;  // those that can bound the region in the box; one of equal ones
    for (const PlaneCircle& c : plane.circles) {
        if (!(c.r > 0) || !findBall(c.atom)) continue;
        double du = std::max({box.uLow - c.u, 0.0, c.u - box.uHigh});
        double dv = std::max({box.vLow - c.v, 0.0, c.v - box.vHigh});
        if (du * du + dv * dv >= c.r * c.r) continue;
        if (clipped && std::hypot(c.u - clip.u, c.v - clip.v) >= c.r + clip.r) continue;
        bool repeated = false;
        for (const Circle& e : circles) repeated = repeated || (e.u == c.u && e.v == c.v && e.r == c.r);
        if (!repeated) circles.push_back({c.u, c.v, c.r, c.atom});
    }
    // The spheres a segment from this plane to a neighbouring one may meet: those the three planes slice.
    std::vector<const Ball*> blockers;
    for (int dk = -1; dk <= 1; ++dk) {
        int k = plane.index + dk;
        int q = k >= 0 && k < view_.nw ? planeAt_[static_cast<size_t>(k)] : -1;
        if (q < 0) continue;
        for (const PlaneCircle& c : view_.planes[static_cast<size_t>(q)].circles)
            if (const Ball* b = c.r > 0 ? findBall(c.atom) : nullptr) blockers.push_back(b);
    }
    std::sort(blockers.begin(), blockers.end());
    blockers.erase(std::unique(blockers.begin(), blockers.end()), blockers.end());
    const double offset = OFFSET_STEPS * view_.step;
    std::vector<const Ball*> nearBlockers;
    auto cut = [&](const Circle& c, int self) {
        // The free side: outside an atom's circle, inside the clip circle.
        const double r = self >= 0 ? c.r + offset : c.r - offset;
        nearCircle(blockers, c.u, c.v, r, plane.w, SIGHT_STEPS * view_.step, nearBlockers);
        boundingPieces(c, self, circles, box, clipped, clip, [&](double a, double b, double cu, double cv) {
            const double seen = seenAngle(c.u, c.v, c.r, r, a, b, cu, cv, plane.w, self >= 0 ? 1.0 : -1.0,
                                          [&](double u, double v) { return seesRegion(p, nearBlockers, u, v, plane.w); });
            if (seen > 0) arcs.push_back({self >= 0 ? c.atom : -1, seen});
        });
    };
    if (clipped) cut(clip, -1);
    for (size_t k = 0; k < circles.size(); ++k) cut(circles[k], static_cast<int>(k));
    return arcs;
}

// The angle over which the sphere's circle at w (between the planes, in
// plane p's box, its region told by plane p and its neighbours) bounds the
// guests' region, the other circles sliced from the spheres `near`.
double ViewSurfaceWork::angleAt(size_t p, const Ball& sphere, const std::vector<const Ball*>& near, double w) const {
    const double own2 = sphere.r * sphere.r - (w - sphere.w) * (w - sphere.w);
    if (!(own2 > 0)) return 0;
    const Circle own{sphere.u, sphere.v, std::sqrt(own2), sphere.atom};
    const Box box = boxOf(view_.planes[p]);
    bool clipped = false;
    Circle clip{clip_.u, clip_.v, 0, -1};
    if (sphere.atom < 0) {
        clipped = true;
        clip = own;
    } else if (clipped_) {
        const double r2 = clip_.r * clip_.r - (w - clip_.w) * (w - clip_.w);
        if (!(r2 > 0)) return 0;
        clipped = true;
        clip.r = std::sqrt(r2);
    }
    std::vector<Circle> circles;
    int self = -1;
    for (const Ball* b : near) {
        if (b == &sphere) {
            self = static_cast<int>(circles.size());
            circles.push_back(own);
            continue;
        }
        const double r2 = b->r * b->r - (w - b->w) * (w - b->w);
        if (r2 > 0) circles.push_back({b->u, b->v, std::sqrt(r2), b->atom});
    }
    const double offset = OFFSET_STEPS * view_.step;
    double angle = 0;
    const Circle& c = sphere.atom < 0 ? clip : own;
    const double r = sphere.atom < 0 ? c.r - offset : c.r + offset;
    thread_local std::vector<const Ball*> nearBlockers;
    nearCircle(near, c.u, c.v, r, w, SIGHT_STEPS * view_.step, nearBlockers);
    boundingPieces(c, self, circles, box, clipped, clip, [&](double a, double b, double cu, double cv) {
        angle += seenAngle(c.u, c.v, c.r, r, a, b, cu, cv, w, sphere.atom < 0 ? -1.0 : 1.0,
                           [&](double u, double v) { return seesRegion(p, nearBlockers, u, v, w); });
    });
    return angle;
}

double ViewSurfaceWork::integrate(int atom, const std::vector<double>& angles) const {
    const Ball& s = ball(atom);
    const double h = view_.step, reach = SIGHT_STEPS * h;
    // The spheres near it (with itself): those its circles meet and those a segment from it may meet.
    std::vector<const Ball*> near;
    for (const Ball& b : blockers_) {
        const double d = std::sqrt((b.u - s.u) * (b.u - s.u) + (b.v - s.v) * (b.v - s.v) + (b.w - s.w) * (b.w - s.w));
        if (&b == &s || d < s.r + b.r + reach) near.push_back(&b);
    }
    // Where its angle is not smooth in w: its poles, and the reach in w of the
    // circles where it meets the others (there the angle changes as a square root).
    std::vector<double> breaks{s.w - s.r, s.w + s.r};
    auto meet = [&](const Ball& t) {
        const double du = t.u - s.u, dv = t.v - s.v, dw = t.w - s.w;
        const double d = std::sqrt(du * du + dv * dv + dw * dw);
        if (!(d > 0) || d >= s.r + t.r || d <= std::fabs(s.r - t.r)) return;
        const double x = (d * d + s.r * s.r - t.r * t.r) / (2 * d);
        const double rho = std::sqrt(std::max(0.0, s.r * s.r - x * x));
        const double nw = dw / d, centre = s.w + x * nw;
        const double spread = rho * std::sqrt(std::max(0.0, 1 - nw * nw));
        breaks.push_back(centre - spread);
        breaks.push_back(centre + spread);
    };
    for (const Ball* b : near)
        if (b != &s) meet(*b);
    if (clipped_ && atom >= 0) meet(clip_);
    std::sort(breaks.begin(), breaks.end());
    double sum = 0;
    const size_t n = view_.planes.size();
    for (size_t p = 0; p < n; ++p) {
        const bool nearArcs = angles[p] > 0 || (p > 0 && angles[p - 1] > 0) || (p + 1 < n && angles[p + 1] > 0);
        if (!nearArcs) continue;
        const CountedPlane& plane = view_.planes[p];
        const double w = plane.w;
        // The slab of the plane; at the end of the counted planes it reaches the pole when the next plane would miss the sphere.
        const bool before = plane.index > 0 && planeAt_[static_cast<size_t>(plane.index - 1)] >= 0;
        const bool after = plane.index + 1 < view_.nw && planeAt_[static_cast<size_t>(plane.index + 1)] >= 0;
        double low = !before && w - h <= s.w - s.r ? s.w - s.r : w - 0.5 * h;
        double high = !after && w + h >= s.w + s.r ? s.w + s.r : w + 0.5 * h;
        low = std::max(low, s.w - s.r), high = std::min(high, s.w + s.r);
        if (!(high > low)) continue;
        std::vector<double> cuts{low};
        for (auto b = std::upper_bound(breaks.begin(), breaks.end(), low); b != breaks.end() && *b < high; ++b) cuts.push_back(*b);
        cuts.push_back(high);
        // A slab that no break crosses nor comes near, whole inside the sphere: the plane's own angle stands for it.
        auto nearest = std::lower_bound(breaks.begin(), breaks.end(), w);
        double gap = std::numeric_limits<double>::infinity();
        if (nearest != breaks.end()) gap = *nearest - w;
        if (nearest != breaks.begin()) gap = std::min(gap, w - *(nearest - 1));
        if (cuts.size() == 2 && low == w - 0.5 * h && high == w + 0.5 * h && gap > SMOOTH_REACH) {
            sum += angles[p] * h;
            continue;
        }
        // Each piece by Gauss-Legendre in θ, w = a + (b − a)(1 − cos θ)/2: a square root at either end becomes smooth.
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double a = cuts[c], b = cuts[c + 1];
            if (!(b > a)) continue;
            for (int g = 0; g < 6; ++g) {
                const double theta = 0.5 * PI * (1 + GAUSS_X[g]);
                const double at = a + 0.5 * (b - a) * (1 - std::cos(theta));
                sum += 0.5 * PI * GAUSS_W[g] * angleAt(p, s, near, at) * 0.5 * (b - a) * std::sin(theta);
            }
        }
    }
    return sum;
}

}  // namespace

std::vector<SurfaceArea> surfaceAreas(const std::vector<const CountedView*>& views, const std::vector<CountedAtom>& atoms,
                                      int threads, RegionBound bound, const BeyondRegion& beyond, double beyondOffset) {
    if (threads <= 0) threads = ovira::threadsFromEnvironment();
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<SurfaceArea> result(views.size());
    // The views at once, the threads shared out among them: the cores one
    // view leaves idle (its serial parts, its last pieces) go to the others.
    const int together = std::max(1, std::min(threads, static_cast<int>(views.size())));
    const int total = threads;
    threads = std::max(1, (total + together - 1) / together);
    forEachIndex(views.size(), together, [&](size_t v) {
        const CountedView& view = *views[v];
        SurfaceArea& s = result[v];
        ViewSurfaceWork work(view, atoms, bound == RegionBound::AlsoElsewhere, &beyond, beyondOffset);
        s.measured = work.seeded();
        s.atoms.assign(atoms.size(), 0.0);
        if (!s.measured) return;
        // Each plane's bounding arcs, then each sphere's angles across the planes.
        std::vector<std::vector<std::pair<int, double>>> arcs(view.planes.size());
        forEachIndex(arcs.size(), std::min<int>(threads, static_cast<int>(arcs.size() / PLANES_PER_THREAD) + 1),
                     [&](size_t p) { arcs[p] = work.planeArcs(p); });
        std::vector<int> spheres;  // the spheres with arcs: atom index, -1 the clipping sphere
        std::vector<std::vector<double>> angles;
        std::vector<int> slot(atoms.size() + 1, -1);  // atom + 1 -> its place in spheres
        for (size_t p = 0; p < arcs.size(); ++p)
            for (const auto& [atom, angle] : arcs[p]) {
                int& at = slot[static_cast<size_t>(atom + 1)];
                if (at < 0) {
                    at = static_cast<int>(spheres.size());
                    spheres.push_back(atom);
                    angles.emplace_back(view.planes.size(), 0.0);
                }
                angles[static_cast<size_t>(at)][p] += angle;
            }
        std::vector<double> integral(spheres.size(), 0.0);
        forEachIndex(spheres.size(), std::min<int>(threads, static_cast<int>(spheres.size() / SPHERES_PER_THREAD) + 1),
                     [&](size_t k) { integral[k] = work.integrate(spheres[k], angles[k]); });
        // Added by atom index, so that the sums do not depend on the threads.
        for (size_t slotOf = 0; slotOf < slot.size(); ++slotOf) {
            const int k = slot[slotOf];
            if (k < 0) continue;
            const int atom = spheres[static_cast<size_t>(k)];
            const double share = work.ball(atom).r * integral[static_cast<size_t>(k)];
            if (atom < 0) {
                s.clip += share;
                continue;
            }
            s.atoms[static_cast<size_t>(atom)] += share;
            if (atoms[static_cast<size_t>(atom)].guest) s.guest += share;
            else s.contact += share;
        }
    });
    return result;
}

}  // namespace report
