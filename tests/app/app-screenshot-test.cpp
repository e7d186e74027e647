// Pictures of the settings page as `QuarvelApp --screenshot` takes them on the demo device, on
// a phone and on a pad, as docs/settings-app.md shows them. Written to <build>/screenshots/.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "tests/support/run_program.h"

namespace {

struct Screen {
    const char* idiom;
    int width;
    int height;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.idiom; }

class AppScreenshotTest : public testing::TestWithParam<Screen> {};

TEST_P(AppScreenshotTest, TheProgramSavesItsSettingsPage) {
    const Screen& screen = GetParam();
    std::filesystem::create_directories(QUARVEL_BINARY_DIR "/screenshots");
    const std::string file =
        std::string(QUARVEL_BINARY_DIR "/screenshots/settings-") + screen.idiom + ".png";
    std::filesystem::remove(file);

    const ProgramResult run =
        runProgram({QUARVEL_APP, "--idiom", screen.idiom, "--screenshot", file},
                   {"QUARVEL_ROOT=" QUARVEL_DEVICE_DIR, "QT_QPA_PLATFORM=offscreen"});

    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(screen.width, screen.height));
    // The grouped background shows around the white cells: not one flat colour.
    EXPECT_NE(picture.pixel(2, picture.height() / 3), picture.pixel(picture.width() / 2, 120));
}

INSTANTIATE_TEST_SUITE_P(Screens, AppScreenshotTest,
                         testing::Values(Screen{"phone", 320, 568}, Screen{"pad", 768, 1024}),
                         [](const auto& info) { return std::string(info.param.idiom); });

}  // namespace
