// Icon requests, and the type and owner texts of the listing.

#include <memory>

#include "platform/foundation/account_database.h"
#include "platform/foundation/file_manager.h"
#include "searchbundle/datastore.h"
#include "searchbundle/image_conversion.h"
#include "searchbundle/png_check.h"

namespace {

// Icon files are small; anything larger than this is not an icon.
constexpr size_t kMaxImageFileBytes = 16u << 20;
constexpr uint32_t kMaxImageSide = 8192;

}  // namespace

std::optional<ImageData> TLQuarvelSearchDatastore::imageDataForResultIdentifierDomainSize(
    uint64_t identifier, uint32_t, CGSize) {
    const std::string* path = iconPathForIdentifier(identifier);
    if (!path) return std::nullopt;
    foundation::FileContents file = foundation::readRegularFile(*path, kMaxImageFileBytes + 1);
    if (!file.ok || file.truncated) return std::nullopt;
    // A PNG file that decodes is already the PNG encoding of its image, and one that fails the
    // check is broken: a lenient decoder must not answer it after all. Any other image is decoded
    // and encoded again.
    if (hasPNGSignature(file.bytes)) {
        if (!isDecodablePNG(file.bytes, kMaxImageSide)) return std::nullopt;
        return ImageData(file.bytes.begin(), file.bytes.end());
    }
    auto png = pngFromImage(file.bytes, kMaxImageSide);
    if (!png) return std::nullopt;
    return ImageData(png->begin(), png->end());
}

std::string TLQuarvelSearchDatastore::parseFileType(std::string_view fileType) const {
    using namespace foundation;
    if (fileType == NSFileTypeDirectory) return "Directory";
    if (fileType == NSFileTypeRegular) return "Regular File";
    if (fileType == NSFileTypeSymbolicLink) return "Symbolic Link";
    if (fileType == NSFileTypeUnknown) return "Unknown";
    return "Not sure...";
}

std::string TLQuarvelSearchDatastore::stringFromAccountID(uint64_t accountID) const {
    // The account database takes the platform's 32-bit user id.
    auto name = foundation::userNameForAccountID(static_cast<uint32_t>(accountID));
    return name ? *name : "unknown";
}
