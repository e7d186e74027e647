#pragma once
// GIF, TIFF and BMP files written byte by byte for tests, so that a test can hand the image readers
// a file without needing a writer of that format (Qt writes no GIF, and TIFF only through an
// optional plug-in).

#include <cstdint>
#include <string>
#include <vector>

// Pixels row by row, each 0xRRGGBB.
struct PixelGrid {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> rgb;
};

// A GIF of `pixels`, which may hold at most four colours; empty when it holds more.
std::string makeGIF(const PixelGrid& pixels);
// An uncompressed 8-bit RGB TIFF of `pixels`, little-endian, in one strip.
std::string makeTIFF(const PixelGrid& pixels);
// An uncompressed 24-bit BMP of `pixels`, rows bottom up.
std::string makeBMP(const PixelGrid& pixels);
