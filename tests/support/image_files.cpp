#include "tests/support/image_files.h"

#include <algorithm>

namespace {

void put16(std::string& out, uint32_t value) {
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// LZW codes of a fixed width, packed from the lowest bit up, as GIF stores them.
class CodeWriter {
  public:
    explicit CodeWriter(int width) : width_(width) {}
    void write(uint32_t code) {
        for (int bit = 0; bit < width_; ++bit) {
            if (code & (1u << bit)) current_ |= char(1 << used_);
            if (++used_ == 8) flush();
        }
    }
    std::string finish() {
        if (used_ > 0) flush();
        return bytes_;
    }

  private:
    void flush() {
        bytes_ += current_;
        current_ = 0;
        used_ = 0;
    }
    int width_;
    std::string bytes_;
    char current_ = 0;
    int used_ = 0;
};

}  // namespace

std::string makeGIF(const PixelGrid& pixels) {
    std::vector<uint32_t> palette;
    for (uint32_t colour : pixels.rgb)
        if (std::find(palette.begin(), palette.end(), colour) == palette.end())
            palette.push_back(colour);
    if (palette.size() > 4) return {};
    palette.resize(4, 0);

    std::string out = "GIF89a";
    put16(out, pixels.width);
    put16(out, pixels.height);
    out += char(0x91);  // a global table of 4 colours, 2 bits each
    out += '\0';        // background colour
    out += '\0';        // pixel aspect ratio
    for (uint32_t colour : palette) {
        out += char(colour >> 16);
        out += char((colour >> 8) & 0xff);
        out += char(colour & 0xff);
    }
    out += ',';  // the image, at (0, 0), of the whole size
    put16(out, 0);
    put16(out, 0);
    put16(out, pixels.width);
    put16(out, pixels.height);
    out += '\0';

    // Every pixel as a literal code, with a clear code before each pair, so the code table
    // never grows past 3-bit codes and no compression is needed.
    constexpr uint32_t kClear = 4, kEnd = 5;
    CodeWriter codes(3);
    for (size_t i = 0; i < pixels.rgb.size(); ++i) {
        if (i % 2 == 0) codes.write(kClear);
        codes.write(
            uint32_t(std::find(palette.begin(), palette.end(), pixels.rgb[i]) - palette.begin()));
    }
    codes.write(kEnd);
    const std::string data = codes.finish();
    out += char(2);  // the smallest code size
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out += char(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

std::string makeTIFF(const PixelGrid& pixels) {
    enum : uint32_t { kShort = 3, kLong = 4 };
    struct Entry {
        uint32_t tag, type, count, value;
    };
    constexpr uint32_t kEntries = 10;
    constexpr uint32_t kDirectory = 8;
    constexpr uint32_t kBitsPerSample = kDirectory + 2 + kEntries * 12 + 4;
    constexpr uint32_t kData = kBitsPerSample + 6;
    const uint32_t bytes = pixels.width * pixels.height * 3;
    const Entry entries[kEntries] = {
        {256, kLong, 1, pixels.width},   // image width
        {257, kLong, 1, pixels.height},  // image length
        {258, kShort, 3, kBitsPerSample},
        {259, kShort, 1, 1},  // no compression
        {262, kShort, 1, 2},  // RGB
        {273, kLong, 1, kData},
        {277, kShort, 1, 3},  // samples per pixel
        {278, kLong, 1, pixels.height},
        {279, kLong, 1, bytes},
        {284, kShort, 1, 1},  // samples interleaved
    };

    std::string out = "II";
    put16(out, 42);
    put32(out, kDirectory);
    put16(out, kEntries);
    for (const Entry& entry : entries) {
        put16(out, entry.tag);
        put16(out, entry.type);
        put32(out, entry.count);
        // A short value sits in the first two bytes of its field.
        if (entry.type == kShort && entry.count == 1) {
            put16(out, entry.value);
            put16(out, 0);
        } else {
            put32(out, entry.value);
        }
    }
    put32(out, 0);  // no further directory
    for (int sample = 0; sample < 3; ++sample) put16(out, 8);
    for (uint32_t colour : pixels.rgb) {
        out += char(colour >> 16);
        out += char((colour >> 8) & 0xff);
        out += char(colour & 0xff);
    }
    return out;
}

std::string makeBMP(const PixelGrid& pixels) {
    const uint32_t rowBytes = (pixels.width * 3 + 3) & ~3u;
    const uint32_t size = 54 + rowBytes * pixels.height;
    auto le = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
    };
    std::string bmp = "BM";
    le(bmp, size, 4);
    le(bmp, 0, 4);
    le(bmp, 54, 4);
    le(bmp, 40, 4);
    le(bmp, pixels.width, 4);
    le(bmp, pixels.height, 4);
    le(bmp, 1, 2);
    le(bmp, 24, 2);
    for (int i = 0; i < 6; ++i) le(bmp, 0, 4);
    for (uint32_t y = pixels.height; y-- > 0;) {
        std::string row;
        for (uint32_t x = 0; x < pixels.width; ++x) {
            const uint32_t rgb = pixels.rgb[y * pixels.width + x];
            row += char(rgb & 0xff);
            row += char((rgb >> 8) & 0xff);
            row += char((rgb >> 16) & 0xff);
        }
        row.resize(rowBytes, '\0');
        bmp += row;
    }
    return bmp;
}
