#pragma once
// Small PNG images made for tests.

#include <cstdint>
#include <string>

// A `width` x `height` RGBA PNG filled with one colour.
std::string makePNG(uint32_t width, uint32_t height, uint32_t rgba = 0x3366ccff);
