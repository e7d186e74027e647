/*
 * Saves one encoded image into the album folder in two steps: the first checks the data and
 * settles the bytes and the extension, the second writes them to a file whose name is not yet
 * taken. Both run inside writeImageToSavedPhotosAlbum on the calling thread; just the completion
 * is posted to the main thread. The steps return std::expected, so a failure in the first skips
 * the second and its text reaches the completion. No state is kept between calls: the files
 * already in the folder are what keeps the names of two saves apart.
 */
#include "platform/services/photo_library.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>
#include <optional>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/run_loop.h"

namespace services {

namespace {

constexpr const char* kAlbumName = "Quarvel";
constexpr int kMaximumNameAttempts = 10000;

// How the stored pixels are turned to look right, in the terms of the image writers (which
// follow the EXIF orientation values).
std::optional<QImageIOHandler::Transformations> transformationFor(int orientation) {
    switch (orientation) {
        case kImageOrientationUp:
            return QImageIOHandler::TransformationNone;
        case kImageOrientationDown:
            return QImageIOHandler::TransformationRotate180;
        // Qt counts its rotations clockwise, so a quarter turn counterclockwise is Rotate270.
        case kImageOrientationLeft:
            return QImageIOHandler::TransformationRotate270;
        case kImageOrientationRight:
            return QImageIOHandler::TransformationRotate90;
        case kImageOrientationUpMirrored:
            return QImageIOHandler::TransformationMirror;
        case kImageOrientationDownMirrored:
            return QImageIOHandler::TransformationFlip;
        // Mirroring left to right and then turning 270 degrees clockwise gives the same picture as
        // flipping top to bottom and then turning 90, the form Qt has a name for.
        case kImageOrientationLeftMirrored:
            return QImageIOHandler::TransformationFlipAndRotate90;
        case kImageOrientationRightMirrored:
            return QImageIOHandler::TransformationMirrorAndRotate90;
        default:
            return std::nullopt;
    }
}

struct AlbumImage {
    std::string bytes;
    // "jpg" or "png", without the dot, which storeInAlbum adds.
    std::string extension;
};

// The bytes to store and their file name extension, or why there are none.
std::expected<AlbumImage, std::string> encodeForAlbum(const std::string& input, int orientation) {
    auto transformation = transformationFor(orientation);
    if (!transformation)
        return std::unexpected("unknown image orientation " + std::to_string(orientation));
    // Wraps the caller's bytes without copying them, so `input` must outlive `data`, the buffer
    // and the reader; all three end with this function.
    QByteArray data = QByteArray::fromRawData(input.data(), static_cast<qsizetype>(input.size()));
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // The pixels must arrive as stored: with the file's own orientation applied as well, the turn
    // asked for by `orientation` would come on top of it.
    reader.setAutoTransform(false);
    if (!reader.canRead()) return std::unexpected(std::string("the data is not an image"));
    const QByteArray format = reader.format();
    const bool isJPEG = format == "jpeg" || format == "jpg";
    const std::string extension = isJPEG ? "jpg" : "png";

    // Already right as it is: keep the original file, metadata and quality included.
    if (*transformation == QImageIOHandler::TransformationNone &&
        reader.transformation() == QImageIOHandler::TransformationNone &&
        (isJPEG || format == "png")) {
        // Both transformations have to be none. A JPEG passed with kImageOrientationUp whose
        // metadata asks for a quarter turn is encoded again below, since viewers would otherwise
        // still turn it.
        return AlbumImage{input, extension};
    }

    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected("the image cannot be decoded: " +
                               reader.errorString().toStdString());
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, isJPEG ? "jpeg" : "png");
    if (isJPEG) writer.setQuality(95);
    // A JPEG keeps its pixels and records the orientation; a PNG gets its pixels turned.
    writer.setTransformation(*transformation);
    if (!writer.write(image))
        return std::unexpected("the image cannot be encoded: " +
                               writer.errorString().toStdString());
    return AlbumImage{std::string(encoded.constData(), static_cast<size_t>(encoded.size())),
                      extension};
}

// Local time to the second, such as "20240305_140709". Two saves within one second get the same
// text, which the numbering in storeInAlbum sorts out.
std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// Writes the image under a name no file has yet; O_EXCL makes two savers racing for one name
// pick different names instead of one replacing the other. The reason when nothing was stored.
std::expected<void, std::string> storeInAlbum(const AlbumImage& image) {
    const std::string album = savedPhotosAlbumPath();
    if (g_mkdir_with_parents(album.c_str(), 0755) != 0)
        return std::unexpected("cannot create the album folder " + album + ": " +
                               std::strerror(errno));
    const std::string stem = album + "/IMG_" + timestamp();
    // The first try has no number: "IMG_20240305_140709.jpg", then "IMG_20240305_140709-2.jpg",
    // "-3" and so on. Only a taken name leads to another try; any other error from open ends the
    // save.
    for (int attempt = 1; attempt <= kMaximumNameAttempts; ++attempt) {
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on `"-" + std::string&&`.
        std::string path = stem;
        if (attempt > 1) {
            path += '-';
            path += std::to_string(attempt);
        }
        path += '.';
        path += image.extension;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
        bool ok = foundation::writeAllToDescriptor(fd, image.bytes);
        // Kept before close and unlink, which may both change errno.
        int writeErrno = errno;
        // Some file systems report a failed write only at close, so its result counts too, but it
        // does not hide an earlier write error.
        if (::close(fd) != 0 && ok) {
            ok = false;
            writeErrno = errno;
        }
        if (ok) return {};
        ::unlink(path.c_str());
        return std::unexpected("cannot write " + path + ": " + std::strerror(writeErrno));
    }
    return std::unexpected("no free file name in " + album);
}

}  // namespace

std::string savedPhotosAlbumPath() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    // Trailing slashes are trimmed so the album name follows exactly one: "/home/user/Pictures/"
    // gives "/home/user/Pictures/Quarvel".
    std::string base =
        pictures && *pictures ? std::string(pictures) : std::string(g_get_home_dir()) + "/Pictures";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + kAlbumName;
}

void writeImageToSavedPhotosAlbum(const std::string& encodedImageBytes, int orientation,
                                  std::function<void(bool ok, std::string error)> completion) {
    const auto image = encodeForAlbum(encodedImageBytes, orientation);
    const std::expected<void, std::string> stored =
        image ? storeInAlbum(*image) : std::unexpected(image.error());
    if (!completion) return;
    // Runs after this function has returned, so the lambda owns the completion and a copy of the
    // outcome.
    performOnMainThread([completion = std::move(completion), stored] {
        completion(stored.has_value(), stored ? std::string() : stored.error());
    });
}

}  // namespace services
