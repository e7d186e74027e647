/*
 * Checks UTF-8 validation, the cutting of text at a character boundary, and lowercasing. One table
 * of valid and malformed strings serves both the whole-string check and the incremental checker,
 * so the two are held to the same verdicts.
 */
#include "platform/foundation/utf8.h"

#include <gtest/gtest.h>

using namespace foundation;

namespace {

// The string with a NUL needs its length, 10, or it would end after "nul". The sequence F4 90 80
// 80 would decode to 0x110000, one past the last code point.
const struct {
    std::string bytes;
    bool valid;
} kUTF8Cases[] = {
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
    {"\xc3\xa9\x80", false},  // a continuation byte too many
    {"a\xf0\x9f\x98\x80\xf0", false},
};

}  // namespace

TEST(UTF8, AcceptsWellFormedTextAndRejectsMalformedSequences) {
    for (const auto& c : kUTF8Cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
}

TEST(UTF8, APieceByPieceCheckAgreesWithTheWholeCheckWhereverThePiecesAreCut) {
    for (const auto& c : kUTF8Cases) {
        // Two pieces cut at every place, and one piece per byte.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // A new checker is needed per cut, because it carries a sequence left open by one
            // piece into the next. Cutting at 0 and at the full size also covers an empty piece on
            // either side.
            UTF8Checker checker;
            checker.add(std::string_view(c.bytes).substr(0, cut));
            checker.add(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(checker.complete(), c.valid) << c.bytes << " cut at " << cut;
        }
        UTF8Checker byBytes;
        for (char b : c.bytes) byBytes.add(std::string_view(&b, 1));
        // An unfinished sequence shows up just here: a lone C3 could still be continued, so it is
        // complete() that must report it.
        EXPECT_EQ(byBytes.complete(), c.valid) << c.bytes << " byte by byte";
    }
    UTF8Checker stopped;
    EXPECT_FALSE(stopped.add("\xff"));
    EXPECT_FALSE(stopped.add("fine")) << "once broken, later pieces do not mend it";
}

TEST(UTF8, WholeCharacterPrefixDropsOnlyASequenceCutOffAtTheEnd) {
    EXPECT_EQ(wholeCharacterPrefixLength("abc"), 3u);
    EXPECT_EQ(wholeCharacterPrefixLength("ab\xc3\xa9"), 4u);
    // C3 announces two bytes and one is there, so the cut falls before it, at 2. Likewise E6 needs
    // three bytes and F0 four.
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
    // Three bytes become one, so the result can be shorter than the input.
    EXPECT_EQ(lowercaseString("\xe2\x84\xaa"), "k");  // KELVIN SIGN
    EXPECT_EQ(lowercaseString("bad\xff"), "bad\xff");
}
