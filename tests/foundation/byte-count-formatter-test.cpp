/*
 * Compares byte counts with their expected texts, above all where rounding meets a unit's limit.
 * Units step by 1000; KB shows no decimals, MB up to one and larger units up to two, so 999499
 * gives "999 KB" but 999500 gives "1 MB".
 */
#include "platform/foundation/byte_count_formatter.h"

#include <gtest/gtest.h>

using foundation::stringFromByteCount;

TEST(ByteCountFormatter, UsesDecimalUnitsInTheFileSizeStyle) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {2, "2 bytes"},
        {999, "999 bytes"},      {1000, "1 KB"},          {1499, "1 KB"},
        {1500, "2 KB"},          {4096, "4 KB"},          {999499, "999 KB"},
        {999500, "1 MB"},        {1000000, "1 MB"},       {1500000, "1.5 MB"},
        {1234567, "1.2 MB"},     {123456789, "123.5 MB"}, {999960000, "1 GB"},
        {2345678901, "2.35 GB"}, {5000000000000, "5 TB"}, {INT64_MAX, "9.22 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringFromByteCount(c.bytes), c.text) << c.bytes;
}
