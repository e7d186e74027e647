#pragma once
// The saved-photos album of a desktop: the "Quarvel" folder in the user's pictures folder.

#include <functional>
#include <string>

namespace services {

// Orientations of an image as the device numbers them: how the stored pixels must be turned
// to look right.
enum ImageOrientation : int {
    kImageOrientationUp = 0,
    kImageOrientationDown = 1,           // turned 180 degrees
    kImageOrientationLeft = 2,           // turned 90 degrees counterclockwise
    kImageOrientationRight = 3,          // turned 90 degrees clockwise
    kImageOrientationUpMirrored = 4,     // mirrored left to right
    kImageOrientationDownMirrored = 5,   // mirrored top to bottom
    kImageOrientationLeftMirrored = 6,   // mirrored, then turned 90 degrees counterclockwise
    kImageOrientationRightMirrored = 7,  // mirrored, then turned 90 degrees clockwise
};

// The folder images are saved in: "Quarvel" inside the user's pictures folder (the XDG pictures
// directory, or ~/Pictures when none is set).
std::string savedPhotosAlbumPath();

// Saves an encoded image (PNG or JPEG, as read from its file; other formats the image readers
// know are saved as PNG) into the album under a new file name, never replacing a file. The
// stored pixels are taken as they are, ignoring any orientation the file itself carries, and
// `orientation` says how they must be turned: the saved file looks right in any viewer. An
// image that needs no turning is saved byte for byte.
//
// `completion` runs later on the main thread's event loop (performOnMainThread: without a Qt
// application it never runs), never inside this call: ok is true when the file was written,
// else `error` says why.
void writeImageToSavedPhotosAlbum(const std::string& encodedImageBytes, int orientation,
                                  std::function<void(bool ok, std::string error)> completion);

}  // namespace services
