#pragma once
// Images stored in formats other than PNG, given as PNG.
//
// Decoding goes through gdk-pixbuf and whatever image formats it has loaders for (JPEG, GIF,
// TIFF, BMP and more). Bytes that do not decode, or an image wider or taller than `maxSide`,
// give nothing; nothing is ever thrown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> pngFromImage(std::string_view bytes, uint32_t maxSide);
