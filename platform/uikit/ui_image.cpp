/*
 * Turns encoded image bytes into a QImage and keeps the pixels as stored, the orientation the
 * reader reports and a copy of the bytes side by side. Loading from a path reads the whole file
 * and hands its bytes to the same decoder as loading from memory. Nothing is turned at load time:
 * the size swaps its sides by the orientation, and the pixels are turned when a caller asks for
 * the upright picture, as the PNG encoder does. The image and its orientation therefore have to be
 * read together.
 */
#include "platform/uikit/ui_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <cerrno>
#include <string_view>

// Filled by imageWithData before a UIImage takes it over; the methods below read it and do not
// change it.
struct UIImage::Decoded {
    QImage image;  // as stored, not turned
    int64_t orientation = UIImageOrientationUp;
    std::string bytes;
};

namespace {

// The device's orientation numbers for the image readers' transformations (which follow the
// EXIF orientation).
int64_t orientationFor(QImageIOHandler::Transformations transformation) {
    // The flags combine by bits: Rotate180 is Mirror with Flip, and Rotate270 is both of these
    // with Rotate90. The whole value is therefore compared, not single bits.
    switch (int(transformation)) {
        case QImageIOHandler::TransformationMirror:
            return UIImageOrientationUpMirrored;
        case QImageIOHandler::TransformationFlip:
            return UIImageOrientationDownMirrored;
        case QImageIOHandler::TransformationRotate180:
            return UIImageOrientationDown;
        case QImageIOHandler::TransformationRotate90:
            return UIImageOrientationRight;
        case QImageIOHandler::TransformationMirrorAndRotate90:
            return UIImageOrientationLeftMirrored;
        case QImageIOHandler::TransformationFlipAndRotate90:
            return UIImageOrientationRightMirrored;
        case QImageIOHandler::TransformationRotate270:
            return UIImageOrientationLeft;
        default:
            return UIImageOrientationUp;
    }
}

// The inverse of orientationFor; a change to one table needs the same change in the other. A
// number outside the eight orientations means no turn.
QImageIOHandler::Transformations transformationFor(int64_t orientation) {
    switch (orientation) {
        case UIImageOrientationUpMirrored:
            return QImageIOHandler::TransformationMirror;
        case UIImageOrientationDownMirrored:
            return QImageIOHandler::TransformationFlip;
        case UIImageOrientationDown:
            return QImageIOHandler::TransformationRotate180;
        case UIImageOrientationRight:
            return QImageIOHandler::TransformationRotate90;
        case UIImageOrientationLeftMirrored:
            return QImageIOHandler::TransformationMirrorAndRotate90;
        case UIImageOrientationRightMirrored:
            return QImageIOHandler::TransformationFlipAndRotate90;
        case UIImageOrientationLeft:
            return QImageIOHandler::TransformationRotate270;
        default:
            return QImageIOHandler::TransformationNone;
    }
}

// The format the bytes' signature names, or empty. Left to guess, the reader opens every image
// plugin of the system, and the libraries each brings, to ask it; named, it takes the one.
QByteArray formatBySignature(std::string_view bytes) {
    struct Signature {
        std::string_view start;
        const char* format;
    };
    // Each start is measured as a C string, so a signature with a zero byte in it would be cut
    // short there.
    static constexpr Signature kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", "png"},
        {"\xff\xd8\xff", "jpeg"},
        {"GIF87a", "gif"},
        {"GIF89a", "gif"},
        {"BM", "bmp"},
    };
    for (const Signature& signature : kSignatures)
        if (bytes.starts_with(signature.start)) return signature.format;
    // RIFF is a container for other kinds of data too, so the kind at bytes 8 to 11 is checked as
    // well. The size test comes first because substr throws when the start lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    return {};
}

// A quarter turn, mirrored or not, swaps width and height.
bool turnsSideways(int64_t orientation) {
    return orientation == UIImageOrientationLeft || orientation == UIImageOrientationRight ||
           orientation == UIImageOrientationLeftMirrored ||
           orientation == UIImageOrientationRightMirrored;
}

}  // namespace

Class* UIImage::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIImage", objc_getClass("NSObject"),
        {{"imageOrientation", imp_implementationWithMethod(&UIImage::imageOrientation)}});
    return cls;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string bytes;
    struct stat info {};
    // Checked on the open descriptor, so it speaks of the very file that is read. A directory can
    // be opened for reading too and is turned away here.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            // A read broken off by a signal is tried again; another error ends the loop, and the
            // bytes gathered so far are dropped.
            ok = errno == EINTR;
            continue;
        }
        bytes.append(chunk, size_t(got));
    }
    ::close(fd);
    return ok ? imageWithData(bytes) : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    // Borrows the caller's bytes without a copy, so they must outlive the buffer and the reader;
    // both end with this call.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (const QByteArray format = formatBySignature(bytes); !format.isEmpty()) {
        reader.setFormat(format);
        // Else the reader asks every plugin all the same.
        reader.setAutoDetectImageFormat(false);
    }
    // Were the reader to turn the pixels itself, orientedQImage would turn them a second time.
    reader.setAutoTransform(false);
    auto decoded = std::make_unique<Decoded>();
    decoded->orientation = orientationFor(reader.transformation());
    decoded->image = reader.read();
    if (decoded->image.isNull()) return nullptr;
    decoded->bytes = bytes;
    return std::make_shared<UIImage>(std::move(decoded));
}

// `decoded` must not be null: the accessors use it without a check.
UIImage::UIImage(std::unique_ptr<Decoded> decoded) : decoded_(std::move(decoded)) {
    object_setClass(this, objcClass());
}

// Defined here, where Decoded is complete, as unique_ptr needs to delete it.
UIImage::~UIImage() = default;

CGSize UIImage::size() const {
    const QSize size = decoded_->image.size();
    // Pixels stored 4000 x 3000 with orientation Right show as 3000 x 4000.
    if (turnsSideways(decoded_->orientation)) return CGSizeMake(size.height(), size.width());
    return CGSizeMake(size.width(), size.height());
}

int64_t UIImage::imageOrientation() const { return decoded_->orientation; }

const std::string& UIImage::encodedBytes() const { return decoded_->bytes; }

QImage UIImage::qimage() const { return decoded_->image; }

QImage UIImage::orientedQImage() const {
    if (decoded_->orientation == UIImageOrientationUp) return decoded_->image;
    // Mirrored and flipped first, then turned clockwise, as the readers apply them.
    const auto transformation = transformationFor(decoded_->orientation);
    // For Left the transformation is Rotate270, which has all three bits: mirroring and flipping
    // make a half turn, and the 90 degrees below complete 270.
    QImage turned = decoded_->image.mirrored(transformation & QImageIOHandler::TransformationMirror,
                                             transformation & QImageIOHandler::TransformationFlip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

// The pixels are written upright, so the PNG needs no orientation of its own. A failed write gives
// an empty string, even if some bytes had reached the buffer.
std::string UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    if (!image) return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image->orientedQImage())) return {};
    return std::string(data.constData(), size_t(data.size()));
}
