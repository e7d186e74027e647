/*
 * Saves images into the photo album below a scratch home and checks the stored files, the picture
 * a viewer would show and the thread that runs the completion. A save reports back only through
 * the Qt event loop, so the helpers start the save, run the loop until the completion has filled
 * an Outcome, and then let the test read the album from disk. All tests share the one home
 * directory, so SetUp removes the album before each of them.
 */
#include "platform/services/photo_library.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/image_files.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_application.h"

namespace fs = std::filesystem;

namespace {

// What a completion reported. The called flag tells a completion that never came from one that
// reported a failure, as ok is false in both.
struct Outcome {
    bool called = false;
    bool ok = false;
    std::string error;
    QThread* thread = nullptr;
};

// A scratch home whose XDG settings put the pictures folder at ~/Bilder. GLib reads HOME and
// those settings once, so they are set before the suite's first call.
class PhotoLibraryTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Owned by the suite: made before its first test and deleted after its last, while every
        // test gets a new fixture object.
        home_ = new TempTree;
        setenv("HOME", home_->root().c_str(), 1);
        // setenv copies its arguments, so the temporary string need only last for the call; the
        // final 1 replaces a value that is already set.
        setenv("XDG_CONFIG_HOME", home_->makeDirectory(".config").c_str(), 1);
        home_->writeFile(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override {
        // Qt's event loop needs an application object, so it is fetched before a test can save
        // anything.
        testApplication();
        // If the album resolved to another place, saves would land outside the scratch home. A
        // fatal failure here stops the test before its body runs.
        ASSERT_EQ(services::savedPhotosAlbumPath(), album());
        // Each case starts from an empty album (the suite shares one home).
        fs::remove_all(album());
    }

    static std::string album() { return home_->path("Bilder/Quarvel"); }

    // Saves and runs the event loop until the completion came (or five seconds passed).
    Outcome save(const std::string& bytes, int orientation) {
        Outcome outcome;
        services::writeImageToSavedPhotosAlbum(
            bytes, orientation, [&outcome](bool ok, std::string error) {
                outcome = {true, ok, std::move(error), QThread::currentThread()};
            });
        // A completion may run only once control is back in the event loop, so a caller can finish
        // its own work after starting a save.
        EXPECT_FALSE(outcome.called) << "the completion ran inside the call";
        runUntil([&] { return outcome.called; });
        return outcome;
    }

    // Asks done() every 10 ms and gives up after 5 seconds. It does not say which of the two ended
    // the wait, so the caller has to check its own condition afterwards.
    static void runUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        tick.start(10);
        // With the loop as receiver, a timer still pending when the loop is destroyed is dropped
        // and does not call quit on a dead object.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static std::set<std::string> albumFiles() {
        std::set<std::string> files;
        std::error_code ec;
        // With an error code a missing album gives an empty range instead of an exception. That is
        // the normal state after SetUp, until a first save.
        for (const auto& entry : fs::directory_iterator(album(), ec)) {
            files.insert(entry.path().string());
        }
        return files;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static std::string encode(const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Quality 100 keeps the JPEG loss small, which the colour limits of the JPEG test count
        // on.
        image.save(&buffer, format, 100);
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    // Reads a saved file the way a viewer shows it: any recorded orientation applied.
    static QImage shownImage(const std::string& path) {
        QImageReader reader(QString::fromStdString(path));
        // QImageReader leaves this off by default and would then return the pixels as stored,
        // before any turn.
        reader.setAutoTransform(true);
        return reader.read();
    }

    static TempTree* home_;
};

TempTree* PhotoLibraryTest::home_ = nullptr;

// 4 x 2 pixels, white but for a red pixel at (0, 0) and a green one at (1, 0): where the two
// land tells every turn and mirror apart.
QImage markedImage() {
    QImage image(4, 2, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill must come before the two marks.
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    return image;
}

TEST_F(PhotoLibraryTest, AnUprightImageIsStoredUnchangedInTheAlbumAfterTheCallReturns) {
    std::string png = encode(markedImage(), "png");
    Outcome outcome = save(png, services::kImageOrientationUp);
    ASSERT_TRUE(outcome.called);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.thread, testApplication().thread());
    auto files = albumFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(*files.begin()).extension(), ".png");
    // The comparison is of file bytes, not pixels, so a change in compression or metadata alone
    // would fail too.
    EXPECT_EQ(readFile(*files.begin()), png);
}

TEST_F(PhotoLibraryTest, EverySaveGetsANewFileAndNoneIsOverwritten) {
    std::set<std::string> contents;
    for (uint32_t colour : {0xff0000u, 0x00ff00u, 0x0000ffu}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        std::string png = encode(image, "png");
        contents.insert(png);
        ASSERT_TRUE(save(png, services::kImageOrientationUp).ok);
    }
    // Files are compared by content because their names are not fixed here. The three colours give
    // three different contents, so one overwritten file would leave only two in this set.
    std::set<std::string> stored;
    for (const auto& file : albumFiles()) stored.insert(readFile(file));
    EXPECT_EQ(stored, contents);
}

TEST_F(PhotoLibraryTest, TheSavedImageLooksTurnedAsItsOrientationSays) {
    struct Case {
        int orientation;
        int width, height;
        QPoint red, green;
    };
    // Positions after the turn. Right is clockwise: in the 4 x 2 image (x, y) moves to (1 - y, x),
    // so red goes from (0, 0) to (1, 0) and green from (1, 0) to (1, 1). Left moves (x, y) to (y,
    // 3 - x), which puts red at (0, 3) and green at (0, 2).
    const Case cases[] = {
        {services::kImageOrientationUp, 4, 2, {0, 0}, {1, 0}},
        {services::kImageOrientationDown, 4, 2, {3, 1}, {2, 1}},
        {services::kImageOrientationLeft, 2, 4, {0, 3}, {0, 2}},
        {services::kImageOrientationRight, 2, 4, {1, 0}, {1, 1}},
        {services::kImageOrientationUpMirrored, 4, 2, {3, 0}, {2, 0}},
        {services::kImageOrientationDownMirrored, 4, 2, {0, 1}, {1, 1}},
        {services::kImageOrientationLeftMirrored, 2, 4, {0, 0}, {0, 1}},
        {services::kImageOrientationRightMirrored, 2, 4, {1, 3}, {1, 2}},
    };
    std::string png = encode(markedImage(), "png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        // The album is not emptied between the cases, so the new file is the one that was not
        // listed before the save.
        auto before = albumFiles();
        ASSERT_TRUE(save(png, c.orientation).ok);
        auto after = albumFiles();
        ASSERT_EQ(after.size(), before.size() + 1);
        std::string saved;
        for (const auto& file : after) {
            if (!before.count(file)) saved = file;
        }
        QImage shown = shownImage(saved);
        // Fatal, because the pixel positions below are only valid in an image of this size.
        ASSERT_EQ(shown.size(), QSize(c.width, c.height));
        EXPECT_EQ(shown.pixel(c.red), qRgb(255, 0, 0));
        EXPECT_EQ(shown.pixel(c.green), qRgb(0, 255, 0));
    }
}

TEST_F(PhotoLibraryTest, AJPEGStaysAJPEGAndIsShownTurned) {
    // Left half red, right half blue: turned clockwise, red is on top.
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    }
    ASSERT_TRUE(save(encode(image, "jpeg"), services::kImageOrientationRight).ok);
    auto files = albumFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(*files.begin()).extension(), ".jpg");
    QImage shown = shownImage(*files.begin());
    ASSERT_EQ(shown.size(), QSize(32, 64));
    // JPEG is lossy, so limits replace exact colours. The samples sit in the middle of each half,
    // 24 rows from the border at row 32, where blurring between red and blue does not reach.
    EXPECT_GT(qRed(shown.pixel(16, 8)), 200);
    EXPECT_LT(qBlue(shown.pixel(16, 8)), 60);
    EXPECT_GT(qBlue(shown.pixel(16, 56)), 200);
    EXPECT_LT(qRed(shown.pixel(16, 56)), 60);
}

