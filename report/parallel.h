// Work over many independent pieces (planes, sections, spheres) shared out
// to threads that each take the next piece not yet taken.
#pragma once

#include <algorithm>  // min, max
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace report {

// Runs job(0) .. job(count - 1) on up to `threads` threads, each taking the
// next index not yet taken; on the calling thread alone for one.
template <class Job>
void forEachIndex(size_t count, int threads, Job&& job) {
    const size_t workers = std::min<size_t>(count, static_cast<size_t>(std::max(1, threads)));
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
        });
    for (std::thread& t : pool) t.join();
}

}  // namespace report
