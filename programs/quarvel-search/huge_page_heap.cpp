#include "programs/quarvel-search/huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// A folder's size is the size of its entry table: on ext4, tmpfs and btrfs some 20 to 40 bytes
// an entry, so this is about 400 to 800 entries. Measured, 150 entries list faster without the
// huge pages and 1,500 faster with them.
constexpr off_t kLargeFolderBytes = 16 << 10;

bool listingWorthHugePages(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_size > kLargeFolderBytes)
            return true;
    }
    return false;
}

#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's heap is its own

namespace {

constexpr uintptr_t kSmallPage = 4u << 10;
constexpr uintptr_t kHugePage = 2u << 20;
// How much more than the heap's free top the probes below take.
constexpr size_t kProbe = 64u << 10;
constexpr size_t kMostProbes = 16;
// glibc's own room at the top of the heap.
constexpr int kUsualTopPad = 128 << 10;
// glibc's largest threshold for giving a block a mapping of its own.
constexpr int kLargestMmapThreshold = 32 << 20;
// What glibc's allocator puts before a block: its size.
constexpr uintptr_t kChunkHeader = sizeof(size_t);

// The block below the first huge page, held for the process's life (and seen as held). Volatile,
// as the probes below: a block that is never read may be dropped with its allocation.
void* volatile heapFiller = nullptr;

}  // namespace

void putHeapOnHugePages(size_t bytes) {
    // One heap for all threads: a helper thread's own heap would be on small pages.
    mallopt(M_ARENA_MAX, 1);
    // Large blocks (the row list, the output text) would otherwise be mappings of their own,
    // again on small pages.
    mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold);
    // The room, once made, stays with the heap: giving its top back would take the huge pages
    // with it, and room made again would be on small pages.
    mallopt(M_TRIM_THRESHOLD, -1);
    // The next growth takes `bytes` more; the later ones only what they need, so that under a
    // limit on the data or the address space a block that fits is still had.
    mallopt(M_TOP_PAD, static_cast<int>(bytes));

    // Grow the heap now, so the room above its top exists to be marked: blocks larger than
    // the heap's free top are taken until one comes from new room (the first, unless the heap
    // holds a free block that large), then given back.
    const size_t probeSize = mallinfo2().keepcost + kProbe;
    const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile probes[kMostProbes] = {};
    uintptr_t untouched = 0;
    for (size_t i = 0; i < kMostProbes && reinterpret_cast<uintptr_t>(sbrk(0)) == before; ++i) {
        probes[i] = std::malloc(probeSize);
        // The allocator marks the end of a block, and a huge page can only back a stretch of
        // which no page is in use yet.
        untouched = reinterpret_cast<uintptr_t>(probes[i]) + probeSize + kSmallPage;
    }
    for (void* probe : probes) std::free(probe);
    mallopt(M_TOP_PAD, kUsualTopPad);
    const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
    if (after == before) return;

    const uintptr_t from = (untouched + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = after & ~(kHugePage - 1);
    if (to <= from) return;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);

    // The heap's free top starts below the first huge page. A block that is never freed takes
    // that stretch (only its first page is ever touched), so what follows starts on huge pages.
    const uintptr_t topStart = after - mallinfo2().keepcost;
    if (from > topStart + kChunkHeader) heapFiller = std::malloc(from - topStart - kChunkHeader);
}

#else

void putHeapOnHugePages(size_t) {}

#endif
