#pragma once
// The system's random number source, and the tokens made from it: nonces, sender tokens, mail
// boundaries, and comparing a secret token without telling where it differs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// A uniformly random number from 0 to bound - 1 (0 when bound is 0 or 1), drawn from the
// kernel's random source without modulo bias.
uint32_t randomUniform(uint32_t bound);

// `digits` lower-case hex digits drawn from the kernel's random source (4 bits each).
std::string randomHexDigits(size_t digits);

// Whether `a` and `b` are equal, in a time that does not depend on where they differ (for
// secrets compared with what a peer sent).
bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace foundation
