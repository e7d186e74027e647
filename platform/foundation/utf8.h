#pragma once
// UTF-8 checks on byte strings.

#include <string>
#include <string_view>

namespace foundation {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// The length of the longest prefix of `bytes` that does not end inside a multi-byte sequence
// (a sequence cut off by the end of the string is dropped whole).
size_t wholeCharacterPrefixLength(std::string_view bytes);

// Lower-case of `text` by the Unicode mapping, independent of the locale. Text that is not
// valid UTF-8 comes back unchanged.
std::string lowercaseString(std::string_view text);

}  // namespace foundation
