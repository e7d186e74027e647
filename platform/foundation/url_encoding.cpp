#include "platform/foundation/url_encoding.h"

#include <cstring>

namespace foundation {

namespace {

bool isUnreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("-._~", c) != nullptr;
}

bool allowedInPath(unsigned char c) {
    return isUnreserved(c) || (c != 0 && std::strchr("!$&'()*+,;=:@/", c) != nullptr);
}

std::string percentEncoded(std::string_view text, bool (*keeps)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keeps(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentEncodedPath(std::string_view path) {
    return percentEncoded(path, allowedInPath);
}

std::string percentEncodedQueryValue(std::string_view value) {
    return percentEncoded(value, isUnreserved);
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The index i + 2 is that of the second digit: "%41" gives "A", while in "%4" the "%" and
        // then the "4" are copied as they are.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop itself steps over the "%".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace foundation
