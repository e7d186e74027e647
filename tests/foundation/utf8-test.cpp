#include "platform/foundation/utf8.h"

#include <gtest/gtest.h>

using namespace foundation;

TEST(UTF8, AcceptsWellFormedTextAndRejectsMalformedSequences) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"R\xc3\xa9sum\xc3\xa9", true},
        {"\xe6\x97\xa5\xe6\x9c\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {std::string("nul\0inside", 10), true},
        {"\xff", false},
        {"\xc3", false},              // cut off
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // a lone continuation byte
        {"ok\xe6\x97", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
}

TEST(UTF8, WholeCharacterPrefixDropsOnlyASequenceCutOffAtTheEnd) {
    EXPECT_EQ(wholeCharacterPrefixLength("abc"), 3u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xc3\xa9"), 4u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xc3"), 2u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xe6\x97"), 2u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xf0\x9f\x98"), 2u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xf0\x9f\x98\x80"), 6u);
    EXPECT_EQ(wholeCharacterPrefixLength(""), 0u);
}

TEST(UTF8, LowercasesByTheUnicodeMappingWithoutLocale) {
    EXPECT_EQ(lowercaseString("TxT"), "txt");
    EXPECT_EQ(lowercaseString("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
    EXPECT_EQ(lowercaseString("I"), "i");             // not a Turkish dotless i
    EXPECT_EQ(lowercaseString("\xe2\x84\xaa"), "k");  // KELVIN SIGN
    EXPECT_EQ(lowercaseString("bad\xff"), "bad\xff");
}
