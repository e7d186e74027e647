// Icon requests, and the type and owner texts of the listing.

#include <spng.h>

#include <memory>

#include "platform/foundation/account_database.h"
#include "platform/foundation/file_manager.h"
#include "searchbundle/datastore.h"

namespace {

// Icon files are small; anything larger than this is not an icon.
constexpr size_t kMaxImageFileBytes = 16u << 20;
constexpr uint32_t kMaxImageSide = 8192;

// True when `bytes` is a PNG image that decodes whole.
bool decodesAsPNG(const std::string& bytes) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) return false;
    spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
    spng_set_chunk_limits(ctx.get(), kMaxImageFileBytes, kMaxImageFileBytes);
    if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return false;
    size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
    std::vector<unsigned char> pixels(size);
    return spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
}

}  // namespace

std::optional<ImageData> TLQuarvelSearchDatastore::imageDataForResultIdentifierDomainSize(
    uint64_t identifier, uint32_t, CGSize) {
    auto it = iconImages_.find(identifier);
    if (it == iconImages_.end()) return std::nullopt;
    foundation::FileContents file = foundation::readRegularFile(it->second, kMaxImageFileBytes + 1);
    if (!file.ok || file.truncated || !decodesAsPNG(file.bytes)) return std::nullopt;
    // A PNG file that decodes is already the PNG encoding of its image.
    return ImageData(file.bytes.begin(), file.bytes.end());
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
