// Preparation of one run: which atoms ovira gets, in which order, with
// which radius types, guests, used atoms and bonds. Periodic structures are
// expanded from their sites to the images around the guests.
#include "hosts/candidates.h"  // cage cavities behind windows
#include "hosts/cap.h"         // the default large probe
#include "prep/prepare.h"

#include "ovira/run.h"  // threadsFromEnvironment: OVIRA_THREADS

#include <gemmi/elem.hpp>  // covalent radii for the bonds

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <thread>  // the empty-sphere grid on every core
#include <sstream>

#include "companion/files.h"
#include "companion/tool.h"
#include "prep/text.h"

namespace prep {

using companion::Failure;

namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Atoms in cubic bins, for the bond search.
class Bins {
public:
    // Cells of at least `size`, and no more than 128 along an axis.
    Bins(const std::vector<gemmi::Position>& points, double size) : size_(size) {
        if (points.empty()) return;
        lo_ = hi_ = points[0];
        for (const auto& p : points) {
            lo_.x = std::min(lo_.x, p.x), lo_.y = std::min(lo_.y, p.y), lo_.z = std::min(lo_.z, p.z);
            hi_.x = std::max(hi_.x, p.x), hi_.y = std::max(hi_.y, p.y), hi_.z = std::max(hi_.z, p.z);
        }
        size_ = std::max({size, (hi_.x - lo_.x) / 127, (hi_.y - lo_.y) / 127, (hi_.z - lo_.z) / 127});
        n_[0] = 1 + static_cast<int>((hi_.x - lo_.x) / size_);
        n_[1] = 1 + static_cast<int>((hi_.y - lo_.y) / size_);
        n_[2] = 1 + static_cast<int>((hi_.z - lo_.z) / size_);
        cells_.resize(static_cast<size_t>(n_[0]) * n_[1] * n_[2]);
        for (size_t i = 0; i < points.size(); ++i) {
            auto c = cellOf(points[i]);
            cells_[index(c[0], c[1], c[2])].push_back(static_cast<int>(i));
        }
    }
    std::array<int, 3> cellOf(const gemmi::Position& p) const {
        auto clampCell = [](double v, int n) { return std::max(0, std::min(n - 1, static_cast<int>(std::floor(v)))); };
        return {clampCell((p.x - lo_.x) / size_, n_[0]), clampCell((p.y - lo_.y) / size_, n_[1]),
                clampCell((p.z - lo_.z) / size_, n_[2])};
    }
    // Calls visit(i) for the atoms of the cells at Chebyshev distance `ring`
    // from the cell of p (p's own cell for ring 0).
    template <class F>
    void ring(const gemmi::Position& p, int ring, F visit) const {
        auto c = cellOf(p);
        for (int i = c[0] - ring; i <= c[0] + ring; ++i)
            for (int j = c[1] - ring; j <= c[1] + ring; ++j)
                for (int k = c[2] - ring; k <= c[2] + ring; ++k) {
                    if (std::max({std::abs(i - c[0]), std::abs(j - c[1]), std::abs(k - c[2])}) != ring) continue;
                    if (i < 0 || j < 0 || k < 0 || i >= n_[0] || j >= n_[1] || k >= n_[2]) continue;
                    for (int a : cells_[index(i, j, k)]) visit(a);
                }
    }
private:
    size_t index(int i, int j, int k) const { return (static_cast<size_t>(i) * n_[1] + j) * n_[2] + k; }
    double size_;
    gemmi::Position lo_, hi_;
    int n_[3] = {0, 0, 0};
    std::vector<std::vector<int>> cells_;
};

// Distance from a point to the nearest atom surface (negative inside an
// atom), by a k-d tree of the centres: a query opens only the boxes that
// may hold a nearer surface, so that its cost follows the atoms and not the
// empty space around them (a point far out in a large cell costs as little
// as one beside a wall). The minimum is exact: the same as over all atoms.
class NearestSurface {
public:
    NearestSurface(std::vector<gemmi::Position> centres, std::vector<double> radii)
        : centres_(std::move(centres)), radii_(std::move(radii)) {
        order_.resize(centres_.size());
        std::iota(order_.begin(), order_.end(), 0);
        if (!order_.empty()) build(0, order_.size());
    }
    // `nearest`: an atom near p (a neighbour's answer), or -1; it bounds the
    // search from the start and is set to the atom of the answer.
    double at(const gemmi::Position& p, int& nearest) const {
        double best = 1e300;
        if (nearest >= 0) best = p.dist(centres_[static_cast<size_t>(nearest)]) - radii_[static_cast<size_t>(nearest)];
        if (!nodes_.empty()) visit(0, p, best, nearest);
        return best;
    }
    double at(const gemmi::Position& p) const {
        int nearest = -1;
        return at(p, nearest);
    }
    // Is p walled in: does a ray from it in each of 26 directions meet an atom?
    bool enclosed(const gemmi::Position& p) const {
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    if (!i && !j && !k) continue;
                    gemmi::Vec3 dir = gemmi::Vec3(i, j, k).normalized();
                    bool hit = false;
                    for (size_t a = 0; a < centres_.size() && !hit; ++a) {
                        gemmi::Vec3 d = centres_[a] - p;
                        double t = d.dot(dir);
                        hit = t > 0 && d.length_sq() - t * t < radii_[a] * radii_[a];
                    }
                    if (!hit) return false;
                }
        return true;
    }

private:
    static constexpr size_t LEAF = 16;
    struct Node {
        double lo[3], hi[3];
        double maxRadius;
        size_t first, count;
        int left = -1, right = -1;
    };
    static double coordinate(const gemmi::Position& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

    int build(size_t first, size_t count) {
        Node node{};
        node.first = first, node.count = count, node.maxRadius = 0;
        for (int a = 0; a < 3; ++a) node.lo[a] = 1e300, node.hi[a] = -1e300;
        for (size_t m = first; m < first + count; ++m) {
            const gemmi::Position& c = centres_[static_cast<size_t>(order_[m])];
            for (int a = 0; a < 3; ++a)
                node.lo[a] = std::min(node.lo[a], coordinate(c, a)), node.hi[a] = std::max(node.hi[a], coordinate(c, a));
            node.maxRadius = std::max(node.maxRadius, radii_[static_cast<size_t>(order_[m])]);
        }
        int index = static_cast<int>(nodes_.size());
        nodes_.push_back(node);
        if (count > LEAF) {
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis]) axis = a;
            size_t half = count / 2;
            auto begin = order_.begin() + static_cast<ptrdiff_t>(first);
            std::nth_element(begin, begin + static_cast<ptrdiff_t>(half), begin + static_cast<ptrdiff_t>(count), [&](int x, int y) {
                return coordinate(centres_[static_cast<size_t>(x)], axis) < coordinate(centres_[static_cast<size_t>(y)], axis);
            });
            int left = build(first, half);
            int right = build(first + half, count - half);
            nodes_[static_cast<size_t>(index)].left = left;
            nodes_[static_cast<size_t>(index)].right = right;
        }
        return index;
    }
    // The squared distance from p to a node's box.
    double boxDistanceSq(const Node& n, const gemmi::Position& p) const {
        double d2 = 0;
        for (int a = 0; a < 3; ++a) {
            double v = coordinate(p, a), out = std::max({0.0, n.lo[a] - v, v - n.hi[a]});
            d2 += out * out;
        }
        return d2;
    }
    // Can a point at squared distance d2 from p, of radius r, have a surface
    // nearer than best? Squares spare the roots; the slack keeps every
    // candidate that the exact comparison after it might take.
    static bool mayBeNearer(double d2, double r, double best) {
        double reach = best + r;
        return reach > 0 && d2 < reach * reach * (1 + 1e-9);
    }
    void visit(int index, const gemmi::Position& p, double& best, int& nearest) const {
        const Node& n = nodes_[static_cast<size_t>(index)];
        if (!mayBeNearer(boxDistanceSq(n, p), n.maxRadius, best)) return;
        if (n.left < 0) {
            for (size_t m = n.first; m < n.first + n.count; ++m) {
                size_t i = static_cast<size_t>(order_[m]);
                if (!mayBeNearer(p.dist_sq(centres_[i]), radii_[i], best)) continue;
                double d = p.dist(centres_[i]) - radii_[i];
                if (d < best) best = d, nearest = order_[m];
            }
            return;
        }
        const Node &left = nodes_[static_cast<size_t>(n.left)], &right = nodes_[static_cast<size_t>(n.right)];
        const bool leftFirst = boxDistanceSq(left, p) <= boxDistanceSq(right, p);  // the order only saves work
        visit(leftFirst ? n.left : n.right, p, best, nearest);
        visit(leftFirst ? n.right : n.left, p, best, nearest);
    }

    std::vector<gemmi::Position> centres_;
    std::vector<double> radii_;
    std::vector<int> order_;
    std::vector<Node> nodes_;
};

}  // namespace

