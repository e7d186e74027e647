/*
 * Checks percent encoding of paths and its reverse. Each pair in the table is used in both
 * directions, so encoding must lose nothing, even for bytes that are not valid UTF-8.
 */
#include "platform/foundation/url_encoding.h"

#include <gtest/gtest.h>

using namespace foundation;

TEST(URLEncoding, EncodesWhatAPathMayNotHoldAndKeepsSlashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/var/mobile/Media/notes.txt", "/var/mobile/Media/notes.txt"},
        {"/var/mobile/My Files/a.txt", "/var/mobile/My%20Files/a.txt"},
        {"/var/mobile/My Files", "/var/mobile/My%20Files"},
        {"/a%b?c#d", "/a%25b%3Fc%23d"},
        {"/R\xc3\xa9sum\xc3\xa9", "/R%C3%A9sum%C3%A9"},
        {"/keep-._~!$&'()*+,;=:@", "/keep-._~!$&'()*+,;=:@"},
        {"/quote\"<>\\^`{|}", "/quote%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/line\nbreak\x7f", "/line%0Abreak%7F"},
        {"/bad\xff", "/bad%FF"},
        {"", ""},
    };
    for (const auto& [path, encoded] : cases) {
        EXPECT_EQ(percentEncodedPath(path), encoded) << path;
        EXPECT_EQ(percentDecoded(encoded), path) << encoded;
    }
}

TEST(URLEncoding, DecodingLeavesAStrayPercentAlone) {
    EXPECT_EQ(percentDecoded("100%"), "100%");
    EXPECT_EQ(percentDecoded("%zz%4"), "%zz%4");
    EXPECT_EQ(percentDecoded("%41%62"), "Ab");
}
