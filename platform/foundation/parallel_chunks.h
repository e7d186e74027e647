#pragma once
// Independent work over a run of items, spread over the processors this process may use. The
// items [0, count) are cut into consecutive chunks of about equal size, at most one per usable
// processor and none smaller than the caller's minimum, so a short run stays on the calling
// thread. Each chunk runs on its own thread, the first on the caller's, and the call returns
// when every chunk is done. Chunks must not touch each other's items; whatever they share must
// be safe to read from several threads.

#include <cstddef>
#include <functional>

namespace foundation {

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessorCount();

// How many chunks forEachChunk cuts `count` items into, each of at least `minPerChunk` items
// (always 1 when count < 2 * minPerChunk or only one processor is usable).
size_t chunkCount(size_t count, size_t minPerChunk);

// Calls work(chunk, begin, end) for each chunk, chunk numbered from 0 in item order. When a
// chunk throws, the other chunks still finish and the first exception is rethrown here.
void forEachChunk(size_t count, size_t minPerChunk,
                  const std::function<void(size_t chunk, size_t begin, size_t end)>& work);

}  // namespace foundation
