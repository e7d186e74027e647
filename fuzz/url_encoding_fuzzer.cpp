// Fuzzes percent-encoding: decoding what percentEncodedPath made gives the path back, the
// encoding holds only what a URL path may hold literally and "%" with two upper-case hex
// digits, and decoding arbitrary text never grows it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/foundation/url_encoding.h"

using namespace foundation;

namespace {

bool literalInPath(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-._~!$&'()*+,;=:@/", c));
}

bool upperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "url encoding mismatch: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string encoded = percentEncodedPath(text);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            if (i + 2 >= encoded.size() || !upperHex(encoded[i + 1]) || !upperHex(encoded[i + 2]))
                fail("a % without two upper-case hex digits");
            i += 2;
        } else if (!literalInPath(static_cast<unsigned char>(encoded[i]))) {
            fail("a byte a path may not hold literally");
        }
    }
    if (percentDecoded(encoded) != text) fail("decoding the encoding is not the path");
    if (percentDecoded(text).size() > size) fail("decoding made the text longer");
    return 0;
}
