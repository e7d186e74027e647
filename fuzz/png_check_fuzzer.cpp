// Fuzzes the PNG check against libspng: the check may be stricter than a decoder, but where it
// says an image decodes, libspng (with checksums checked and the same size limit) must decode
// it whole. Each input is tried as it is and with its chunk checksums made right, so that
// mutations inside chunks reach the checks behind the checksum.

#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "searchbundle/png_check.h"

namespace {

constexpr uint32_t kMaxSide = 512;  // small, so that no single input takes long to decode

bool spngDecodes(std::string_view png) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return false;
    size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
    std::vector<unsigned char> pixels(size);
    return spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
}

// The bytes with the checksum of every whole chunk after the signature recomputed.
std::string withChunkChecksumsRepaired(std::string_view png) {
    std::string out(png);
    auto byte = [&](size_t k) { return static_cast<unsigned char>(out[k]); };
    for (size_t at = 8; at + 12 <= out.size();) {
        const uint64_t length =
            uint64_t(byte(at)) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (length > out.size() - at - 12) break;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + at + 4),
                                static_cast<uInt>(length + 4));
        for (int k = 0; k < 4; ++k)
            out[at + 8 + length + k] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
        at += 12 + length;
    }
    return out;
}

void check(std::string_view png) {
    if (isDecodablePNG(png, kMaxSide) && !spngDecodes(png)) {
        std::fprintf(stderr, "png mismatch: the check says it decodes, libspng fails\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view png(reinterpret_cast<const char*>(data), size);
    check(png);
    check(withChunkChecksumsRepaired(png));
    return 0;
}
