// The icon images the build draws into the staged device, and the tool that draws them.

#include <gtest/gtest.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/file_type.h"
#include "tests/support/temp_tree.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the tool runs
// with the environment of the test.
extern char** environ;

namespace {

// Both paths start with a slash, so they can be appended directly to a root folder that does not
// end in one.
const std::string kQuarvelImages = "/Library/Application Support/Quarvel/images/";
const std::string kMirabinImages = "/Library/Application Support/Mirabin/images/";

// Smaller than this, an icon is blurred when a result row shows it.
constexpr uint32_t kMinimumSide = 58;

// Pixels are stored row by row with four bytes each and no padding between rows.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // Alpha is the fourth byte of a pixel: in a picture 58 wide, (1, 1) is found at (58 + 1) * 4 +
    // 3 = 239. The cast keeps the product from wrapping at 32 bits. The position is not checked,
    // so x and y must lie inside the picture.
    uint8_t alphaAt(uint32_t x, uint32_t y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
};

// An empty file gives an empty string; no value means that the file could not be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole image as 8-bit RGBA, or nothing when the bytes are no complete PNG.
std::optional<Picture> decodePNG(const std::string& bytes) {
    // The unique_ptr frees the decoder on every return path below.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0)
        return std::nullopt;
    spng_ihdr header{};
    size_t size = 0;
    // The size is asked for the output format, RGBA8, and not for the format stored in the file,
    // so the buffer below fits the decoded pixels.
    if (spng_get_ihdr(ctx.get(), &header) != 0 ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
        return std::nullopt;
    }
    Picture picture{header.width, header.height, std::vector<uint8_t>(size)};
    if (spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) {
        return std::nullopt;
    }
    return picture;
}

// The name also becomes part of a test name, so it has to be unique and limited to letters, digits
// and underscores. That is why the second back image is called "MirabinBack".
struct Icon {
    std::string name;          // how a failure names it
    std::string relativePath;  // under the device root
};

// Every image a result row can ask for: one per file type name, the folder, the two back rows.
std::vector<Icon> allIcons() {
    std::vector<Icon> icons;
    for (const std::string& type : allFileTypeNames()) {
        icons.push_back({type, kQuarvelImages + type + ".png"});
    }
    icons.push_back({"folder", kQuarvelImages + "folder.png"});
    icons.push_back({"Back", kQuarvelImages + "Back.png"});
    icons.push_back({"MirabinBack", kMirabinImages + "Back.png"});
    return icons;
}

// Test names show the image's path instead of the parameter's bytes.
void PrintTo(const Icon& icon, std::ostream* out) { *out << icon.relativePath; }

// A missing file and an undecodable one give the same empty result; a test that must tell them
// apart calls the two steps itself.
std::optional<Picture> loadPicture(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return decodePNG(*bytes);
}

// Runs the icon tool with `args` and answers its exit status, or -1 when it did not exit.
int runMakeIcons(const std::vector<std::string>& args) {
    std::vector<std::string> all{MAKE_ICONS_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `all`, so that vector must be complete before this loop
    // and outlive the spawn. A later insertion could move the strings and leave the pointers
    // dangling.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A tool killed by a signal has no exit status. Answering -1 keeps a crash apart from the
    // statuses 0, 1 and 2 that the tests expect.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class StagedIcon : public ::testing::TestWithParam<Icon> {};

TEST_P(StagedIcon, isAPngOfIconSizeWithATransparentBackgroundAndOpaqueArtwork) {
    const std::string path = QUARVEL_DEVICE_DIR + GetParam().relativePath;
    auto bytes = readFile(path);
    // The assertions end the test here, since the lines below dereference the result. Reading and
    // decoding are separate so that the message tells a missing file from a broken one.
    ASSERT_TRUE(bytes) << "missing: " << path;
    auto picture = decodePNG(*bytes);
    ASSERT_TRUE(picture) << "not a complete PNG: " << path;
    EXPECT_GE(picture->width, kMinimumSide);
    EXPECT_GE(picture->height, kMinimumSide);
    // PNG allows no width or height of zero, so these unsigned subtractions cannot wrap.
    const uint32_t right = picture->width - 1, bottom = picture->height - 1;
    EXPECT_EQ(picture->alphaAt(0, 0), 0) << "the background must show through";
    EXPECT_EQ(picture->alphaAt(right, 0), 0);
    EXPECT_EQ(picture->alphaAt(0, bottom), 0);
    EXPECT_EQ(picture->alphaAt(right, bottom), 0);
    EXPECT_EQ(picture->alphaAt(picture->width / 2, picture->height / 2), 255)
        << "the middle of the icon must be drawn";
}

INSTANTIATE_TEST_SUITE_P(EveryImageAResultUses, StagedIcon, ::testing::ValuesIn(allIcons()),
                         [](const ::testing::TestParamInfo<Icon>& info) {
                             return info.param.name;
                         });

TEST(StagedIcons, noTwoImagesShowTheSamePicture) {
    const std::vector<Icon> icons = allIcons();
    std::vector<std::optional<Picture>> pictures;
    for (const Icon& icon : icons) {
        pictures.push_back(loadPicture(QUARVEL_DEVICE_DIR + icon.relativePath));
        // Stopping at the first unreadable image lets the loops below dereference every entry.
        ASSERT_TRUE(pictures.back()) << icon.name;
    }
    for (size_t i = 0; i < icons.size(); ++i) {
        // Starting at i + 1 compares each pair once and no image with itself.
        for (size_t j = i + 1; j < icons.size(); ++j) {
            const Picture& a = *pictures[i];
            const Picture& b = *pictures[j];
            // Equal bytes alone do not make equal pictures: 2 by 8 and 4 by 4 pixels both take 64
            // bytes, so the sides are compared as well.
            EXPECT_FALSE(a.width == b.width && a.height == b.height && a.rgba == b.rgba)
                << icons[i].name << " and " << icons[j].name << " look the same";
        }
    }
}

TEST(MakeIcons, writesTheSameSetIntoAnyFolderItIsGiven) {
    TempTree tree;
    ASSERT_EQ(runMakeIcons({tree.root()}), 0);
    for (const Icon& icon : allIcons()) {
        auto fresh = readFile(tree.root() + icon.relativePath);
        auto staged = readFile(QUARVEL_DEVICE_DIR + icon.relativePath);
        ASSERT_TRUE(fresh) << icon.name;
        ASSERT_TRUE(staged) << icon.name;
        // The files are compared byte for byte, so a change in the PNG encoding fails this test
        // even when the pixels stay the same.
        EXPECT_EQ(*fresh, *staged) << icon.name << " is not drawn the same each time";
    }
}

TEST(MakeIcons, writesAContactSheetLargeEnoughToHoldEveryIcon) {
    TempTree tree;
    const std::string sheet = tree.path("sheet.png");
    ASSERT_EQ(runMakeIcons({"--sheet", sheet, tree.path("out")}), 0);
    auto picture = loadPicture(sheet);
    ASSERT_TRUE(picture);
    const size_t iconCount = allIcons().size();
    // This asks for an area of at least 64 by 64 pixels per icon, whatever the layout of the
    // sheet. The last check makes sure that asking for a sheet does not replace writing the icons.
    EXPECT_GE(size_t(picture->width) * picture->height, iconCount * 64 * 64);
    EXPECT_TRUE(readFile(tree.path("out") + kQuarvelImages + "folder.png"));
}

TEST(MakeIcons, failsWhenTheImagesCannotBeWritten) {
    TempTree tree;
    // A regular file where the output folder should be.
    const std::string blocked = tree.writeFile("blocked", "not a folder");
    // Status 1 stands for a failed write, while the wrong arguments in the next test give 2.
    EXPECT_EQ(runMakeIcons({blocked}), 1);
}

TEST(MakeIcons, refusesAMissingOrExtraOutputFolder) {
    TempTree tree;
    EXPECT_EQ(runMakeIcons({}), 2);
    EXPECT_EQ(runMakeIcons({tree.root(), tree.root()}), 2);
    // Here the option has neither a sheet path nor an output folder after it.
    EXPECT_EQ(runMakeIcons({"--sheet"}), 2);
}

}  // namespace
