// Pictures of the search screen listing the demo Media folder, on a phone and on a pad, as the
// guides in docs/ show them. Written to <build>/screenshots/.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/springboard-ui/search_screen_fixture.h"

namespace {

// The demo device under a short path that could be anyone's, so that the pictures show the
// folders a user types rather than where the build happened to be: /tmp/quarvel-device is a
// link to the staged device while a picture is taken. Every checkout on the machine uses the
// one name, so it is held under a lock for that time; where it cannot be had (another user
// owns it), the device's own path is typed instead.
class NeutralDevicePath {
  public:
    NeutralDevicePath() {
        lock_ = ::open("/tmp/quarvel-device.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return;
        // A fresh link renamed over the name replaces whatever an earlier run left there.
        const std::string fresh = kLink + "." + std::to_string(::getpid());
        ::unlink(fresh.c_str());
        if (::symlink(QUARVEL_DEVICE_DIR, fresh.c_str()) != 0) return;
        if (::rename(fresh.c_str(), kLink.c_str()) != 0) {
            ::unlink(fresh.c_str());
            return;
        }
        root_ = kLink;
    }
    ~NeutralDevicePath() {
        if (root_ == kLink) ::unlink(kLink.c_str());
        if (lock_ >= 0) ::close(lock_);
    }
    NeutralDevicePath(const NeutralDevicePath&) = delete;
    NeutralDevicePath& operator=(const NeutralDevicePath&) = delete;

    // Where the device shows, as a person types it.
    const std::string& root() const { return root_; }

  private:
    inline static const std::string kLink = "/tmp/quarvel-device";
    int lock_ = -1;
    std::string root_ = QUARVEL_DEVICE_DIR;
};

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
    const NeutralDevicePath device;
    const std::string media = device.root() + "/var/mobile/Media";
    showScreen(screen.idiom);
    type(media);
    ASSERT_TRUE(waitForResults(media));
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
