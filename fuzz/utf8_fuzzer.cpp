// Fuzzes the UTF-8 checks against ICU's strict conversion: isValidUTF8 must agree with it; for
// valid text, wholeCharacterPrefixLength of every cut must end on the last character boundary
// before the cut; lowercaseString must give valid text back for valid text and leave invalid
// text as it is.

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/utf8.h"

using namespace foundation;

namespace {

bool icuAccepts(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

// Where each character of valid text starts, and the end.
std::vector<size_t> boundaries(std::string_view s) {
    std::vector<size_t> out;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        out.push_back(static_cast<size_t>(i));
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
    }
    out.push_back(s.size());
    return out;
}

[[noreturn]] void fail(const char* what, size_t at) {
    std::fprintf(stderr, "utf8 mismatch: %s (at %zu)\n", what, at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = isValidUTF8(text);
    if (valid != icuAccepts(text)) fail(valid ? "valid, ICU refuses" : "invalid, ICU accepts", 0);

    if (wholeCharacterPrefixLength(text) > size) fail("a prefix longer than the text", size);
    if (valid) {
        const std::vector<size_t> starts = boundaries(text);
        size_t last = 0;
        for (size_t cut = 0, k = 0; cut <= size; ++cut) {
            while (k < starts.size() && starts[k] <= cut) last = starts[k++];
            if (wholeCharacterPrefixLength(text.substr(0, cut)) != last)
                fail("a cut not at the last character boundary", cut);
        }
    }

    const std::string lower = lowercaseString(text);
    if (valid ? !isValidUTF8(lower) : lower != text)
        fail(valid ? "lower case of valid text is invalid" : "invalid text was changed", 0);
    return 0;
}
