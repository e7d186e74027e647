// zlib is loaded the first time an image is checked: a process that shows no icons (the search
// CLI with --no-icons, a listing of an empty folder) then never maps it.

#include "searchbundle/png_check.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>

#include "platform/foundation/loaded_library.h"

namespace {

struct Zlib {
    decltype(&inflateInit_) init;
    decltype(&inflate) step;
    decltype(&inflateEnd) end;
    decltype(&crc32) checksum;
};

// zlib's functions, or null when it cannot be loaded: then no image is decodable.
const Zlib* zlib() {
    static const std::optional<Zlib> loaded =
        openLibrary<Zlib>("libz.so.1", "images cannot be checked", [](void* library, Zlib& api) {
            return bindFunction(library, "inflateInit_", api.init) &&
                   bindFunction(library, "inflate", api.step) &&
                   bindFunction(library, "inflateEnd", api.end) &&
                   bindFunction(library, "crc32", api.checksum);
        });
    return loaded ? &*loaded : nullptr;
}

// PNG numbers are big-endian: 00 00 00 0D gives 13. The casts come before the shifts so that a
// first byte of 0x80 or more does not overflow a signed int.
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool validDepth(unsigned colorType, unsigned depth) {
    switch (colorType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// Palette pixels are single indexes, so type 3 counts as one channel. Unknown types would give 1
// too, but validDepth refuses them before this is called.
unsigned channels(unsigned colorType) {
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// Walks the rows of the filtered image (the seven passes of an interlaced one) and checks the
// filter byte at the start of each row as the inflated bytes stream past.
class RowWalker {
  public:
    RowWalker(uint32_t width, uint32_t height, unsigned bitsPerPixel, bool interlaced)
        : width_(width), height_(height), bits_(bitsPerPixel), interlaced_(interlaced) {
        // Pass 7 stands for the whole of an image that is not interlaced; 0 to 6 are the
        // interlaced passes.
        startPass(interlaced ? 0 : 7);
    }

    // Takes the next inflated bytes; false when a filter byte is invalid or the bytes run past
    // the image.
    bool take(const unsigned char* data, size_t size) {
        // Positions count from the start of the inflated stream, not of this buffer. Until the
        // walk is done, nextRowAt_ is never behind position_, so the index below cannot go
        // negative; after a false answer the walker must not be used again.
        uint64_t end = position_ + size;
        while (!done_ && nextRowAt_ < end) {
            if (data[nextRowAt_ - position_] > 4) return false;
            nextRowAt_ += rowLength_;
            if (++row_ == rowsInPass_) startPass(pass_ + 1);
        }
        position_ = end;
        return position_ <= nextRowAt_ || (done_ && position_ == nextRowAt_);
    }
    bool complete() const { return done_ && position_ == nextRowAt_; }

  private:
    // Moves to the first pass from `pass` on that has pixels, or marks the walk as done. A pass
    // without columns or rows has no filter bytes either and is skipped: a 1x1 interlaced image
    // has only pass 0.
    void startPass(unsigned pass) {
        static const unsigned kStartX[7] = {0, 4, 0, 2, 0, 1, 0};
        static const unsigned kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
        static const unsigned kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
        static const unsigned kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
        for (pass_ = pass; pass_ <= 7; ++pass_) {
            if (pass_ == 7 && (interlaced_ || pass != 7)) break;
            uint64_t w = width_, h = height_;
            if (pass_ < 7) {
                w = width_ > kStartX[pass_]
                        ? (width_ - kStartX[pass_] + kStepX[pass_] - 1) / kStepX[pass_]
                        : 0;
                h = height_ > kStartY[pass_]
                        ? (height_ - kStartY[pass_] + kStepY[pass_] - 1) / kStepY[pass_]
                        : 0;
            }
            if (w == 0 || h == 0) continue;
            rowsInPass_ = h;
            // One filter byte, then the pixels rounded up to whole bytes: 10 pixels of 1 bit take
            // 1 + 2 = 3 bytes.
            rowLength_ = 1 + (w * bits_ + 7) / 8;
            row_ = 0;
            return;
        }
        done_ = true;
    }

    uint64_t width_, height_;
    unsigned bits_;
    bool interlaced_;
    unsigned pass_ = 0;
    uint64_t rowsInPass_ = 0, row_ = 0, rowLength_ = 0;
    uint64_t position_ = 0, nextRowAt_ = 0;
    bool done_ = false;
};

}  // namespace

bool hasPNGSignature(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

bool isDecodablePNG(std::string_view bytes, uint32_t maxSide) {
    if (!hasPNGSignature(bytes)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    const Zlib* zl = zlib();
    if (!zl) return false;
    z_stream z{};
    if (zl->init(&z, ZLIB_VERSION, static_cast<int>(sizeof z)) != Z_OK) return false;
    struct Closer {
        const Zlib* zl;
        z_stream* z;
        ~Closer() { zl->end(z); }
    } closer{zl, &z};

    std::array<unsigned char, 32768> out;
    std::optional<RowWalker> rows;
    unsigned colorType = 0;
    bool sawPalette = false, sawData = false, dataEnded = false, streamEnded = false;
    size_t at = 8;
    bool first = true;
    while (true) {
        if (bytes.size() - at < 12) return false;
        const uint32_t length = be32(data + at);
        const unsigned char* type = data + at + 4;
        if (length > 0x7fffffffu || bytes.size() - at - 12 < length) return false;
        for (int k = 0; k < 4; ++k)
            if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z')))
                return false;
        const unsigned char* body = type + 4;
        uLong crc = zl->checksum(0, type, 4 + length);
        if (crc != be32(body + length)) return false;
        const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
        if (first != isHeader) return false;
        first = false;
        at += 12 + length;

        if (isHeader) {
            if (length != 13) return false;
            const uint32_t width = be32(body), height = be32(body + 4);
            const unsigned depth = body[8];
            colorType = body[9];
            if (width == 0 || height == 0 || width > maxSide || height > maxSide) return false;
            if (!validDepth(colorType, depth) || body[10] != 0 || body[11] != 0 || body[12] > 1)
                return false;
            rows.emplace(width, height, channels(colorType) * depth, body[12] == 1);
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (sawData || sawPalette || colorType == 0 || colorType == 4) return false;
            if (length == 0 || length % 3 != 0 || length > 768) return false;
            sawPalette = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (dataEnded) return false;  // image data must come in one run of chunks
            if (colorType == 3 && !sawPalette) return false;
            sawData = true;
            z.next_in = const_cast<unsigned char*>(body);
            z.avail_in = length;
            while (z.avail_in > 0) {
                if (streamEnded) return false;  // data after the end of the stream
                z.next_out = out.data();
                z.avail_out = out.size();
                int rc = zl->step(&z, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
                if (!rows->take(out.data(), out.size() - z.avail_out)) return false;
                if (rc == Z_STREAM_END) streamEnded = true;
                if (rc == Z_BUF_ERROR && z.avail_out != 0) break;
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return length == 0 && sawData && streamEnded && rows->complete();
        } else {
            if (sawData) dataEnded = true;
            if (!(type[0] & 0x20)) return false;  // an unknown critical chunk
        }
        if (sawData && std::memcmp(type, "IDAT", 4) != 0) dataEnded = true;
    }
}
