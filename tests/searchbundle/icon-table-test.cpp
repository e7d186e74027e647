/*
 * Checks a table from numeric identifiers to icon numbers: against std::map under many inserts and
 * overwrites, then when empty, reserved or cleared, and last at the edge of its 32-bit key range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "searchbundle/icon_table.h"

TEST(IconTable, AnswersWhatWasStoredLastForEachIdentifierAsAMapDoes) {
    // Many identifiers, some repeated, some neighbours, through several growths; checked
    // against a plain map.
    IconTable table;
    std::map<uint64_t, uint32_t> expected;
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 50000; ++i) {
        // Every fifth key is the loop count, which gives close keys such as 0, 5 and 10; the rest
        // are spread up to 0x7ffffffe.
        const uint64_t identifier = i % 5 == 0 ? i : random() % 0x7fffffff;
        table.insertOrAssign(identifier, i);
        expected[identifier] = i;
    }
    ASSERT_EQ(table.size(), expected.size());
    for (const auto& [identifier, icon] : expected) {
        ASSERT_EQ(table.find(identifier), icon) << identifier;
        // The largest key becomes 0xfffffffe here, still within 32 bits, so the lookup really
        // searches the table.
        ASSERT_EQ(table.find(identifier + 0x80000000u), std::nullopt) << "never stored";
    }
}

TEST(IconTable, ClearedOrEmptyItFindsNothing) {
    IconTable table;
    EXPECT_FALSE(table.contains(0));
    EXPECT_FALSE(table.contains(1806));
    // Reserved but unused room must not look like a stored key 0.
    table.reserve(1000);
    EXPECT_FALSE(table.contains(0));
    table.insertOrAssign(0, 3);
    table.insertOrAssign(1806, 4);
    EXPECT_EQ(table.find(0), 3u);
    EXPECT_EQ(table.find(1806), 4u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.contains(0));
    EXPECT_FALSE(table.contains(1806));
}

TEST(IconTable, IdentifiersBeyondThirtyTwoBitsAreNeitherStoredNorFound) {
    IconTable table;
    table.insertOrAssign(5, 1);
    // UINT32_MAX fits in 32 bits and is refused all the same.
    for (uint64_t identifier : {uint64_t{UINT32_MAX}, uint64_t{1} << 32, (uint64_t{1} << 32) + 5}) {
        table.insertOrAssign(identifier, 9);
        EXPECT_FALSE(table.contains(identifier)) << identifier;
    }
    EXPECT_EQ(table.find(5), 1u) << "5 plus 2^32 is not 5";
    EXPECT_EQ(table.size(), 1u);
}
