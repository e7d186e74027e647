/*
 * Checks how a run of items is divided into chunks and how an exception from one chunk reaches the
 * caller. chunksOf records each callback under a lock and sorts the records by index, so the tests
 * can walk the chunks in order whichever thread ran them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/foundation/parallel_chunks.h"

using foundation::chunkCount;
using foundation::forEachChunk;
using foundation::usableProcessorCount;

namespace {

struct Chunk {
    size_t chunk, begin, end;
};

std::vector<Chunk> chunksOf(size_t count, size_t minPerChunk) {
    std::mutex lock;
    std::vector<Chunk> seen;
    forEachChunk(count, minPerChunk, [&](size_t chunk, size_t begin, size_t end) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({chunk, begin, end});
    });
    std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.chunk < b.chunk; });
    return seen;
}

}  // namespace

TEST(ParallelChunks, ChunksCoverEveryItemOnceInOrder) {
    const struct {
        // With a minimum of 10, 19 items cannot fill two chunks, 20 just can, and 21 leave one
        // over. Zero items still give one chunk, from 0 to 0.
        size_t count, minPerChunk;
    } cases[] = {{0, 10}, {1, 10}, {19, 10}, {20, 10}, {21, 10}, {1001, 100}, {100000, 1}};
    for (const auto& c : cases) {
        const std::vector<Chunk> seen = chunksOf(c.count, c.minPerChunk);
        ASSERT_EQ(seen.size(), chunkCount(c.count, c.minPerChunk)) << c.count;
        size_t next = 0;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].chunk, k);
            EXPECT_EQ(seen[k].begin, next) << "chunks follow each other without gap or overlap";
            // The minimum holds only when the run is split; a single chunk may be shorter, like 1
            // item with a minimum of 10.
            EXPECT_GE(seen[k].end - seen[k].begin, seen.size() > 1 ? c.minPerChunk : 0);
            next = seen[k].end;
        }
        EXPECT_EQ(next, c.count) << "the last chunk ends at the last item";
    }
}

TEST(ParallelChunks, AShortRunOrOneProcessorStaysInOneChunk) {
    EXPECT_EQ(chunkCount(19, 10), 1u);
    EXPECT_EQ(chunkCount(0, 10), 1u);
    const size_t processors = usableProcessorCount();
    EXPECT_GE(processors, 1u);
    EXPECT_EQ(chunkCount(1000000, 1), processors) << "no more chunks than processors";
}

TEST(ParallelChunks, AChunkThatThrowsIsReportedAfterTheOthersFinish) {
    const size_t count = 1000;
    const size_t chunks = chunkCount(count, 1);
    std::atomic<size_t> finished = 0;
    EXPECT_THROW(forEachChunk(count, 1,
                              [&](size_t chunk, size_t, size_t) {
                                  // The last chunk throws, so with one processor finished stays 0.
                                  // Otherwise the other chunks must have counted before the
                                  // exception arrives, as they use these local variables by
                                  // reference.
                                  if (chunk == chunks - 1) throw std::runtime_error("chunk");
                                  ++finished;
                              }),
                 std::runtime_error);
    EXPECT_EQ(finished, chunks - 1);
}
