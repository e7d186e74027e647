#pragma once
// The system's random number source.

#include <cstdint>

namespace foundation {

// A uniformly random number from 0 to bound - 1 (0 when bound is 0 or 1), drawn from the
// kernel's random source without modulo bias.
uint32_t randomUniform(uint32_t bound);

}  // namespace foundation
