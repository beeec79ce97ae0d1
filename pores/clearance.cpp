// The clearance at a point and on the grid. Every value here is exact
// (double, distances compared as computed); only the grid's storage is a
// float, used to order points and never as a final answer.
#include "pores/clearance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <thread>

#include "companion/tool.h"

namespace pores {

namespace {

std::vector<gemmi::Fractional> fractionsOf(const Framework& f) {
    std::vector<gemmi::Fractional> out;
    for (const Atom& a : f.atoms) out.push_back(a.fract);
    return out;
}

}  // namespace

Clearance::Clearance(const Framework& f) : f_(f), bins_(f.cell, fractionsOf(f), 2.5) {
    for (const Atom& a : f.atoms) maxRadius_ = std::max(maxRadius_, a.radius);
}

double Clearance::at(const gemmi::Vec3& x) const {
    const gemmi::Position p(x);
    double reach = 2.0;
    for (;;) {
        double best = std::numeric_limits<double>::infinity();
        bins_.forEachNear(p, reach + maxRadius_, [&](int m, int i, int j, int k) {
            const Atom& a = f_.atoms[static_cast<size_t>(m)];
            gemmi::Vec3 c = a.pos + bins_.shiftVector(i, j, k);
            best = std::min(best, (x - c).length() - a.radius);
        });
        // Every atom whose surface lies within `reach` was seen.
        if (best <= reach) return best;
        reach = std::isfinite(best) ? best : 2 * reach;
    }
}

std::vector<Image> Clearance::near(const gemmi::Vec3& x, double reach) const {
    std::vector<Image> out;
    bins_.forEachNear(gemmi::Position(x), reach + maxRadius_, [&](int m, int i, int j, int k) {
        const Atom& a = f_.atoms[static_cast<size_t>(m)];
        gemmi::Vec3 c = a.pos + bins_.shiftVector(i, j, k);
        double s = (x - c).length() - a.radius;
        if (s <= reach) out.push_back(Image{c, a.radius, m, s});
    });
    std::sort(out.begin(), out.end(), [](const Image& p, const Image& q) {
        return p.surface != q.surface ? p.surface < q.surface : p.atom < q.atom;
    });
    return out;
}

double Clearance::alongSegment(const gemmi::Vec3& p, const gemmi::Vec3& q, double atP) const {
    gemmi::Vec3 mid = (p + q) * 0.5, dir = q - p;
    double half = dir.length() * 0.5, len2 = dir.length_sq();
    // The least clearance is at most the clearance at p; an atom that gives
    // less lies within at() + half of the midpoint.
    double bound = std::isnan(atP) ? at(p) : atP;
    double best = bound;
    bins_.forEachNear(gemmi::Position(mid), bound + half + maxRadius_, [&](int m, int i, int j, int k) {
        const Atom& a = f_.atoms[static_cast<size_t>(m)];
        gemmi::Vec3 c = a.pos + bins_.shiftVector(i, j, k);
        double t = len2 > 0 ? std::min(1.0, std::max(0.0, (c - p).dot(dir) / len2)) : 0.0;
        best = std::min(best, (p + dir * t - c).length() - a.radius);
    });
    return best;
}

ClearanceGrid::ClearanceGrid(const Clearance& clearance, double spacing, size_t maxPoints, int threads)
    : c_(clearance), cell_(clearance.framework().cell) {
    const double length[3] = {cell_.a, cell_.b, cell_.c};
    double h = spacing;
    for (int attempt = 0; attempt < 40; ++attempt) {
        double total = 1;
        for (int a = 0; a < 3; ++a) {
            n[a] = std::max(TILE, TILE * static_cast<int>(std::ceil(length[a] / (TILE * h))));
            total *= n[a];
        }
        if (total <= static_cast<double>(maxPoints)) break;
        h *= std::max(1.01, std::cbrt(total / static_cast<double>(maxPoints)));
    }
    // Tile by tile: tile (I, J, K) of TILE^3 points, then the point within it.
    const size_t tiles[3] = {static_cast<size_t>(n[0] / TILE), static_cast<size_t>(n[1] / TILE),
                             static_cast<size_t>(n[2] / TILE)};
    const size_t tileSize = TILE * TILE * TILE;
    const size_t tileStride[3] = {tiles[1] * tiles[2] * tileSize, tiles[2] * tileSize, tileSize};
    const size_t localStride[3] = {TILE * TILE, TILE, 1};
    for (int a = 0; a < 3; ++a) {
        axisPart_[a].resize(static_cast<size_t>(n[a]));
        for (int c = 0; c < n[a]; ++c)
            axisPart_[a][static_cast<size_t>(c)] = static_cast<size_t>(c / TILE) * tileStride[a] + static_cast<size_t>(c % TILE) * localStride[a];
    }
    for (int a = 0; a < 3; ++a) {
        gemmi::Vec3 col(cell_.orth.mat[0][a], cell_.orth.mat[1][a], cell_.orth.mat[2][a]);
        step[a] = col / n[a];
        edge = std::max(edge, step[a].length());
    }
    for (int s = 0; s < 4; ++s) {
        gemmi::Vec3 d = step[0] * (s == 1 ? -1 : 1) + step[1] * (s == 2 ? -1 : 1) + step[2] * (s == 3 ? -1 : 1);
        diagonal = std::max(diagonal, d.length());
    }
    voxelVolume = cell_.volume / (static_cast<double>(n[0]) * n[1] * n[2]);
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k) shifts_.push_back(cell_.orthogonalize_difference(gemmi::Fractional(i, j, k)));
    for (int a = 0; a < 3; ++a) blocks_[a] = (n[a] + BLOCK - 1) / BLOCK;
    const size_t blockCount = static_cast<size_t>(blocks_[0]) * blocks_[1] * blocks_[2];
    values_.assign(static_cast<size_t>(n[0]) * n[1] * n[2], 0.0f);
    std::vector<std::vector<Entry>> perBlock(blockCount);
    const Framework& f = c_.framework();
    std::atomic<bool> tooSmall{false};

