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

// Checks UTF-8 that arrives in pieces (a file read a block at a time): a sequence may be split
// between two pieces. Keeps at most three bytes between pieces.
class UTF8Checker {
  public:
    // Takes the next piece; false once the bytes so far cannot be the start of valid UTF-8.
    bool add(std::string_view piece);
    // True when all the pieces together are well-formed UTF-8, none cut off at the end.
    bool complete() const { return valid_ && pending_.empty(); }

  private:
    bool valid_ = true;
    std::string pending_;  // the start of a sequence that the last piece cut off
};

// Lower-case of `text` by the Unicode mapping, independent of the locale. Text that is not
// valid UTF-8 comes back unchanged. Text beyond ASCII is mapped by ICU, opened at the first
// such text; without ICU only its ASCII letters are lowered.
std::string lowercaseString(std::string_view text);

}  // namespace foundation
