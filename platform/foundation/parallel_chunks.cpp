#include "platform/foundation/parallel_chunks.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace foundation {

unsigned usableProcessorCount() {
    // The affinity mask, not the machine's count: under `taskset -c 0` one thread is all
    // there is, and a second would only take turns with the first.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

size_t chunkCount(size_t count, size_t minPerChunk) {
    const size_t byItems = count / std::max<size_t>(minPerChunk, 1);
    return std::clamp<size_t>(byItems, 1, usableProcessorCount());
}

void forEachChunk(size_t count, size_t minPerChunk,
                  const std::function<void(size_t chunk, size_t begin, size_t end)>& work) {
    const size_t chunks = chunkCount(count, minPerChunk);
    auto bounds = [&](size_t chunk) { return count * chunk / chunks; };
    if (chunks == 1) {
        work(0, 0, count);
        return;
    }
    std::vector<std::exception_ptr> errors(chunks);
    auto run = [&](size_t chunk) {
        try {
            work(chunk, bounds(chunk), bounds(chunk + 1));
        } catch (...) {
            errors[chunk] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(chunks - 1);
    for (size_t chunk = 1; chunk < chunks; ++chunk) {
        try {
            threads.emplace_back(run, chunk);
        } catch (...) {
            // No thread to be had: this chunk runs here after the first.
            threads.emplace_back();
        }
    }
    run(0);
    for (size_t chunk = 1; chunk < chunks; ++chunk) {
        std::thread& thread = threads[chunk - 1];
        if (thread.joinable())
            thread.join();
        else
            run(chunk);
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace foundation
