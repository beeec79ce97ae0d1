// Work shared out over threads: each index is done by exactly one thread
// and writes only its own results, so the outcome does not depend on the
// number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace pores {

// Calls work(first, end) over consecutive ranges covering [0, n).
template <class Work>
void parallelRanges(size_t n, int threads, Work work) {
    const size_t t = static_cast<size_t>(std::max(1, std::min(threads, 64)));
    if (t == 1 || n < 2 * t) {
        work(size_t{0}, n);
        return;
    }
    std::vector<std::thread> pool;
    for (size_t w = 0; w < t; ++w) pool.emplace_back(work, n * w / t, n * (w + 1) / t);
    for (std::thread& th : pool) th.join();
}

}  // namespace pores
