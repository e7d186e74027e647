#pragma once
// Small pictures for the demo device, drawn with shapes only (no text, so no font decides the
// pixels) and encoded as PNG or JPEG. Empty when encoding fails.

#include <cstdint>
#include <string>

namespace stage {

enum class ImageFormat { png, jpeg };

// A landscape photo: a sky at the given hue, a low sun and the sea.
std::string sunsetPicture(int width, int height, int hue, ImageFormat format);

// A landscape photo: ranges of snow-capped mountains under a clear sky.
std::string mountainPicture(int width, int height, ImageFormat format);

// A close-up photo of a flower with `petals` petals at the given hue.
std::string flowerPicture(int width, int height, int petals, int hue, ImageFormat format);

// A bar chart on white.
std::string chartPicture(int width, int height, ImageFormat format);

// A screenshot of a home screen: rows of app icons on a wallpaper.
std::string homeScreenPicture(int width, int height, ImageFormat format);

// A square application icon: a rounded tile at the given hue with a white glyph (0 to 3).
std::string appIconPicture(int size, int hue, int glyph);

// A small checkerboard of two hues.
std::string checkerPicture(int size, int hueA, int hueB);

}  // namespace stage
