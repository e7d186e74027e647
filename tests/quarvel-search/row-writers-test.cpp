#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/quarvel-search/row_writers.h"

namespace {

std::string jsonString(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes);
    return out;
}

SPSearchResult numberedRow(size_t i) {
    SPSearchResult row;
    row.setTexts("entry " + std::to_string(i), "12 bytes - Regular File - Owner: root",
                 "/var/mobile/entry " + std::to_string(i));
    row.hasFlags = true;
    row.flags = 64;
    row.identifier = i * 7919;
    if (i % 3) {
        row.numberOfSummaryLines = 3;
        row.setSummary("Created: a\nLast Modified: b\nFile Posix Permissions: 644");
    }
    return row;
}

}  // namespace

TEST(RowWriters, EverySpecialByteIsEscapedWhereverItStandsInALongString) {
    // Plain text is copied several bytes at a time; a byte that needs care must be caught at
    // any position of such a group and right after one.
    const struct {
        std::string_view bytes, json;
    } cases[] = {
        {"\"", "\\\""},      {"\\", "\\\\"},           {"\n", "\\n"},       {"\t", "\\t"},
        {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},      {"\xff", "\\udcff"}, {"\x80", "\\udc80"},
        {"\x7f", "\x7f"},    {"\xc3\xa9", "\xc3\xa9"}, {" ", " "},          {"~", "~"},
    };
    for (const auto& c : cases) {
        for (size_t before = 0; before < 18; ++before) {
            const std::string head(before, 'a'), tail(17 - before, 'b');
            EXPECT_EQ(jsonString(head + std::string(c.bytes) + tail),
                      "\"" + head + std::string(c.json) + tail + "\"")
                << "byte " << int(static_cast<unsigned char>(c.bytes[0])) << " after " << before;
        }
    }
    EXPECT_EQ(jsonString("\xc3"), "\"\\udcc3\"") << "a sequence cut off at the end";
    EXPECT_EQ(jsonString(""), "\"\"");
}

TEST(RowWriters, AJsonQueryOfManyRowsHoldsEachRowOnceInOrder) {
    // Each row alone, written as a query of one row, is the piece the long query must hold.
    const std::string prefix = "{\"query\": \"/q\", \"rows\": [", suffix = "]}\n";
    for (size_t count : {0u, 1u, 5000u, 12289u}) {
        SPSearchResultList rows;
        std::string expected = prefix;
        std::vector<std::optional<IconInfo>> icons;
        for (size_t i = 0; i < count; ++i) {
            rows.push_back(numberedRow(i));
            icons.push_back(i % 2 ? std::optional<IconInfo>(IconInfo{i, 60, 60}) : std::nullopt);
            std::string one;
            appendJsonQuery(one, "/q", {rows.back()}, {icons.back()});
            if (i) expected += ", ";
            expected += one.substr(prefix.size(), one.size() - prefix.size() - suffix.size());
        }
        expected += suffix;

        std::string whole;
        appendJsonQuery(whole, "/q", rows, icons);
        EXPECT_EQ(whole, expected) << count << " rows";

        // Written out a piece at a time, the pieces join to the same text.
        std::string spilled, out;
        appendJsonQuery(out, "/q", rows, icons, [&spilled](std::string& text) {
            spilled += text;
            text.clear();
        });
        EXPECT_EQ(spilled + out, expected) << count << " rows, spilled";
    }
}
