#pragma once
// A decoded image with the bytes it was read from.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/geometry.h"
#include "platform/runtime/runtime.h"

class QImage;

// How the stored pixels must be turned to look right (the file's EXIF orientation).
inline constexpr int64_t UIImageOrientationUp = 0;
inline constexpr int64_t UIImageOrientationDown = 1;
inline constexpr int64_t UIImageOrientationLeft = 2;
inline constexpr int64_t UIImageOrientationRight = 3;
inline constexpr int64_t UIImageOrientationUpMirrored = 4;
inline constexpr int64_t UIImageOrientationDownMirrored = 5;
inline constexpr int64_t UIImageOrientationLeftMirrored = 6;
inline constexpr int64_t UIImageOrientationRightMirrored = 7;

class UIImage : public objc_object {
    struct Decoded;

  public:
    static Class* objcClass();
    // Null when the file cannot be read or is not an image.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    // Null when the bytes are not an image.
    static std::shared_ptr<UIImage> imageWithData(const std::string& bytes);

    // Made by the two functions above.
    explicit UIImage(std::unique_ptr<Decoded> decoded);
    ~UIImage() override;

    // The size it shows at, in points (turned when the orientation says so).
    CGSize size() const;
    int64_t imageOrientation() const;
    // The bytes the image was read from (for saving as it was).
    const std::string& encodedBytes() const;
    // The stored pixels, not turned (for programs and the platform's drawing).
    QImage qimage() const;
    // The pixels turned as the orientation says: how it looks.
    QImage orientedQImage() const;

  private:
    std::unique_ptr<Decoded> decoded_;
};

// The image as PNG bytes; empty when it cannot be encoded.
std::string UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
