// Pictures of the search screen listing the demo Media folder, on a phone and on a pad, as the
// README shows them. Written to <build>/screenshots/.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/springboard-ui/search_screen_fixture.h"

namespace {

struct Screen {
    const char* name;
    int64_t idiom;
    int width;
    int height;
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class ScreenshotTest : public SearchScreenTest, public testing::WithParamInterface<Screen> {};

TEST_P(ScreenshotTest, TheDemoMediaFolderIsListedWithItsIcons) {
    const Screen& screen = GetParam();
    showScreen(screen.idiom);
    type(demoMedia());
    ASSERT_TRUE(waitForResults(demoMedia()));
    ASSERT_TRUE(waitForIcons());
    settle();

    const QImage picture = window->widget()->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(screen.width, screen.height));

    // Every row on screen was drawn with its icon.
    const auto cells = controller->tableView()->visibleCells();
    ASSERT_GE(cells.size(), 4u);
    for (const auto& cell : cells)
        EXPECT_NE(cell->imageView()->image(), nullptr) << cell->textLabel()->text();

    const std::string folder = std::string(QUARVEL_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/search-" + screen.name + ".png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), picture.size());
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenshotTest,
                         testing::Values(Screen{"phone", UIUserInterfaceIdiomPhone, 320, 568},
                                         Screen{"pad", UIUserInterfaceIdiomPad, 768, 1024}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