    // One block: the atoms that can be nearest anywhere in it (within its
    // centre's clearance plus twice its half-diagonal of the centre), then
    // the values of its grid points from those alone.
    auto work = [&](size_t first, size_t stride) {
        std::vector<double> cx, cy, cz, cr;
        for (size_t b = first; b < blockCount; b += stride) {
            int bi = static_cast<int>(b / (static_cast<size_t>(blocks_[1]) * blocks_[2]));
            int bj = static_cast<int>((b / blocks_[2]) % blocks_[1]);
            int bk = static_cast<int>(b % blocks_[2]);
            const int lo[3] = {bi * BLOCK, bj * BLOCK, bk * BLOCK};
            int hi[3];  // fractional upper edge, in grid steps
            const int idx[3] = {bi, bj, bk};
            for (int a = 0; a < 3; ++a) hi[a] = idx[a] == blocks_[a] - 1 ? n[a] : lo[a] + BLOCK;
            gemmi::Vec3 centre = point(lo[0], lo[1], lo[2]) * 0.5 + point(hi[0], hi[1], hi[2]) * 0.5;
            double half = 0;
            for (int corner = 0; corner < 8; ++corner) {
                gemmi::Vec3 p = point(corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]);
                half = std::max(half, (p - centre).length());
            }
            half += 1e-6;
            double reach = c_.at(centre) + 2 * half;
            if (b == 0) blockHalf_ = half - 1e-6;
            std::vector<Entry>& list = perBlock[b];
            cx.clear(), cy.clear(), cz.clear(), cr.clear();
            for (const Image& im : c_.near(centre, reach)) {
                gemmi::Fractional shift = cell_.fractionalize(gemmi::Position(im.centre - f.atoms[static_cast<size_t>(im.atom)].pos));
                Entry e{im.atom, {0, 0, 0}};
                const double s[3] = {shift.x, shift.y, shift.z};
                for (int a = 0; a < 3; ++a) {
                    long v = std::lround(s[a]);
                    if (v < -127 || v > 127) tooSmall = true;
                    e.shift[a] = static_cast<int8_t>(std::max(-127L, std::min(127L, v)));
                }
                list.push_back(e);
                cx.push_back(im.centre.x), cy.push_back(im.centre.y), cz.push_back(im.centre.z), cr.push_back(im.radius);
            }
            for (int i = lo[0]; i < std::min(lo[0] + BLOCK, n[0]); ++i)
                for (int j = lo[1]; j < std::min(lo[1] + BLOCK, n[1]); ++j)
                    for (int k = lo[2]; k < std::min(lo[2] + BLOCK, n[2]); ++k) {
                        gemmi::Vec3 p = point(i, j, k);
                        double best = std::numeric_limits<double>::infinity();
                        for (size_t m = 0; m < cx.size(); ++m) {
                            const double dx = p.x - cx[m], dy = p.y - cy[m], dz = p.z - cz[m];
                            const double d2 = dx * dx + dy * dy + dz * dz, within = best + cr[m];
                            if (within >= 0 && d2 >= within * within) continue;  // cannot come nearer
                            best = std::min(best, std::sqrt(d2) - cr[m]);
                        }
                        values_[index(i, j, k)] = static_cast<float>(best);
                    }
        }
    };
    int t = std::max(1, std::min(threads, 64));
    if (t == 1) {
        work(0, 1);
    } else {
        std::vector<std::thread> pool;
        for (int w = 0; w < t; ++w) pool.emplace_back(work, static_cast<size_t>(w), static_cast<size_t>(t));
        for (std::thread& th : pool) th.join();
    }
    if (tooSmall) throw companion::Failure("the cell is too small for its atoms' reach; check the cell", f.file);
    blockStart_.assign(blockCount + 1, 0);
    size_t total = 0;
    for (size_t b = 0; b < blockCount; ++b) {
        blockStart_[b] = static_cast<uint32_t>(total);
        total += perBlock[b].size();
    }
    blockStart_[blockCount] = static_cast<uint32_t>(total);
    entries_.reserve(total);
    for (auto& list : perBlock) {
        for (const Entry& e : list) {
            const Atom& a = f.atoms[static_cast<size_t>(e.atom)];
            entries_.push_back(BlockAtom{a.pos + shiftVector(e.shift), a.radius, e.atom});
        }
        std::vector<Entry>().swap(list);
    }
}

