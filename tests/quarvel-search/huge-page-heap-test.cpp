#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "programs/quarvel-search/huge_page_heap.h"
#include "tests/support/temp_tree.h"

namespace {

// Whether the kernel backs memory that asks for it with huge pages.
bool hugePagesOffered() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

// The mapping of this process that holds an address: its range and how much of it lies on
// huge pages.
struct Mapping {
    uintptr_t start = 0, end = 0;
    long hugeKiB = -1;
};

Mapping mappingHolding(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    Mapping mapping;
    bool holds = false;
    while (std::getline(in, line)) {
        uintptr_t start = 0, end = 0;
        // A mapping's first line is its range, "start-end", in hex; its fields follow.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2) {
            holds = start <= at && at < end;
            if (holds) mapping = {start, end, -1};
        } else if (holds && line.rfind("AnonHugePages:", 0) == 0) {
            mapping.hugeKiB =
                std::strtol(line.c_str() + std::strlen("AnonHugePages:"), nullptr, 10);
            return mapping;
        }
    }
    return {};
}

// This process's data (its heap and other private memory), in KiB.
unsigned long dataKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmData:", 0) == 0) return std::stoul(line.substr(std::strlen("VmData:")));
    return 0;
}

}  // namespace

// Each case runs in a fresh process, as at a program's start: blocks that other tests freed
// would be handed out again first, and the heap's settings are the process's.
class HugePageHeap : public testing::Test {
  protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "AddressSanitizer keeps a heap of its own";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(HugePageHeap, SmallBlocksAllocatedAfterwardsLieOnHugePagesFromTheFirstOn) {
    if (!hugePagesOffered()) GTEST_SKIP() << "this kernel offers no huge pages";
    EXPECT_EXIT(
        {
            putHeapOnHugePages(64u << 20);
            // Rows' texts: some hundred bytes each, 3 MiB in all, so two huge pages. A few
            // blocks may come from what the program freed before; all the others must lie in
            // the huge pages' mapping.
            std::vector<std::unique_ptr<char[]>> blocks;
            for (size_t used = 0; used < (3u << 20); used += 160) {
                blocks.push_back(std::make_unique<char[]>(160));
                std::memset(blocks.back().get(), 'x', 160);
            }
            const Mapping huge = mappingHolding(blocks.back().get());
            size_t inside = 0;
            for (const auto& block : blocks) {
                const auto at = reinterpret_cast<uintptr_t>(block.get());
                inside += huge.start <= at && at < huge.end;
            }
            std::fprintf(stderr, "%ld KiB on huge pages, %zu of %zu blocks there\n", huge.hugeKiB,
                         inside, blocks.size());
            std::_Exit(huge.hugeKiB >= 4096 && inside >= blocks.size() * 99 / 100 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HugePageHeap, UnderADataLimitEveryBlockThatFitsIsStillHad) {
    // The limit leaves 48 MiB: less than the room, more than the blocks.
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_DATA, &limit);
            limit.rlim_cur = dataKiB() * 1024 + (48u << 20);
            setrlimit(RLIMIT_DATA, &limit);
            putHeapOnHugePages(64u << 20);
            size_t had = 0;
            // The blocks are never freed: the process ends here.
            while (had < (32u << 20) && std::malloc(1000)) had += 1000;
            std::fprintf(stderr, "%zu of %u bytes had\n", had, 32u << 20);
            std::_Exit(had >= (32u << 20) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HugePageHeapChoice, OnlyAFolderOfManyEntriesIsWorthTheSetUp) {
    TempTree tree;
    const std::string empty = tree.makeDirectory("empty");
    const std::string few = tree.makeDirectory("few");
    for (int i = 0; i < 150; ++i) tree.writeFile("few/file-" + std::to_string(i));
    const std::string many = tree.makeDirectory("many");
    for (int i = 0; i < 2000; ++i) tree.writeFile("many/file-" + std::to_string(i));
    const std::string file = tree.writeFile("plain", std::string(100000, 'x'));
    const struct {
        std::vector<std::string> paths;
        bool worth;
    } cases[] = {
        {{empty}, false},
        {{few}, false},
        {{many}, true},
        // A large file is no large listing.
        {{file}, false},
        {{tree.path("missing")}, false},
        {{empty, few, many}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listingWorthHugePages(c.paths), c.worth) << testing::PrintToString(c.paths);
}
