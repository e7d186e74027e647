/*
 * Checks the images answered for result identifiers, and the texts for file types and owners. A
 * query registers an icon for each row's identifier, and the store is then asked for the image by
 * that identifier, so the query has to come first and its registrations last only until the next
 * one. Image files are written to the device's application folders, where they can be replaced,
 * damaged or left out. Helpers encode a JPEG and decode the answers with GdkPixbuf, independently
 * of the code under test.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/foundation/file_manager.h"
#include "searchbundle/png_check.h"
#include "tests/searchbundle/datastore_fixture.h"
#include "tests/support/image_files.h"

class IconsAndDescriptions : public DatastoreTest {
  protected:
    void SetUp() override {
        // The three images differ in size and colour, so comparing bytes tells which file was
        // answered.
        quarvelBack = makePNG(64, 64, 0x112233ff);
        mirabinBack = makePNG(60, 60, 0x445566ff);
        textIcon = makePNG(58, 58, 0x778899ff);
        device.writeFile("Library/Application Support/Quarvel/images/Back.png", quarvelBack);
        device.writeFile("Library/Application Support/Mirabin/images/Back.png", mirabinBack);
        device.writeFile("Library/Application Support/Quarvel/images/text.png", textIcon);
        device.writeFile("Library/Application Support/Quarvel/images/folder.png", makePNG(64, 64));
    }

    std::string icon(uint64_t identifier, double side = 60) {
        auto data = store->imageDataForResultIdentifierDomainSize(identifier, 0, {side, side});
        return data ? std::string(data->begin(), data->end()) : std::string("<none>");
    }

    std::string quarvelBack, mirabinBack, textIcon;
};

TEST_F(IconsAndDescriptions, TheBackRowsIconDependsOnTheKindOfQuery) {
    device.writeFile("d/notes.txt", "x");
    // Both queries use identifier 1806 for their back row, so the second one must replace the
    // image that the first one registered.
    query(device.path("d"));
    EXPECT_EQ(icon(1806), quarvelBack);
    query(device.path("d/notes.txt"));
    EXPECT_EQ(icon(1806), mirabinBack);
}

TEST_F(IconsAndDescriptions, AnIconIsTheSameWhateverSizeIsAsked) {
    auto rows = query(device.writeFile("d/notes.txt", "x"));
    ASSERT_EQ(rows.size(), 2u);
    // The file is 58 pixels square. It comes back byte for byte whether a smaller or a larger side
    // is asked, so nothing is scaled or encoded again.
    EXPECT_EQ(icon(rows[1].identifier, 29), textIcon);
    EXPECT_EQ(icon(rows[1].identifier, 512), textIcon);
}

TEST_F(IconsAndDescriptions, IdentifiersOfAnEarlierQueryAnswerNothing) {
    auto rows = query(device.writeFile("d/notes.txt", "x"));
    uint64_t old = rows[1].identifier;
    // A query without a match still drops the earlier registrations, the fixed 1806 of the back
    // row included.
    query("nothing at all");
    EXPECT_EQ(icon(old), "<none>");
    EXPECT_EQ(icon(1806), "<none>");
}

TEST_F(IconsAndDescriptions, MissingOrBrokenImageFilesAnswerNothing) {
    std::string dir = "Library/Application Support/Quarvel/images/";
    device.writeFile(dir + "c.png", textIcon.substr(0, textIcon.size() / 2));  // cut short
    device.writeFile(dir + "h.png", "GIF89a not a png at all");
    std::string corrupt = textIcon;
    corrupt[corrupt.size() / 2] ^= 0x55;  // breaks the image data's checksum
    device.writeFile(dir + "m.png", corrupt);
    device.makeDirectory(dir + "css.png");  // a folder where the image should be

    // Each extension leads to the image of its own name: c.png is cut short, h.png is no PNG,
    // m.png is corrupt and css.png is a folder. No js.png is written, so x.js covers the missing
    // file. The rows themselves must come back in all five cases.
    for (const char* name : {"x.c", "x.h", "x.m", "x.css", "x.js"}) {
        auto rows = query(device.writeFile(std::string("d/") + name, "x"));
        ASSERT_EQ(rows.size(), 2u) << name;
        EXPECT_EQ(icon(rows[1].identifier), "<none>") << name;
    }
}

namespace {

// A JPEG of `pixels` at full quality.
std::string makeJPEG(const PixelGrid& pixels) {
    GdkPixbuf* image =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, int(pixels.width), int(pixels.height));
    // Rows may be padded to a boundary, so a row starts at y times the stride and not at y times
    // three times the width.
    const int stride = gdk_pixbuf_get_rowstride(image);
    guchar* data = gdk_pixbuf_get_pixels(image);
    for (uint32_t y = 0; y < pixels.height; ++y)
        for (uint32_t x = 0; x < pixels.width; ++x) {
            const uint32_t rgb = pixels.rgb[y * pixels.width + x];
            guchar* p = data + y * stride + x * 3;
            p[0] = guchar(rgb >> 16), p[1] = guchar(rgb >> 8), p[2] = guchar(rgb);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    // The option names and values end with a null pointer. The library allocates the buffer, which
    // is copied into the string before g_free releases it.
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "jpeg", nullptr, "quality", "100", nullptr);
    std::string jpeg(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return jpeg;
}

struct Decoded {
    int width = 0, height = 0;
    uint32_t topLeft = 0, bottomRight = 0;  // 0xRRGGBB
};

// The size and two corner colours of a PNG, as an independent decoder reads it.
std::optional<Decoded> decodePNG(const std::string& png) {
    // The loader takes PNG only, so an answer left in another format fails here instead of being
    // decoded.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), nullptr);
    // The close call stands before the && so that it runs even when the write has failed. It also
    // reports data that ended too early.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    std::optional<Decoded> decoded;
    // The loader owns this image, so the size and corners are read before the loader is released.
    if (GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        const int channels = gdk_pixbuf_get_n_channels(image);
        const int stride = gdk_pixbuf_get_rowstride(image);
        const guchar* data = gdk_pixbuf_get_pixels(image);
        // Steps by the channel count because an image with alpha has four bytes per pixel; the
        // alpha byte is left out of the colour.
        auto at = [&](int x, int y) {
            const guchar* p = data + y * stride + x * channels;
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
        decoded = Decoded{w, h, at(0, 0), at(w - 1, h - 1)};
    }
    g_object_unref(loader);
    return decoded;
}

// Whether two colours differ by at most `slack` in each channel (JPEG is lossy).
bool near(uint32_t a, uint32_t b, int slack) {
    // The channels are made int before subtracting, so 0x10 minus 0x20 gives -16 and not a huge
    // unsigned number.
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > slack) return false;
    return true;
}

}  // namespace

TEST_F(IconsAndDescriptions, IconFilesInOtherImageFormatsAreAnsweredAsPNG) {
    // Two colours in halves, so a flipped or mirrored image shows.
    PixelGrid pixels{16, 12, {}};
    // Rows 0 to 5 get the first colour and rows 6 to 11 the second. The top left and bottom right
    // corners therefore differ, and an image decoded upside down would swap them.
    for (uint32_t y = 0; y < pixels.height; ++y)
        for (uint32_t x = 0; x < pixels.width; ++x)
            pixels.rgb.push_back(y < pixels.height / 2 ? 0xcc2200 : 0x0044ee);
    const struct {
        const char* format;
        std::string bytes;
        // Largest difference allowed per channel: none for the lossless formats, 24 for JPEG.
        int slack;
    } cases[] = {
        {"GIF", makeGIF(pixels), 0},
        {"TIFF", makeTIFF(pixels), 0},
        {"BMP", makeBMP(pixels), 0},
        {"JPEG", makeJPEG(pixels), 24},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same text.png, so the query after it must answer with the new
        // bytes and not with an image kept from the case before.
        device.writeFile("Library/Application Support/Quarvel/images/text.png", c.bytes);
        auto rows = query(device.writeFile("d/notes.txt", "x"));
        ASSERT_EQ(rows.size(), 2u) << c.format;
        const std::string answer = icon(rows[1].identifier);
        ASSERT_NE(answer, "<none>") << c.format;
        EXPECT_TRUE(isDecodablePNG(answer)) << c.format;
        auto decoded = decodePNG(answer);
        ASSERT_TRUE(decoded) << c.format;
        EXPECT_EQ(decoded->width, 16) << c.format;
        EXPECT_EQ(decoded->height, 12) << c.format;
        EXPECT_TRUE(near(decoded->topLeft, 0xcc2200, c.slack))
            << c.format << std::hex << " " << decoded->topLeft;
        EXPECT_TRUE(near(decoded->bottomRight, 0x0044ee, c.slack))
            << c.format << std::hex << " " << decoded->bottomRight;
    }
}

TEST_F(IconsAndDescriptions, ImagesTooLargeOrCutShortAnswerNothing) {
    // One row of 9000 pixels is less than a 128 by 128 icon holds, so the width alone has to be
    // the reason for refusing it.
    PixelGrid wide{9000, 1, std::vector<uint32_t>(9000, 0x336699)};
    PixelGrid small{8, 8, std::vector<uint32_t>(64, 0x336699)};
    const std::string gif = makeGIF(small);
    // The 54 bytes kept of the BMP are its 14-byte file header and 40-byte info header: they
    // announce an image, but no pixels follow.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a GIF wider than any icon", makeGIF(wide)},
        {"a GIF cut short", gif.substr(0, gif.size() / 2)},
        {"a BMP header alone", makeBMP(small).substr(0, 54)},
        {"bytes of no format", std::string(300, 'x')},
    };
    for (const auto& c : cases) {
        device.writeFile("Library/Application Support/Quarvel/images/text.png", c.bytes);
        auto rows = query(device.writeFile("d/notes.txt", "x"));
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_EQ(icon(rows[1].identifier), "<none>") << c.what;
    }
}

TEST_F(IconsAndDescriptions, FileTypeDescriptionsCoverEveryKind) {
    // Unknown is a type with a text of its own. Sockets, devices and the empty string share the
    // catch-all text instead.
    const std::pair<const char*, const char*> cases[] = {
        {"NSFileTypeDirectory", "Directory"},        {"NSFileTypeRegular", "Regular File"},
        {"NSFileTypeSymbolicLink", "Symbolic Link"}, {"NSFileTypeUnknown", "Unknown"},
        {"NSFileTypeSocket", "Not sure..."},         {"NSFileTypeCharacterSpecial", "Not sure..."},
        {"NSFileTypeBlockSpecial", "Not sure..."},   {"", "Not sure..."},
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(store->parseFileType(type), text) << type;
}

TEST_F(IconsAndDescriptions, OwnersAreNamedFromTheAccountDatabase) {
    EXPECT_EQ(store->stringFromAccountID(0), "root");
    // This id fits in 32 bits, so it is unknown for want of an account and not because of its
    // size.
    EXPECT_EQ(store->stringFromAccountID(3999999999u), "unknown");
    // The id is taken as the platform's 32-bit user id.
    EXPECT_EQ(store->stringFromAccountID((uint64_t(1) << 32) + 0), "root");
}

TEST_F(IconsAndDescriptions, AFifoInAListingIsOfUnknownType) {
    std::string dir = device.makeDirectory("d");
    mkfifo((dir + "/pipe").c_str(), 0600);
    auto rows = query(dir);
    ASSERT_EQ(rows.size(), 2u);
    // The separators and the capital letter keep this from matching an owner shown as "unknown".
    EXPECT_NE(rows[1].subtitle().find(" - Unknown - "), std::string::npos) << rows[1].subtitle();
}