std::vector<CellSite> cellSites(const SourceStructure& s) {
    std::vector<CellSite> sites;
    for (size_t a = 0; a < s.atoms.size(); ++a) {
        size_t first = sites.size();
        gemmi::Fractional f0 = s.cell.fractionalize(s.atoms[a].pos);
        if (!(std::fabs(f0.x) < 1e6 && std::fabs(f0.y) < 1e6 && std::fabs(f0.z) < 1e6))
            throw Failure("atom " + std::to_string(s.atoms[a].fileIndex) + " lies a million cells away; check its coordinates and the cell",
                          s.file);
        for (size_t k = 0; k < s.operators.size(); ++k) {
            auto xyz = s.operators[k].apply_to_xyz({f0.x, f0.y, f0.z});
            CellSite site{static_cast<int>(a), static_cast<int>(k), {}, {}};
            for (int i = 0; i < 3; ++i) {
                double fl = std::floor(xyz[i] + 1e-9);
                site.wrap[i] = -static_cast<int>(fl);
                xyz[i] -= fl;
            }
            site.fract = gemmi::Fractional(xyz[0], xyz[1], xyz[2]);
            // A site on a special position is made again by other operators.
            bool duplicate = std::any_of(sites.begin() + static_cast<ptrdiff_t>(first), sites.end(), [&](const CellSite& o) {
                return s.cell.distance_sq(site.fract, o.fract) < 0.1 * 0.1;
            });
            if (!duplicate) sites.push_back(site);
        }
    }
    return sites;
}

namespace {

double nearestGuest(const gemmi::Position& p, const std::vector<gemmi::Position>& guests) {
    double best = 1e300;
    for (const auto& g : guests) best = std::min(best, p.dist(g));
    return best;
}

// ovira's automatic range starts as the guests' box widened by GUEST_MARGIN,
// and each face of that first box must lie within RANGE_LIMIT of the origin.
// Is the point `d` from the origin too far out for it?
bool beyondRangeStart(const gemmi::Vec3& d) {
    return std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) + GUEST_MARGIN > RANGE_LIMIT;
}

// ovira's automatic range starts as the guests' box widened by 1.5 and grows
// only from the outlines of the host circles it holds: a cage wider than
// that box would be measured as the empty box. Two dummy guests (range
// markers, radius 0) widen the first box until it reaches the nearest wall.
void addRangeMarkers(PreparedRun& run, const std::vector<gemmi::Position>& guestPos) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const auto& g : guestPos) {
        const double c[3] = {g.x, g.y, g.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    double gap = 1e300;
    for (const PreparedAtom& p : run.atoms) {
        if (p.role == "guest") continue;
        const double c[3] = {p.pos.x, p.pos.y, p.pos.z};
        double d2 = 0;
        for (int a = 0; a < 3; ++a) {
            double out = std::max({0.0, lo[a] - GUEST_MARGIN - c[a], c[a] - hi[a] - GUEST_MARGIN});
            d2 += out * out;
        }
        gap = std::min(gap, std::sqrt(d2) - p.radius);
    }
    if (!(gap > 0) || gap > 1e299) return;
    if (run.guests.size() + 2 > static_cast<size_t>(GUEST_LIMIT))
        throw Failure("the guests are far from every wall and ovira's " + std::to_string(GUEST_LIMIT) +
                          " guest entries leave no room for the two range markers: select fewer guests or give a fixed --box",
                      run.source.file);
    double widen = gap + 0.1;
    for (int side = 0; side < 2; ++side) {
        PreparedAtom m;
        m.role = "guest";
        m.symop.clear();
        m.pos = side == 0 ? gemmi::Position(lo[0] - widen, lo[1] - widen, lo[2] - widen)
                          : gemmi::Position(hi[0] + widen, hi[1] + widen, hi[2] + widen);
        m.name = "X" + std::to_string(run.atoms.size() + 1);
        run.markers.push_back(static_cast<int>(run.atoms.size()));
        run.atoms.push_back(m);
    }
    for (int k : run.markers) {
        if (beyondRangeStart(run.atoms[static_cast<size_t>(k)].pos - run.origin))
            throw Failure("the nearest wall is more than 13.5 from the guests; ovira's automatic range cannot start there: "
                          "give a fixed --box",
                          run.source.file);
    }
    run.notes.push_back("no atom reaches ovira's first range box (the guests' box widened by 1.5): two range markers "
                        "(dummy guests) widen it by " + fixedText(widen, 2));
}

}  // namespace

