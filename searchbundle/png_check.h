#pragma once
// Whether bytes are a PNG image that decodes, checked without building the pixels.

#include <cstdint>
#include <string_view>

// The checks a decoder makes: signature, chunk order and checksums, header values, palette,
// the compressed image data (its own checksum included) holding exactly the expected number of
// bytes, and a valid filter on every row. Images wider or taller than `maxSide` are refused.
bool isDecodablePNG(std::string_view bytes, uint32_t maxSide = 8192);

// Whether bytes start with the PNG signature, whatever follows.
bool hasPNGSignature(std::string_view bytes);
