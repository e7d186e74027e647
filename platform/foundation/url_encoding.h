#pragma once
// Percent-encoding of URL text.

#include <string>
#include <string_view>

namespace foundation {

// `path` as the path of a URL: every byte that a path may not hold literally (the blank, "%",
// "?", "#", non-ASCII bytes, ...) as "%" and two upper-case hex digits; letters, digits,
// "-._~!$&'()*+,;=:@" and "/" stay.
std::string percentEncodedPath(std::string_view path);

// `value` as one value of a URL query or a form (RFC 3986): every byte but letters, digits and
// "-._~" as "%" and two upper-case hex digits, so that "&", "=", "+", "/" and "%" in it stay
// data.
std::string percentEncodedQueryValue(std::string_view value);

// The bytes that percent-encoded text stands for; a "%" not followed by two hex digits stays.
std::string percentDecoded(std::string_view text);

}  // namespace foundation
