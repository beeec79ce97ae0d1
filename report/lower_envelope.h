// The lower envelope of parabolas (Felzenszwalb and Huttenlocher, Theory
// Comput. 8 (2012) 415): one line of an exact squared Euclidean distance
// transform, shared by the occupiable volume and the large probe's outside.
#pragma once

#include <limits>

namespace report {

// d[q] = min over p of (q − p)² + f[p], for q, p in 0..n−1. The values are
// whole numbers below 2^53 (held as T, integer or double), so every sum is
// exact; v (n) and z (n + 1) are scratch, written before they are read.
template <class T>
void lowerEnvelope(const T* f, T* d, int n, int* v, double* z) {
    if (n <= 0) return;
    v[0] = 0;
    int k = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < n; ++q) {
        // z[0] is −∞: the loop stops at k = 0 at the latest.
        auto meet = [&](int p) {
            return ((static_cast<double>(f[q]) + double(q) * q) - (static_cast<double>(f[p]) + double(p) * p)) / (2.0 * (q - p));
        };
        double s = meet(v[k]);
        while (s <= z[k]) s = meet(v[--k]);
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const int p = v[k];
        d[q] = static_cast<T>(q - p) * static_cast<T>(q - p) + f[p];
    }
}

}  // namespace report
