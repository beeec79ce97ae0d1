// Grid work shared out over the machine's cores: each index is done by
// exactly one thread and writes only its own results, so the outcome does
// not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "ovira/run.h"  // threadsFromEnvironment: OVIRA_THREADS

namespace hosts {

// The threads the grids use: OVIRA_THREADS when it is set (as for the
// engine's sweep, so that a batch job keeps to its share of a node), else
// the machine's cores, at most 8.
inline int gridThreads() {
    if (const int asked = ovira::threadsFromEnvironment(); asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

// Calls work(first, end) over consecutive ranges covering [0, n), one a thread.
template <class Work>
void parallelRanges(long long n, Work work, int threads = gridThreads()) {
    const long long t = std::max(1, threads);
    if (t == 1 || n < 2) {
        work(0LL, n);
        return;
    }
    std::vector<std::thread> pool;
    for (long long w = 1; w < t; ++w) pool.emplace_back(work, n * w / t, n * (w + 1) / t);
    work(0LL, n / t);
    for (std::thread& th : pool) th.join();
}

}  // namespace hosts
