// The tokens made from the kernel's random source, and the comparison of a secret token.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/random_source.h"

namespace {

TEST(RandomSource, HexTokensHaveTheirLengthOnlyHexDigitsAndDoNotRepeat) {
    std::set<std::string> seen;
    std::set<char> digits;
    for (int i = 0; i < 64; ++i) {
        const std::string token = foundation::randomHexDigits(32);
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        digits.insert(token.begin(), token.end());
        EXPECT_TRUE(seen.insert(token).second) << token << " came twice";
    }
    EXPECT_EQ(digits.size(), 16u) << "every hex digit turns up in 2048 draws";
    EXPECT_EQ(foundation::randomHexDigits(0), "");
}

TEST(RandomSource, ConstantTimeComparisonIsStillEquality) {
    const struct {
        const char *a, *b;
        bool equal;
    } cases[] = {{"abc", "abc", true},   {"", "", true},     {"abc", "abd", false},
                 {"abc", "abcd", false}, {"abc", "", false}, {"bbc", "abc", false}};
    for (const auto& c : cases)
        EXPECT_EQ(foundation::equalInConstantTime(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