namespace {

// The kinds of a selection item, in the order a bare value is tried.
enum class Kind { Index, Element, Label, Residue };
struct KindName {
    Kind kind;
    const char* prefix;  // as written: index:478
    const char* what;    // in messages
};
constexpr KindName KINDS[] = {{Kind::Index, "index", "an atom index"},
                              {Kind::Element, "element", "an element"},
                              {Kind::Label, "label", "an atom label"},
                              {Kind::Residue, "resname", "a residue name"}};

bool allDigits(const std::string& t) {
    return !t.empty() && t.size() <= 9 &&
           std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool matches(const SourceAtom& atom, Kind kind, const std::string& value) {
    switch (kind) {
        case Kind::Index: return allDigits(value) && std::atoi(value.c_str()) == atom.fileIndex;
        case Kind::Element: return equalNoCase(value, atom.element.name());
        case Kind::Label: return value == atom.label;
        case Kind::Residue: return atom.residue && value == atom.residue->name;
    }
    return false;
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

std::string atomCount(size_t n) { return std::to_string(n) + (n == 1 ? " atom" : " atoms"); }

}  // namespace

Selection selectAtoms(const SourceStructure& s, const std::string& selection, const std::string& option) {
    Selection result;
    result.chosen.assign(s.atoms.size(), 0);
    auto matching = [&](Kind kind, const std::string& value) {
        std::vector<char> set(s.atoms.size(), 0);
        for (size_t a = 0; a < s.atoms.size(); ++a) set[a] = matches(s.atoms[a], kind, value) ? 1 : 0;
        return set;
    };
    for (const std::string& item : splitList(selection)) {
        const std::string token = trimmed(item);
        if (token.empty()) continue;
        const KindName* given = nullptr;
        for (const KindName& k : KINDS)
            if (token.rfind(std::string(k.prefix) + ":", 0) == 0) given = &k;
        std::vector<char> set;
        if (given) {
            std::string value = token.substr(std::string(given->prefix).size() + 1);
            if (value.empty() || (given->kind == Kind::Index && !allDigits(value)))
                throw Failure(option + " " + selection + ": write " + given->prefix + ":" +
                              (given->kind == Kind::Index ? "N with N a whole number from 1" : "NAME"));
            set = matching(given->kind, value);
        } else {
            // A bare value: the first kind that matches; the others that
            // match other atoms are named, with how to write them.
            const KindName* taken = nullptr;
            std::vector<std::string> others;
            for (const KindName& k : KINDS) {
                if (k.kind == Kind::Index && !allDigits(token)) continue;
                std::vector<char> m = matching(k.kind, token);
                size_t n = static_cast<size_t>(std::count(m.begin(), m.end(), 1));
                if (n == 0) continue;
                if (!taken) taken = &k, set = m;
                else if (m != set)
                    others.push_back(std::string(k.what) + " (" + atomCount(n) + "): write " + k.prefix + ":" + token +
                                     " for that");
            }
            if (taken && !others.empty()) {
                std::string note = option + " " + token + ": taken as " + taken->what + " (" +
                                   atomCount(static_cast<size_t>(std::count(set.begin(), set.end(), 1))) + ")";
                for (const std::string& o : others) note += "; it is also " + o;
                result.notes.push_back(note);
            }
        }
        for (size_t a = 0; a < set.size(); ++a)
            if (set[a]) result.chosen[a] = 1;
    }
    return result;
}

std::vector<EmptySphere> largestEmptySpheres(const SourceStructure& s, const std::vector<double>& radii, int n) {
    std::vector<gemmi::Position> centres;
    std::vector<double> r;
    gemmi::Position lo, hi;
    if (s.periodic) {
        // The cell's sites and their images up to 10 beyond each face.
        double margin[3] = {10 * s.cell.ar, 10 * s.cell.br, 10 * s.cell.cr};
        const std::vector<CellSite> sites = cellSites(s);
        double images = static_cast<double>(sites.size());
        for (double m : margin) images *= 2 * std::ceil(m) + 1;
        if (!(images < 2e7))
            throw Failure("the cell is too small to search for empty spheres (more than 20 million images); check the cell",
                          s.file);
        for (const CellSite& site : sites)
            for (int i = -static_cast<int>(std::ceil(margin[0])); i <= static_cast<int>(std::ceil(margin[0])); ++i)
                for (int j = -static_cast<int>(std::ceil(margin[1])); j <= static_cast<int>(std::ceil(margin[1])); ++j)
                    for (int k = -static_cast<int>(std::ceil(margin[2])); k <= static_cast<int>(std::ceil(margin[2])); ++k) {
                        gemmi::Fractional f(site.fract.x + i, site.fract.y + j, site.fract.z + k);
                        if (f.x < -margin[0] || f.x > 1 + margin[0] || f.y < -margin[1] || f.y > 1 + margin[1] ||
                            f.z < -margin[2] || f.z > 1 + margin[2])
                            continue;
                        centres.push_back(s.cell.orthogonalize(f));
                        r.push_back(radii[static_cast<size_t>(site.source)]);
                    }
    } else {
        for (size_t a = 0; a < s.atoms.size(); ++a) centres.push_back(s.atoms[a].pos), r.push_back(radii[a]);
        lo = hi = centres[0];
        for (const auto& p : centres) {
            lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
            hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
        }
    }
    NearestSurface surface(centres, r);
    // A grid over the cell (fractional) or the molecule's box, about 2e5 points.
    double extent[3];
    if (s.periodic)
        extent[0] = s.cell.a, extent[1] = s.cell.b, extent[2] = s.cell.c;
    else
        extent[0] = hi.x - lo.x, extent[1] = hi.y - lo.y, extent[2] = hi.z - lo.z;
    double h = std::max(0.2, std::cbrt(std::max(1.0, extent[0] * extent[1] * extent[2]) / 2e5));
    int g[3];
    for (int a = 0; a < 3; ++a)
        g[a] = static_cast<int>(std::min(400.0, std::max(2.0, std::ceil(extent[a] / h) + (s.periodic ? 0 : 1))));  // 400: a skewed box
    auto pointAt = [&](int i, int j, int k) {
        if (s.periodic) return s.cell.orthogonalize(gemmi::Fractional(double(i) / g[0], double(j) / g[1], double(k) / g[2]));
        return gemmi::Position(lo.x + i * h, lo.y + j * h, lo.z + k * h);
    };
    std::vector<double> d(static_cast<size_t>(g[0]) * g[1] * g[2]);
    auto idx = [&](int i, int j, int k) { return (static_cast<size_t>(i) * g[1] + j) * g[2] + k; };
    // The grid's layers on the machine's cores (OVIRA_THREADS when set):
    // every point's distance is the exact minimum whatever the thread, so
    // the grid is the same for every count.
    auto layers = [&](int from, int step) {
        for (int i = from; i < g[0]; i += step)
            for (int j = 0; j < g[1]; ++j)
                for (int k = 0, nearest = -1; k < g[2]; ++k) d[idx(i, j, k)] = surface.at(pointAt(i, j, k), nearest);
    };
    const int asked = ovira::threadsFromEnvironment();
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = std::max(1, std::min(g[0], asked > 0 ? asked : static_cast<int>(cores == 0 ? 1 : cores)));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(layers, t, threads);
    layers(0, threads);
    for (std::thread& worker : workers) worker.join();
    // Local maxima of the free distance on the grid.
    std::vector<std::pair<double, gemmi::Position>> maxima;
    for (int i = 0; i < g[0]; ++i)
        for (int j = 0; j < g[1]; ++j)
            for (int k = 0; k < g[2]; ++k) {
                double v = d[idx(i, j, k)];
                if (!(v > 0)) continue;
                // A molecule's box edge only looks out to empty space.
                if (!s.periodic && (i == 0 || j == 0 || k == 0 || i == g[0] - 1 || j == g[1] - 1 || k == g[2] - 1))
                    continue;
                bool top = true;
                for (int di = -1; di <= 1 && top; ++di)
                    for (int dj = -1; dj <= 1 && top; ++dj)
                        for (int dk = -1; dk <= 1 && top; ++dk) {
                            int a = i + di, b = j + dj, c = k + dk;
                            if (s.periodic)
                                a = (a + g[0]) % g[0], b = (b + g[1]) % g[1], c = (c + g[2]) % g[2];
                            else if (a < 0 || b < 0 || c < 0 || a >= g[0] || b >= g[1] || c >= g[2])
                                continue;
                            if (d[idx(a, b, c)] > v) top = false;
                        }
                if (top) maxima.emplace_back(v, pointAt(i, j, k));
            }
    std::sort(maxima.begin(), maxima.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    // Refine each by a pattern search over 26 directions with a shrinking step.
    auto refine = [&](gemmi::Position p) {
        double v = surface.at(p);
        const gemmi::Position start = p;
        for (double step = h / 2; step > 1e-4;) {
            gemmi::Position bestP = p;
            double bestV = v;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        if (!i && !j && !k) continue;
                        gemmi::Position q(gemmi::Vec3(p) + gemmi::Vec3(i, j, k).normalized() * step);
                        if (q.dist(start) > 2 * h) continue;  // stays at its grid maximum
                        double w = surface.at(q);
                        if (w > bestV) bestV = w, bestP = q;
                    }
            if (bestV > v)
                p = bestP, v = bestV;
            else
                step /= 2;
        }
        return std::make_pair(v, p);
    };
    auto separation = [&](const gemmi::Position& a, const gemmi::Position& b) {
        if (!s.periodic) return a.dist(b);
        gemmi::Fractional df = s.cell.fractionalize_difference(a - b);
        df.x -= std::round(df.x), df.y -= std::round(df.y), df.z -= std::round(df.z);
        return s.cell.orthogonalize_difference(df).length();
    };
    std::vector<EmptySphere> found;
    std::vector<std::pair<double, gemmi::Position>> refined;
    size_t tries = std::min(maxima.size(), static_cast<size_t>(40 * n + 40));
    for (size_t m = 0; m < tries; ++m) refined.push_back(refine(maxima[m].second));
    std::sort(refined.begin(), refined.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& candidate : refined) {
        const double v = candidate.first;
        const gemmi::Position& p = candidate.second;
        if (static_cast<int>(found.size()) == n) break;
        bool separate = std::all_of(found.begin(), found.end(), [&](const EmptySphere& e) {
            return separation(e.center, p) > std::max(e.diameter / 2, v);
        });
        if (!separate || (!s.periodic && !surface.enclosed(p))) continue;
        gemmi::Position c = p;
        if (s.periodic) {  // into the cell
            gemmi::Fractional f = s.cell.fractionalize(p);
            f.x -= std::floor(f.x), f.y -= std::floor(f.y), f.z -= std::floor(f.z);
            c = s.cell.orthogonalize(f);
        }
        found.push_back({c, 2 * v});
    }
    return found;
}

PreparedRun prepare(const Options& options) { return prepare(options, readStructure(options.structure)); }

namespace {

// The guests' centres and which source atoms they are (-1: a dummy).
struct Guests {
    std::vector<gemmi::Position> pos;
    std::vector<int> source;
    std::vector<char> isGuest;  // per source atom: a guest's site, never a wall
};

// Radii of the source atoms: table values, without the probe; NaN for an
// element that no table gives a radius.
std::vector<double> sourceRadii(const PreparedRun& run) {
    std::vector<double> radii;
    for (const SourceAtom& a : run.source.atoms) {
        auto r = radiusOf(run.table, run.options.radiusOverrides, a.element.name());
        radii.push_back(r ? *r : std::nan(""));
    }
    return radii;
}

// Every atom that may block the guests has a radius: all of them, or all
// but the guests' own sites (a guest blocks nothing: it takes radius 0).
void requireRadii(const PreparedRun& run, const std::vector<double>& radii, const std::vector<char>& isGuest) {
    for (size_t a = 0; a < radii.size(); ++a) {
        if (!std::isnan(radii[a]) || (a < isGuest.size() && isGuest[a])) continue;
        const std::string el = run.source.atoms[a].element.name();
        const std::string tables = run.table.fallback.empty() ? "the " + run.table.name + " table"
                                                              : "the " + run.table.name + " table or its completion";
        throw Failure("no radius for element " + el + " in " + tables + " (no published van der Waals radius); give one with --radius " +
                          el + "=R",
                      run.source.file);
    }
}

// Which elements took their radius from the table's fallback, said once.
void noteFallbackRadii(PreparedRun& run) {
    std::vector<std::string> fell;
    for (const PreparedAtom& a : run.atoms)
        if (a.type > 0 && fromFallback(run.table, run.options.radiusOverrides, a.element) &&
            std::find(fell.begin(), fell.end(), a.element) == fell.end())
            fell.push_back(a.element);
    if (fell.empty()) return;
    std::sort(fell.begin(), fell.end());
    std::string list;
    for (const std::string& el : fell)
        list += (list.empty() ? "" : ", ") + el + " " + fixedText(run.table.fallback.at(el), 2);
    run.radiiFellBack = fell;
    run.notes.push_back("radii from " + run.table.fallbackSource + " (the " + run.table.name + " table has " +
                        (fell.size() == 1 ? "none for it): " : "none for them): ") + list);
}

// The sites --guest SEL names among those the reader left out: a
// residue of occupancy 0 throughout is read back as guests (database
// exports write a guest so), with a note; the others stay out and are
// counted in the message when the selection matches nothing else.
void readLeftOutGuests(PreparedRun& run) {
    const Options& o = run.options;
    SourceStructure& s = run.source;
    if (o.guestAt || o.guest.empty() || o.guest.rfind("auto", 0) == 0 || s.leftOut.empty()) return;
    SourceStructure zero = s;
    zero.atoms.clear();
    std::vector<size_t> from;
    for (size_t k = 0; k < s.leftOut.size(); ++k)
        if (s.leftOut[k].second == SourceStructure::LeftOut::ZeroResidue) zero.atoms.push_back(s.leftOut[k].first), from.push_back(k);
    if (zero.atoms.empty()) return;
    Selection chosen = selectAtoms(zero, o.guest, "--guest");
    std::vector<char> taken(s.leftOut.size(), 0);
    int count = 0;
    for (size_t a = 0; a < zero.atoms.size(); ++a)
        if (chosen.chosen[a]) {
            SourceAtom atom = zero.atoms[a];
            atom.occupancy = 1.0;
            s.atoms.push_back(atom);
            taken[from[a]] = 1;
            ++count;
        }
    if (count == 0) return;
    std::vector<std::pair<SourceAtom, SourceStructure::LeftOut>> rest;
    for (size_t k = 0; k < s.leftOut.size(); ++k)
        if (!taken[k]) rest.push_back(s.leftOut[k]);
    s.leftOut = std::move(rest);
    s.disorderLeftOut -= count;
    s.guestsReadBack += count;
}

// "51 GST sites were left out for occupancy 0.00": the sites --guest SEL
// names among those left out, for a selection that matches no atom read.
std::string leftOutNamed(const SourceStructure& s, const std::string& selection) {
    if (s.leftOut.empty()) return "";
    SourceStructure out = s;
    out.atoms.clear();
    for (const auto& [atom, why] : s.leftOut) out.atoms.push_back(atom);
    std::vector<char> chosen;
    try {
        chosen = selectAtoms(out, selection, "--guest").chosen;
    } catch (const Failure&) {
        return "";
    }
    int low = 0, minor = 0;
    double lowest = 2, highest = -1;
    for (size_t a = 0; a < out.atoms.size(); ++a) {
        if (!chosen[a]) continue;
        if (s.leftOut[a].second == SourceStructure::LeftOut::MinorDisorder) {
            ++minor;
        } else {
            ++low;
            lowest = std::min(lowest, out.atoms[a].occupancy), highest = std::max(highest, out.atoms[a].occupancy);
        }
    }
    std::string text;
    if (low > 0)
        text += std::to_string(low) + " " + selection + (low == 1 ? " site was" : " sites were") + " left out for occupancy " +
                (lowest == highest ? fixedText(lowest, 2) : "below 0.5 (" + fixedText(lowest, 2) + " to " + fixedText(highest, 2) + ")");
    if (minor > 0)
        text += (text.empty() ? "" : ", ") + std::to_string(minor) + " " + selection + (minor == 1 ? " site was" : " sites were") +
                " left out as the minor part of a disorder";
    return text;
}

// --guest-at, --guest auto[:N] (the largest empty spheres) or --guest SEL.
Guests chooseGuests(PreparedRun& run, const std::vector<double>& radii) {
    const Options& options = run.options;
    const SourceStructure& s = run.source;
    Guests g;
    g.isGuest.assign(s.atoms.size(), 0);
    if (options.guestAt) {
        run.guestHow = "point";
        g.pos.emplace_back((*options.guestAt)[0], (*options.guestAt)[1], (*options.guestAt)[2]);
        g.source.push_back(-1);
    } else if (options.guest.empty() || options.guest.rfind("auto", 0) == 0) {
        run.guestHow = "auto";
        int n = 1;
        if (options.guest.size() > 4) {
            char* end = nullptr;
            long v = options.guest[4] == ':' ? std::strtol(options.guest.c_str() + 5, &end, 10) : 0;
            if (options.guest[4] != ':' || *end != '\0' || v < 1 || v > GUEST_LIMIT)
                throw Failure("--guest " + options.guest + ": write auto or auto:N with N from 1 to " +
                              std::to_string(GUEST_LIMIT));
            n = static_cast<int>(v);
        }
        requireRadii(run, radii, {});
        run.spheres = largestEmptySpheres(s, radii, n);
        if (!s.periodic && (run.spheres.empty() || run.spheres.front().diameter < hosts::CANDIDATE_FLOOR)) {
            // No sphere (but crevices) enclosed by the atoms: a cage with
            // windows. Its cavity is where the large probe from far away
            // does not reach.
            std::vector<hosts::Ball> balls;
            for (size_t a = 0; a < s.atoms.size(); ++a) balls.push_back({{s.atoms[a].pos.x, s.atoms[a].pos.y, s.atoms[a].pos.z}, radii[a]});
            const std::vector<hosts::Candidate> found = hosts::cageCandidates(hosts::BallIndex(balls), hosts::DEFAULT_LARGE_PROBE);
            std::string list;
            for (size_t k = 0; k < found.size() && k < 5; ++k)
                list += (k ? "; " : "") + std::to_string(k + 1) + ": " + fixedText(found[k].diameter, 3) + " across at " +
                        fixedText(found[k].centre[0], 4) + " " + fixedText(found[k].centre[1], 4) + " " + fixedText(found[k].centre[2], 4);
            if (!found.empty()) {
                run.spheres.clear();
                run.notes.push_back("no empty sphere of " + fixedText(hosts::CANDIDATE_FLOOR, 1) +
                                    " across or more is enclosed by the atoms alone; the candidates the large probe (radius " +
                                    fixedText(hosts::DEFAULT_LARGE_PROBE, 2) + ") does not reach, at least " +
                                    fixedText(hosts::CANDIDATE_FLOOR, 1) + " across, largest first: " + list);
            }
            for (size_t k = 0; k < found.size() && static_cast<int>(k) < n; ++k)
                run.spheres.push_back({gemmi::Position(found[k].centre[0], found[k].centre[1], found[k].centre[2]), found[k].diameter});
        }
        if (run.spheres.empty())
            throw Failure("no empty space enclosed by the structure was found; give the guests with --guest-at X,Y,Z", s.file);
        if (static_cast<int>(run.spheres.size()) < n)
            run.notes.push_back("asked for " + std::to_string(n) + " separate empty spheres, found " +
                                std::to_string(run.spheres.size()));
        for (const EmptySphere& e : run.spheres) g.pos.push_back(e.center), g.source.push_back(-1);
    } else {
        run.guestHow = "selection";
        Selection chosen = selectAtoms(s, options.guest, "--guest");
        run.notes.insert(run.notes.end(), chosen.notes.begin(), chosen.notes.end());
        for (size_t a = 0; a < s.atoms.size(); ++a)
            if (chosen.chosen[a]) {
                g.isGuest[a] = 1;
                g.pos.push_back(s.atoms[a].pos);
                g.source.push_back(static_cast<int>(a));
            }
        if (g.pos.empty()) {
            const std::string left = leftOutNamed(s, options.guest);
            if (!left.empty())
                throw Failure("--guest " + options.guest + " matches no atom: " + left +
                                  "; select atoms the file gives weight, or give the guests with --guest-at X,Y,Z",
                              s.file);
            throw Failure("--guest " + options.guest +
                              " matches no atom (by index in the file, element, label or residue name)",
                          s.file);
        }
    }
    requireRadii(run, radii, g.isGuest);
    if (g.pos.size() > static_cast<size_t>(GUEST_LIMIT))
        throw Failure("--guest " + options.guest + " selects " + std::to_string(g.pos.size()) +
                          " atoms; ovira takes at most " + std::to_string(GUEST_LIMIT) + " guests: select fewer",
                      s.file);
    return g;
}

// Host candidates: the other atoms, for a crystal their images within
// `within` of a guest. Images of a guest's own site are guests' kind, not
// walls, and stay out.
std::vector<PreparedAtom> hostCandidates(PreparedRun& run, const Guests& g) {
    const Options& options = run.options;
    const SourceStructure& s = run.source;
    std::vector<PreparedAtom> candidates;
    auto addCandidate = [&](int src, int op, std::array<int, 3> shift, const gemmi::Position& pos) {
        PreparedAtom p;
        p.source = src;
        p.symop = s.operators[static_cast<size_t>(op)].triplet();
        p.shift = shift;
        p.pos = pos;
        p.element = s.atoms[static_cast<size_t>(src)].element.name();
        p.guestDistance = nearestGuest(pos, g.pos);
        candidates.push_back(p);
    };
    if (!s.periodic) {
        for (size_t a = 0; a < s.atoms.size(); ++a)
            if (!g.isGuest[a]) addCandidate(static_cast<int>(a), 0, {0, 0, 0}, s.atoms[a].pos);
        return candidates;
    }
    if (!(options.within > 0)) throw Failure("--within must be above 0");
    std::vector<CellSite> sites = cellSites(s);
    run.sitesInCell = static_cast<int>(sites.size());
    gemmi::Fractional lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
    for (const auto& p : g.pos) {
        gemmi::Fractional f = s.cell.fractionalize(p);
        lo.x = std::min(lo.x, f.x), lo.y = std::min(lo.y, f.y), lo.z = std::min(lo.z, f.z);
        hi.x = std::max(hi.x, f.x), hi.y = std::max(hi.y, f.y), hi.z = std::max(hi.z, f.z);
    }
    double reach[3] = {options.within * s.cell.ar, options.within * s.cell.br, options.within * s.cell.cr};
    double images = static_cast<double>(sites.size());
    const double spread[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    for (int a = 0; a < 3; ++a) images *= spread[a] + 2 * reach[a] + 3;
    if (!(images < 2e7))
        throw Failure("the cell is too small for --within " + fixedText(options.within, 1) +
                          ": more than 20 million images to test; check the cell or give a smaller --within",
                      s.file);
    for (const CellSite& site : sites) {
        if (g.isGuest[static_cast<size_t>(site.source)]) continue;
        int from[3], to[3];
        const double f[3] = {site.fract.x, site.fract.y, site.fract.z};
        const double l[3] = {lo.x, lo.y, lo.z}, u[3] = {hi.x, hi.y, hi.z};
        for (int a = 0; a < 3; ++a) {
            from[a] = static_cast<int>(std::floor(l[a] - reach[a] - f[a]));
            to[a] = static_cast<int>(std::ceil(u[a] + reach[a] - f[a]));
        }
        for (int i = from[0]; i <= to[0]; ++i)
            for (int j = from[1]; j <= to[1]; ++j)
                for (int k = from[2]; k <= to[2]; ++k) {
                    gemmi::Position pos = s.cell.orthogonalize(gemmi::Fractional(f[0] + i, f[1] + j, f[2] + k));
                    if (nearestGuest(pos, g.pos) > options.within) continue;
                    addCandidate(site.source, site.op, {site.wrap[0] + i, site.wrap[1] + j, site.wrap[2] + k}, pos);
                }
    }
    return candidates;
}

// ovira's atom table: the nearest atoms to the guests, never silently.
void keepNearest(PreparedRun& run, std::vector<PreparedAtom>& candidates, const Guests& g) {
    size_t room = static_cast<size_t>(HOST_ATOM_LIMIT) - g.pos.size() - (run.options.box ? 0 : 2);  // 2: range markers
    if (candidates.size() > room) {
        std::vector<size_t> order(candidates.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            return candidates[x].guestDistance < candidates[y].guestDistance;
        });
        std::vector<char> keep(candidates.size(), 0);
        for (size_t m = 0; m < room; ++m) keep[order[m]] = 1;
        run.nearestLeftOut = candidates[order[room]].guestDistance;
        run.leftOut = static_cast<int>(candidates.size() - room);
        std::vector<PreparedAtom> kept;
        for (size_t m = 0; m < candidates.size(); ++m)
            if (keep[m]) kept.push_back(candidates[m]);
        candidates.swap(kept);
        run.notes.push_back(std::to_string(run.leftOut) + " atoms left out: ovira holds " + std::to_string(HOST_ATOM_LIMIT) +
                            "; the nearest left out is " + fixedText(*run.nearestLeftOut, 2) + " from the guests");
    }
    if (candidates.empty()) throw Failure("no host atoms around the guests; is --within too small?", run.source.file);
}

void addGuestAtoms(PreparedRun& run, const Guests& g) {
    for (size_t k = 0; k < g.pos.size(); ++k) {
        PreparedAtom p;
        p.source = g.source[k];
        p.pos = g.pos[k];
        p.role = "guest";
        if (p.source >= 0) p.element = run.source.atoms[static_cast<size_t>(p.source)].element.name();
        if (p.source < 0) p.symop.clear();
        run.guests.push_back(static_cast<int>(run.atoms.size()));
        run.atoms.push_back(p);
    }
}

// Radii and their types: each distinct radius (as written, three decimals)
// is one type, in order of first appearance.
void assignRadiusTypes(PreparedRun& run, const std::vector<double>& radii) {
    for (PreparedAtom& p : run.atoms) {
        if (p.role == "guest" && p.source < 0) continue;  // a dummy: type 0, radius 0
        // A guest site of an element without a radius blocks nothing (guest
        // circles are off): it stands as a dummy does.
        if (p.role == "guest" && std::isnan(radii[static_cast<size_t>(p.source)])) continue;
        double r = radii[static_cast<size_t>(p.source)] + (p.role == "guest" ? 0.0 : run.options.probe);
        if (!(r > 0) || r >= 100)
            throw Failure("radius " + fixedText(r, 3) + " of " + p.element + " (probe included) must lie above 0 and below 100");
        long key = std::lround(r * 1000);
        size_t t = 0;
        while (t < run.types.size() && std::lround(run.types[t].radius * 1000) != key) ++t;
        if (t == run.types.size()) run.types.push_back({key / 1000.0, {}});
        auto& els = run.types[t].elements;
        if (std::find(els.begin(), els.end(), p.element) == els.end()) els.push_back(p.element);
        p.radius = run.types[t].radius;
        p.type = static_cast<int>(t) + 1;
    }
    if (run.types.size() > static_cast<size_t>(RADIUS_TYPE_COUNT)) {
        std::string list;
        for (const RadiusType& t : run.types) {
            std::string els;
            for (const auto& e : t.elements) els += (els.empty() ? "" : " ") + e;
            list += (list.empty() ? "" : ", ") + fixedText(t.radius, 3) + " (" + els + ")";
        }
        throw Failure(std::to_string(run.types.size()) + " distinct radii, ovira has ten radius types: " + list +
                          "; merge some with --radius EL=R (the same value for several elements)",
                      run.source.file);
    }
}

// Names: element in capitals and the atom number ("SI12", "XE61").
void nameAtoms(PreparedRun& run) {
    for (size_t i = 0; i < run.atoms.size(); ++i) {
        std::string el = run.atoms[i].element.empty() ? "X" : run.atoms[i].element;
        for (char& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        run.atoms[i].name = el + std::to_string(i + 1);
    }
}

void markUsedAtoms(PreparedRun& run) {
    const std::string& used = run.options.used;
    if (used.empty()) return;
    Selection chosen = selectAtoms(run.source, used, "--used");
    run.notes.insert(run.notes.end(), chosen.notes.begin(), chosen.notes.end());
    for (size_t i = 0; i < run.atoms.size(); ++i)
        if (run.atoms[i].role == "host" && chosen.chosen[static_cast<size_t>(run.atoms[i].source)]) {
            run.atoms[i].role = "used";
            run.used.push_back(static_cast<int>(i));
        }
    if (run.used.empty()) throw Failure("--used " + used + " matches no host atom", run.source.file);
    if (run.used.size() > static_cast<size_t>(USED_LIMIT))
        throw Failure("--used " + used + " selects " + std::to_string(run.used.size()) + " atoms; ovira takes at most " +
                          std::to_string(USED_LIMIT) + ": select fewer",
                      run.source.file);
}

// Bonds among the host atoms: the file's own for a molecule that lists
// them, else from covalent radii (sum + 0.45); the nearest to the guests
// when there are more than ovira draws.
void addBonds(PreparedRun& run, const Guests& g) {
    const SourceStructure& s = run.source;
    std::vector<std::pair<int, int>> bonds;
    size_t hosts = run.atoms.size() - run.guests.size();
    if (!s.periodic && !s.bonds.empty()) {
        run.bondsHow = "file";
        std::vector<int> number(s.atoms.size(), -1);
        for (size_t i = 0; i < hosts; ++i) number[static_cast<size_t>(run.atoms[i].source)] = static_cast<int>(i);
        for (auto [a, b] : s.bonds)
            if (number[static_cast<size_t>(a)] >= 0 && number[static_cast<size_t>(b)] >= 0)
                bonds.emplace_back(std::min(number[static_cast<size_t>(a)], number[static_cast<size_t>(b)]),
                                   std::max(number[static_cast<size_t>(a)], number[static_cast<size_t>(b)]));
    } else {
        run.bondsHow = "covalent";
        std::vector<gemmi::Position> pos;
        std::vector<double> cov;
        for (size_t i = 0; i < hosts; ++i) {
            pos.push_back(run.atoms[i].pos);
            cov.push_back(gemmi::Element(run.atoms[i].element).covalent_r());
        }
        Bins bins(pos, 5.0);  // no covalent bond is longer than 5
        for (size_t i = 0; i < hosts; ++i)
            for (int ring = 0; ring <= 1; ++ring)
                bins.ring(pos[i], ring, [&](int j) {
                    if (static_cast<size_t>(j) <= i) return;
                    double dd = pos[i].dist(pos[static_cast<size_t>(j)]);
                    if (dd > 0.1 && dd < cov[i] + cov[static_cast<size_t>(j)] + 0.45) bonds.emplace_back(static_cast<int>(i), j);
                });
    }
    std::sort(bonds.begin(), bonds.end());
    bonds.erase(std::unique(bonds.begin(), bonds.end()), bonds.end());
    if (bonds.size() > static_cast<size_t>(BOND_LIMIT)) {
        auto mid = [&](const std::pair<int, int>& b) {
            gemmi::Position m = (run.atoms[static_cast<size_t>(b.first)].pos + run.atoms[static_cast<size_t>(b.second)].pos) * 0.5;
            return nearestGuest(m, g.pos);
        };
        std::stable_sort(bonds.begin(), bonds.end(), [&](const auto& x, const auto& y) { return mid(x) < mid(y); });
        run.bondsLeftOut = static_cast<int>(bonds.size()) - BOND_LIMIT;
        bonds.resize(BOND_LIMIT);
        std::sort(bonds.begin(), bonds.end());
        run.notes.push_back(std::to_string(run.bondsLeftOut) + " bonds far from the guests are not drawn: ovira draws at most " +
                            std::to_string(BOND_LIMIT));
    }
    run.bonds = bonds;
}

// Frame: the guests' centre is the origin of ovira's computing frame,
// where its automatic range starts (within 15 of the origin).
void placeFrame(PreparedRun& run, const Guests& g) {
    gemmi::Position sum(0, 0, 0);
    for (const auto& p : g.pos) sum += p;
    run.origin = sum / static_cast<double>(g.pos.size());
    if (run.options.box) return;
    for (const auto& p : g.pos) {
        if (beyondRangeStart(p - run.origin))
            throw Failure("the guests spread more than 13.5 from their centre; ovira's automatic range must start within 15 of it: "
                          "give a fixed --box, or select guests closer together",
                          run.source.file);
    }
    addRangeMarkers(run, g.pos);
}

// Drawing scale: the bonds and used atoms (or, without them, the guests
// and 4 around them) fit 280 points from the page centre.
void chooseDrawScale(PreparedRun& run, const Guests& g) {
    double reachDrawn = 0;
    auto widen = [&](const gemmi::Position& p) {
        gemmi::Vec3 d = p - run.origin;
        reachDrawn = std::max({reachDrawn, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    };
    for (auto [a, b] : run.bonds) widen(run.atoms[static_cast<size_t>(a)].pos), widen(run.atoms[static_cast<size_t>(b)].pos);
    for (int u : run.used) widen(run.atoms[static_cast<size_t>(u)].pos);
    for (const auto& p : g.pos) {
        gemmi::Vec3 d = p - run.origin;
        reachDrawn = std::max({reachDrawn, std::fabs(d.x) + 4, std::fabs(d.y) + 4, std::fabs(d.z) + 4});
    }
    run.drawScale = std::max(0.01, std::min(2.0, std::floor(280.0 / (50.0 * reachDrawn) * 1000) / 1000));
}

// Title: the file's name and its data block, as ovira shows 39 characters,
// without control characters.
void makeTitle(PreparedRun& run) {
    const std::string& file = run.source.file;
    std::string base = file.substr(file.find_last_of('/') + 1);
    std::string title = base;
    std::string stem = base.substr(0, base.find_last_of('.'));
    if (!run.source.block.empty() && run.source.block != stem) title += " " + run.source.block;
    for (char& c : title)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (!title.empty() && title[0] == '#') title = " " + title;  // "#" in column 1 is a comment line
    run.title = title.substr(0, TITLE_SIZE - 1);
}

}  // namespace

PreparedRun prepare(const Options& options, SourceStructure source) {
    PreparedRun run;
    run.options = options;
    run.source = std::move(source);
    run.table = options.radiiFile.empty() ? namedRadiusTable(options.radiusTable)
                                          : radiusTableFromText(companion::readText(options.radiiFile), options.radiiFile);
    readLeftOutGuests(run);
    const std::vector<double> radii = sourceRadii(run);
    const Guests guests = chooseGuests(run, radii);
    std::vector<PreparedAtom> hosts = hostCandidates(run, guests);
    run.candidates = static_cast<int>(hosts.size());
    keepNearest(run, hosts, guests);
    run.atoms = std::move(hosts);
    addGuestAtoms(run, guests);
    assignRadiusTypes(run, radii);
    noteFallbackRadii(run);
    nameAtoms(run);
    markUsedAtoms(run);
    if (options.bonds) addBonds(run, guests);
    placeFrame(run, guests);
    chooseDrawScale(run, guests);
    makeTitle(run);
    if (run.source.guestsReadBack > 0)  // also when a second preparation reads the source again
        run.notes.push_back("--guest " + options.guest + ": " + std::to_string(run.source.guestsReadBack) +
                            (run.source.guestsReadBack == 1 ? " site" : " sites") +
                            " of occupancy 0 throughout their residue read as the guests (the file gives them no "
                            "weight; as walls they stay out)");
    if (run.source.disorderLeftOut > 0)
        run.notes.push_back(std::to_string(run.source.disorderLeftOut) + " sites left out as the minor part of a disorder (" +
                            run.source.disorderRule + ")");
    return run;
}

}  // namespace prep