gemmi::Vec3 ClearanceGrid::shiftVector(const int8_t shift[3]) const {
    if (shift[0] >= -2 && shift[0] <= 2 && shift[1] >= -2 && shift[1] <= 2 && shift[2] >= -2 && shift[2] <= 2)
        return shifts_[static_cast<size_t>(((shift[0] + 2) * 5 + shift[1] + 2) * 5 + shift[2] + 2)];
    return cell_.orthogonalize_difference(gemmi::Fractional(shift[0], shift[1], shift[2]));
}

size_t ClearanceGrid::blockOf(const gemmi::Fractional& f) const {
    const double v[3] = {f.x, f.y, f.z};
    int b[3];
    for (int a = 0; a < 3; ++a) b[a] = std::min(blocks_[a] - 1, std::max(0, static_cast<int>(v[a] * n[a]) / BLOCK));
    return (static_cast<size_t>(b[0]) * blocks_[1] + b[1]) * blocks_[2] + b[2];
}

double ClearanceGrid::at(const gemmi::Vec3& x, Image* nearest) const {
    gemmi::Fractional f = cell_.fractionalize(gemmi::Position(x));
    gemmi::Fractional fl(std::floor(f.x), std::floor(f.y), std::floor(f.z));
    gemmi::Vec3 x0 = x - cell_.orthogonalize_difference(fl);
    gemmi::Fractional w(f.x - fl.x, f.y - fl.y, f.z - fl.z);
    size_t b = blockOf(w);
    double best = std::numeric_limits<double>::infinity();
    uint32_t bestEntry = blockStart_[b];
    // Nearest first (the block's atoms are in order from its centre): an
    // atom whose centre lies beyond best + radius cannot come nearer.
    for (uint32_t m = blockStart_[b]; m < blockStart_[b + 1]; ++m) {
        const BlockAtom& e = entries_[m];
        const gemmi::Vec3& c = e.centre;
        const double dx = x0.x - c.x, dy = x0.y - c.y, dz = x0.z - c.z, d2 = dx * dx + dy * dy + dz * dz;
        const double reach = best + e.radius;
        if (reach >= 0 && d2 >= reach * reach) continue;
        double s = std::sqrt(d2) - e.radius;
        if (s < best) best = s, bestEntry = m;
    }
    if (nearest && blockStart_[b] < blockStart_[b + 1]) {
        const BlockAtom& e = entries_[bestEntry];
        // In the frame of x itself, not of its copy in the cell.
        *nearest = Image{e.centre + (x - x0), e.radius, e.atom, best};
    }
    return best;
}

void ClearanceGrid::nearest(const gemmi::Vec3& x, double slack, std::vector<Image>& out) const {
    out.clear();
    gemmi::Fractional f = cell_.fractionalize(gemmi::Position(x));
    gemmi::Fractional fl(std::floor(f.x), std::floor(f.y), std::floor(f.z));
    const gemmi::Vec3 frame = cell_.orthogonalize_difference(fl), x0 = x - frame;
    const size_t b = blockOf(gemmi::Fractional(f.x - fl.x, f.y - fl.y, f.z - fl.z));
    double best = std::numeric_limits<double>::infinity();
    for (uint32_t m = blockStart_[b]; m < blockStart_[b + 1]; ++m) {
        const BlockAtom& e = entries_[m];
        const double s = (x0 - e.centre).length() - e.radius;
        best = std::min(best, s);
        out.push_back(Image{e.centre + frame, e.radius, e.atom, s});
    }
    const double limit = best + std::min(slack, blockHalf_);
    out.erase(std::remove_if(out.begin(), out.end(), [&](const Image& im) { return im.surface > limit; }), out.end());
    std::sort(out.begin(), out.end(), [](const Image& p, const Image& q) {
        return p.surface != q.surface ? p.surface < q.surface : p.atom < q.atom;
    });
}

void ClearanceGrid::cellOf(const gemmi::Vec3& x, int base[3]) const {
    gemmi::Fractional f = cell_.fractionalize(gemmi::Position(x));
    const double v[3] = {f.x, f.y, f.z};
    for (int a = 0; a < 3; ++a) base[a] = static_cast<int>(std::floor(v[a] * n[a]));
}

}  // namespace pores