TEST_F(PhotoLibraryTest, GIFAndTIFFAreStoredAsPNGWithTheirPixels) {
    // The marked image's pixels, in the two formats whose readers are plug-ins.
    PixelGrid grid{
        4, 2, {0xff0000, 0x00ff00, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff}};
    for (const auto& [format, bytes] :
         {std::pair{"gif", makeGIF(grid)}, {"tiff", makeTIFF(grid)}}) {
        SCOPED_TRACE(format);
        // Emptied for each format, so that the single file found below is the one just saved.
        fs::remove_all(album());
        Outcome outcome = save(bytes, services::kImageOrientationUp);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        auto files = albumFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(*files.begin()).extension(), ".png");
        QImage shown = shownImage(*files.begin());
        ASSERT_EQ(shown.size(), QSize(4, 2));
        EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(shown.pixel(1, 0), qRgb(0, 255, 0));
        // The last of the grid's eight pixels: row 1, column 3 is index 1 * 4 + 3 = 7.
        EXPECT_EQ(shown.pixel(3, 1), qRgb(255, 255, 255));
    }
}

TEST_F(PhotoLibraryTest, DataThatIsNoImageOrAnUnknownOrientationIsRefusedLater) {
    struct Case {
        std::string bytes;
        int orientation;
    };
    // The orientations 8 and -1 come with a valid PNG, so only the orientation can be the cause of
    // the refusal.
    for (const Case& c :
         {Case{"not an image at all", services::kImageOrientationUp},
          Case{"", services::kImageOrientationUp}, Case{encode(markedImage(), "png"), 8},
          Case{encode(markedImage(), "png"), -1}}) {
        SCOPED_TRACE(c.orientation);
        Outcome outcome = save(c.bytes, c.orientation);
        // Checked first, since an Outcome that was never filled also has ok set to false.
        ASSERT_TRUE(outcome.called);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.error.empty());
    }
    EXPECT_TRUE(albumFiles().empty());
}

TEST_F(PhotoLibraryTest, ASaveStartedOnAnotherThreadCompletesOnTheMainThread) {
    Outcome outcome;
    std::string png = encode(markedImage(), "png");
    std::thread worker([&] {
        services::writeImageToSavedPhotosAlbum(
            png, services::kImageOrientationUp, [&outcome](bool ok, std::string error) {
                outcome = {true, ok, std::move(error), QThread::currentThread()};
            });
    });
    // The worker ends before the main thread runs its event loop, so the completion cannot depend
    // on the calling thread still being alive.
    worker.join();
    EXPECT_FALSE(outcome.called);
    runUntil([&] { return outcome.called; });
    ASSERT_TRUE(outcome.called);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.thread, testApplication().thread());
}

TEST_F(PhotoLibraryTest, AMissingPicturesFolderIsCreated) {
    // Removes the parent folder as well, so the save has to create two levels, not just the album.
    fs::remove_all(home_->path("Bilder"));
    EXPECT_TRUE(save(encode(markedImage(), "png"), services::kImageOrientationUp).ok);
    EXPECT_EQ(albumFiles().size(), 1u);
}

}  // namespace
