/*
 * Checks the PNG test that decides whether an image can be decoded, using libspng as the
 * reference. PngBuilder puts together small files whose fields, filters and data length can each
 * be made wrong, and spngDecodes says what a full decoder makes of the same bytes. The tests go
 * from valid images of every kind, through single broken rules, to random damage. The check may
 * refuse more than the reference does, but must not accept more.
 */
#include "searchbundle/png_check.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/png.h"

namespace {

// Builds PNG files chunk by chunk, so that each rule can be broken on purpose.
struct PngBuilder {
    // Unchanged, these fields describe a valid RGBA image of 4 by 3 pixels with 8 bits per channel
    // and no interlacing.
    uint32_t width = 4, height = 3;
    unsigned depth = 8, colorType = 6, interlace = 0;
    std::vector<unsigned char> filters;  // filter byte per row; 0 when missing

    // PNG numbers have their high byte first: 0x01020304 is written as 01 02 03 04.
    static void put32(std::string& s, uint32_t v) {
        for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
    static std::string chunk(const std::string& type, const std::string& body) {
        std::string out;
        put32(out, static_cast<uint32_t>(body.size()));
        // The checksum covers the type and the body but not the length, so those two are joined
        // first.
        std::string typed = type + body;
        out += typed;
        put32(out, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
        return out;
    }
    // The body is 13 bytes: two sizes, depth, colour type, compression method, filter method and
    // interlacing. With length, type and checksum the chunk takes 25 bytes, which the offsets in
    // the tests below count on.
    std::string header() const {
        std::string h;
        put32(h, width);
        put32(h, height);
        h += static_cast<char>(depth);
        h += static_cast<char>(colorType);
        h += '\0';
        h += '\0';
        h += static_cast<char>(interlace);
        return chunk("IHDR", h);
    }
    unsigned bitsPerPixel() const {
        // Types 0 and 3 have one channel, a grey value or a palette index. RGBA at depth 8 thus
        // gives 32 bits per pixel.
        unsigned channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
        return channels * depth;
    }
    // The filtered image data: every row of every pass, pixels all zero.
    std::string rawRows(int extraBytes = 0) {
        std::string raw;
        // Runs on from pass to pass, so filters lists the rows in file order even in an interlaced
        // image.
        size_t rowIndex = 0;
        auto addPass = [&](uint64_t w, uint64_t h) {
            // An empty pass adds nothing, not even filter bytes; a decoder would otherwise read
            // them as the next pass.
            if (w == 0 || h == 0) return;
            for (uint64_t y = 0; y < h; ++y) {
                raw += static_cast<char>(rowIndex < filters.size() ? filters[rowIndex] : 0);
                ++rowIndex;
                // Each row is rounded up to whole bytes: 9 pixels of 1 bit take 2 bytes.
                raw.append((w * bitsPerPixel() + 7) / 8, '\0');
            }
        };
        if (interlace) {
            // Start and step of the seven Adam7 passes, in columns and rows. At width 4 the first
            // pass has (4 - 0 + 7) / 8 = 1 column, while the second starts at column 4 and has
            // none. The comparison before each subtraction keeps the unsigned result from
            // wrapping.
            const unsigned sx[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
            const unsigned sy[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
            for (int p = 0; p < 7; ++p)
                addPass(width > sx[p] ? (width - sx[p] + dx[p] - 1) / dx[p] : 0,
                        height > sy[p] ? (height - sy[p] + dy[p] - 1) / dy[p] : 0);
        } else {
            addPass(width, height);
        }
        if (extraBytes > 0) raw.append(static_cast<size_t>(extraBytes), '\0');
        // A negative count cuts bytes off the end, but never more than there are.
        if (extraBytes < 0) raw.resize(raw.size() - std::min<size_t>(raw.size(), -extraBytes));
        return raw;
    }
    static std::string deflate(const std::string& raw) {
        // compress needs room for the worst case and then sets size to what it used, to which the
        // string is shortened.
        uLongf size = compressBound(raw.size());
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        out.resize(size);
        return out;
    }
    // Six bytes are two colours of three bytes; the zero pixels all point to the first.
    std::string palette() const { return chunk("PLTE", std::string(6, '\x10')); }
    std::string image(int extraBytes = 0) {
        std::string png = "\x89PNG\r\n\x1a\n";
        png += header();
        if (colorType == 3) png += palette();
        png += chunk("IDAT", deflate(rawRows(extraBytes)));
        png += chunk("IEND", "");
        return png;
    }
};

bool spngDecodes(const std::string& png) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    // The first action is for critical chunks and the second for ancillary ones. With both set to
    // error, a bad checksum in a chunk the picture doesn't need also counts as failure.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_image_limits(ctx.get(), 8192, 8192);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return false;
    size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
    std::vector<unsigned char> pixels(size);
    return spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
}

}  // namespace

TEST(PngCheck, AcceptsImagesOfEveryColourTypeDepthAndInterlace) {
    const std::pair<unsigned, std::vector<unsigned>> kinds[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}},
    };
    for (const auto& [colorType, depths] : kinds)
        for (unsigned depth : depths)
            for (unsigned interlace : {0u, 1u})
                for (uint32_t side : {1u, 3u, 9u}) {
                    PngBuilder b;
                    b.colorType = colorType;
                    b.depth = depth;
                    b.interlace = interlace;
                    b.width = side;
                    // At 1 by 2 pixels only the first and the last interlace pass have rows; at 9
                    // by 10 all seven do.
                    b.height = side + 1;
                    // Uses all five filter types, starting with 4, which refers to the row above
                    // where there is none yet.
                    b.filters = {4, 3, 2, 1, 0};
                    std::string png = b.image();
                    EXPECT_TRUE(isDecodablePNG(png))
                        << colorType << "/" << depth << "/" << interlace;
                    EXPECT_TRUE(spngDecodes(png)) << "the reference decoder agrees";
                }
    EXPECT_TRUE(isDecodablePNG(makePNG(64, 64)));
}

// The check may be stricter than a decoder (a missing end chunk, data past the last row) but
// never says yes where a decoder fails.
TEST(PngCheck, RefusesWhatADecoderRefusesAndWhatIsIncomplete) {
    PngBuilder b;
    const std::string good = b.image();
    std::string badHeaderCrc = good;
    // Skips the 8-byte signature, 8 bytes of length and type and the 13-byte body, and so hits the
    // first checksum byte.
    badHeaderCrc[8 + 8 + 13] ^= 1;
    PngBuilder badFilter;
    badFilter.filters = {0, 5};
    PngBuilder palette;
    palette.colorType = 3;
    std::string noPalette = "\x89PNG\r\n\x1a\n" + palette.header() +
                            PngBuilder::chunk("IDAT", PngBuilder::deflate(palette.rawRows())) +
                            PngBuilder::chunk("IEND", "");
    PngBuilder badDepth;
    badDepth.colorType = 2;
    badDepth.depth = 4;
    std::string withCritical = good;
    // Inserts right after the 25-byte header chunk. A capital first letter marks a chunk as
    // critical, so a reader that doesn't know it must give up; the lower-case t of tEXt lets it be
    // skipped.
    withCritical.insert(8 + 25, PngBuilder::chunk("ABCD", "x"));
    std::string withAncillary = good;
    withAncillary.insert(8 + 25, PngBuilder::chunk("tEXt", "k\0v"));
    std::string ancillaryBadCrc = good;
    std::string text = PngBuilder::chunk("tEXt", "key");
    text.back() ^= 1;
    ancillaryBadCrc.insert(8 + 25, text);
    PngBuilder zero;
    zero.width = 0;

    // The end chunk is 12 bytes long, so cutting 12 removes just that. Cutting 20 also takes the
    // checksum of the image data and its last 4 compressed bytes.
    const struct {
        const char* what;
        std::string png;
        bool decodable;
    } cases[] = {
        {"a good image", good, true},
        {"an ancillary chunk", withAncillary, true},
        {"empty", "", false},
        {"the signature only", good.substr(0, 8), false},
        {"cut in the image data", good.substr(0, good.size() - 20), false},
        {"no end chunk", good.substr(0, good.size() - 12), false},
        {"a bad header checksum", badHeaderCrc, false},
        {"a bad ancillary checksum", ancillaryBadCrc, false},
        {"a row filter of 5", badFilter.image(), false},
        {"one byte too few", b.image(-1), false},
        {"one byte too many", b.image(1), false},
        {"a palette image without palette", noPalette, false},
        {"a depth the colour type has not", badDepth.image(), false},
        {"an unknown critical chunk", withCritical, false},
        {"a width of zero", zero.image(), false},
        {"a GIF", "GIF89a\x01\x00\x01\x00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDecodablePNG(c.png), c.decodable) << c.what;
        if (c.decodable) {
            EXPECT_TRUE(spngDecodes(c.png)) << "reference decoder: " << c.what;
        }
    }
}

TEST(PngCheck, NeverAcceptsADamagedImageThatAFullDecoderRefuses) {
    // The fixed seed makes a failing round come back on every run.
    std::mt19937 random(1806);
    int acceptedButBroken = 0, wholeButRefused = 0;
    for (int round = 0; round < 3000; ++round) {
        PngBuilder b;
        const unsigned types[] = {0, 2, 3, 4, 6};
        b.colorType = types[random() % 5];
        b.depth = b.colorType == 0 ? 8 : b.colorType == 3 ? 4 : 8;
        b.width = 1 + random() % 12;
        b.height = 1 + random() % 12;
        b.interlace = random() % 2;
        // About one row in six gets the invalid filter 5. An interlaced image 12 pixels high has
        // at most 23 rows over its passes, so 40 entries are enough.
        for (int k = 0; k < 40; ++k) b.filters.push_back(random() % 6 == 0 ? 5 : random() % 5);
        std::string png = b.image();
        // Damage one byte, or cut the file, in one case out of two.
        const bool damaged = random() % 2;
        if (damaged) {
            // The signature stays whole, so the damage reaches the chunk parsing and isn't refused
            // on the first bytes.
            size_t at = 8 + random() % (png.size() - 8);
            if (random() % 2)
                png[at] = static_cast<char>(random());
            else
                png.resize(at);
        }
        const bool ours = isDecodablePNG(png), reference = spngDecodes(png);
        if (ours && !reference) ++acceptedButBroken;
        // A damaged file may be refused by the check alone. An undamaged one, even with a filter
        // of 5, must get the same verdict from both sides.
        if (!damaged && ours != reference) ++wholeButRefused;
    }
    EXPECT_EQ(acceptedButBroken, 0);
    EXPECT_EQ(wholeButRefused, 0);
}
