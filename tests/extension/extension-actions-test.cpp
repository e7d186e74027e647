// The file actions carried out for real: URLs handed to the desktop, the clipboard, deletion
// through quarvelhelper, a package installed by installpackage into a scratch dpkg database,
// the photo album, and the overlays after the mail composer.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/error.h"
#include "platform/uikit/ui_application_main.h"
#include "shared/constants.h"
#include "tests/extension/extension_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/png.h"
#include "tests/support/run_program.h"
#include "tests/support/working_directory.h"

// The fixture's member is defined here, in the test's own source. A program may hold one
// definition of it, so a second source that defines it cannot be linked in beside this one.
bool ExtensionScreen::recordsActions() { return false; }

namespace fs = std::filesystem;

namespace {

// Drives the search screen with the real tools behind it, then looks at what they left on the
// disk, the clipboard or the workspace. Child processes do the work, so confirmDelete() and
// install() wait for a sign on the screen, for up to 20 seconds, before a test checks anything.
class FileActions : public ExtensionScreen {
  protected:
    void SetUp() override {
        // Set ahead of the base class's SetUp, so that whatever is built there already sees the
        // phone idiom.
        setIdiom(UIUserInterfaceIdiomPhone);
        ExtensionScreen::SetUp();
        // The real tools, where the device keeps them.
        fs::remove(device.path("usr/libexec/quarvel/installpackage"));
        // The name has to be free, since a symbolic link cannot be made over an existing entry.
        // With nothing there, fs::remove just returns false.
        device.makeSymlink("usr/libexec/quarvel/installpackage", INSTALLPACKAGE_PATH);
        device.makeSymlink("usr/libexec/quarvel/quarvelhelper", QUARVELHELPER_PATH);
        device.writeFile("var/mobile/Media/My Files/a.txt", "in a folder with a blank");
        device.writeFile("var/mobile/Media/My Files/b.png", makePNG(8, 6));
        device.writeFile("var/mobile/Media/odd; $(touch pwned) 'q'.txt", "odd");
        // Comes last, so that the files written above are there when the folder is listed.
        search(device.path("var/mobile/Media"));
    }

    // Chooses the row as a tap on its detail button does, then sends `action` as the menu does.
    void act(const std::string& folder, const std::string& title, const char* action) {
        // The row is looked up in the result of this search, so `folder` must be the one that
        // directly holds `title`.
        search(folder);
        tapAccessory(rowTitled(title));
        UIMenuController::sharedMenuController()->setMenuVisible(false);
        // The action goes to the controller by its selector with an empty sender, past the menu,
        // which is hidden by then. The tap before it is what tells the controller which item is
        // meant.
        msgSend(controller, sel_registerName(action), id());
        // Lets events that the action has queued run before the caller looks at the result.
        QApplication::processEvents();
    }

    std::shared_ptr<UIAlertView> shownAlert() { return UIAlertView::visibleAlert(); }

    // Confirms the delete question of the row `title` and waits for the deletion's end, which
    // deselects the row.
    void confirmDelete(const std::string& title) {
        // act() taps the detail button, so the row is selected here by hand. The wait below needs
        // that selection: without one its condition would hold at once, before the deletion has
        // ended. The delete question must already be on screen. A failed ASSERT leaves this method
        // alone, and the calling test goes on.
        table()->selectRowAtIndexPath(rowTitled(title));
        ASSERT_TRUE(table()->indexPathForSelectedRow());
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        ASSERT_NE(alert->buttonAtIndex(1), nullptr);
        alert->buttonAtIndex(1)->click();
        // The wait can also end through its limit, so the same condition is asserted once more
        // after it.
        waitFor([&] { return !table()->indexPathForSelectedRow(); }, 20000);
        ASSERT_FALSE(table()->indexPathForSelectedRow()) << "the deletion has not ended";
    }

    // Any exit status but 0 counts as "not here", and the tests that need packages then skip
    // themselves instead of failing.
    static bool canBuildPackages() {
        return runProgram({"/usr/bin/dpkg-deb", "--version"}).exitStatus == 0;
    }

    // Builds a package `name` that installs usr/share/doc/<name>/README, as `relative` under the
    // device.
    void buildPackage(const std::string& name, const std::string& relative) {
        // The source tree lies under the device but outside var/mobile/Media, so it adds no rows
        // to the folders searched here.
        const std::string source = "sources/" + name;
        // "Architecture: all" lets dpkg install the package whatever the machine's processor is.
        device.writeFile(source + "/DEBIAN/control",
                         "Package: " + name +
                             "\nVersion: 1.0\nArchitecture: all\n"
                             "Maintainer: Test <test@example.com>\nDescription: test package\n");
        device.writeFile(source + "/usr/share/doc/" + name + "/README", "hello\n");
        // The files belong to the user who runs the test; --root-owner-group records root as their
        // owner in the package instead.
        ASSERT_EQ(runProgram({"/usr/bin/dpkg-deb", "--root-owner-group", "--build",
                              device.path(source), device.path(relative)})
                      .exitStatus,
                  0);
    }

    // Must name the same path as the README that buildPackage() packs. For quarvel-test-hello that
    // is usr/share/doc/quarvel-test-hello/README under the device's root.
    std::string installedFile(const std::string& name) {
        return device.path("usr/share/doc/" + name + "/README");
    }

    // Installs the package of row `title` in `folder` through the action and the console;
    // returns what the console showed.
    std::string install(const std::string& folder, const std::string& title) {
        // The console stays presented when this returns, so a test that installs twice has to
        // dismiss it in between.
        act(folder, title, "quarvel_installDebianPackage:");
        auto presented = std::dynamic_pointer_cast<UINavigationController>(
            controller->presentedViewController());
        // ASSERT macros cannot be used in a method that returns a value, so the failure is
        // recorded by hand and an empty text returned.
        if (!presented) {
            ADD_FAILURE() << "the console is not presented";
            return {};
        }
        auto console = presented->topViewController();
        // "Done" means that the run has ended, well or badly. Callers therefore still check the
        // output and the installed files.
        waitFor([&] { return console->title() == "Done"; }, 20000);
        EXPECT_EQ(console->title(), "Done");
        // The console's view is expected to be the text view itself; a view of another type gives
        // an empty string.
        auto output = std::dynamic_pointer_cast<UITextView>(console->view());
        return output ? output->text() : std::string();
    }
};

}  // namespace

// Blanks in the item's path become %20 while the slashes stay. The device's folder goes into the
// expected URL as it is, so the expectation holds for a root path without characters that need
// encoding.
TEST_F(FileActions, OpeningInAnotherApplicationHandsItTheEncodedPath) {
    const std::string folder = device.path("var/mobile/Media");
    const struct {
        const char* title;
        const char* action;
        std::string url;
    } cases[] = {
        {"My Files", "quarvel_openIniFile:", "ifile://" + folder + "/My%20Files"},
        {"My Files", "quarvel_openInMyFile:", "myfile://" + folder + "/My%20Files"},
        {"a.txt", "quarvel_uploadToDropbox:", "quarvel://" + folder + "/My%20Files/a.txt"},
    };
    for (const auto& c : cases) {
        // The workspace gathers the URLs it is given, so the last case's URL has to go before the
        // whole list is compared.
        workspace->opened.clear();
        // a.txt lies one level down, so its case searches My Files itself. The other two cases
        // need My Files as a row of Media.
        const std::string where = std::string(c.title) == "a.txt" ? folder + "/My Files" : folder;
        act(where, c.title, c.action);
        EXPECT_EQ(workspace->opened, std::vector<std::string>{c.url}) << c.action;
        EXPECT_EQ(model->queryString(), "") << "the search screen was dismissed first";
    }
}

// A running settings application as the search screen sees it: its socket takes one hand-over,
// answers it as taken, and keeps what it was sent.
class ListeningSettingsApp {
  public:
    // Socket, bind and listen are done before the constructor returns, and only the accepting is
    // left to the thread. A client may thus connect at once: the backlog of 1 holds its connection
    // until the thread gets to it.
    explicit ListeningSettingsApp(const std::string& socketPath) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the copy stops one byte short of its end, so the path is
        // always terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        listening_ =
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 1) == 0;
        // Without a listener no thread starts. joinable() is then false, so received() and the
        // destructor skip the join.
        if (!listening_) return;
        thread_ = std::thread([this] {
            pollfd waiting{listener_, POLLIN, 0};
            // Ten seconds without a client end the thread, so a join cannot wait for ever when the
            // hand-over never comes.
            if (::poll(&waiting, 1, 10000) <= 0) return;
            const int peer = ::accept(listener_, nullptr, nullptr);
            char buffer[4096];
            ssize_t got;
            // The marker is searched for in the whole text so far, not in the latest piece, so it
            // is found even when one read ends in "e" and the next begins with "nd\n". A closed
            // connection or a read error ends the loop too.
            while (received_.find("end\n") == std::string::npos &&
                   (got = ::read(peer, buffer, sizeof buffer)) > 0)
                received_.append(buffer, size_t(got));
            (void)!::write(peer, "ok\n", 3);
            ::close(peer);
        });
    }
    // The order matters: the shutdown wakes a thread that still waits in poll, the join lets it
    // finish, and the descriptor is closed once no thread can use it.
    ~ListeningSettingsApp() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    // What it was sent, once the hand-over has ended.
    std::string received() {
        // Blocks until the client has been served or the thread has given up. A second call finds
        // the thread joined already and returns the same text.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

  private:
    int listener_ = -1;
    // False when bind or listen failed; received() is then empty.
    bool listening_ = false;
    std::thread thread_;
    // Written by the thread without a lock, so it may be read only after the join.
    std::string received_;
};

TEST_F(FileActions, AnUploadGoesToTheRunningSettingsApplicationWithTheSearchScreensProof) {
    // Has to listen before the action runs. With nobody at the socket the URL goes to the
    // workspace, as the test above expects.
    ListeningSettingsApp settingsApp(UIApplicationInstanceSocketPath(kSettingsAppProgram));
    ASSERT_TRUE(settingsApp.listening());
    const std::string folder = device.path("var/mobile/Media");
    act(folder + "/My Files", "a.txt", "quarvel_uploadToDropbox:");
    const std::string token = UIApplicationSenderToken();
    // An empty token would let the comparison below pass for a hand-over that carries no proof.
    ASSERT_FALSE(token.empty());
    // The hand-over is three lines: "from" with the sender's identifier and token, "open" with the
    // URL, and "end". received() joins the thread first, so the text is complete when it is
    // compared.
    EXPECT_EQ(settingsApp.received(), "from " + std::string(kSearchScreenBundleIdentifier) + " " +
                                          token + "\nopen quarvel://" + folder +
                                          "/My%20Files/a.txt\nend\n");
    EXPECT_TRUE(workspace->opened.empty()) << "the URL also went the desktop's way";
    EXPECT_EQ(model->queryString(), "") << "the search screen was dismissed first";
}

TEST_F(FileActions, CopyPathOffersTheExactPathItsFileURIAndTextThatNamesNoOtherFile) {
    const std::string media = device.path("var/mobile/Media");
    // Beside the name that is not UTF-8 lies the one it would become as UTF-8 text.
    device.writeFile("var/mobile/Media/pkg\xFF.deb", "chosen");
    // The bytes EF BF BD are U+FFFD, the character a UTF-8 decoder puts in place of the stray FF.
    // A path that passed through such a decoder would name this file instead of the chosen one.
    device.writeFile("var/mobile/Media/pkg\xEF\xBF\xBD.deb", "neighbour");
    device.writeFile("var/mobile/Media/R\xC3\xA9sum\xC3\xA9.txt", "text");
    // The plain text is the path itself as long as the path is valid UTF-8, as with the accented
    // name, whose letters are C3 A9. For pkg\xFF.deb it is the file URI, where the byte survives
    // as %FF.
    const struct {
        std::string folder;
        const char* title;
        std::string uri;
        std::string text;  // what a paste that takes only text gets
    } cases[] = {
        {media + "/My Files", "a.txt", "file://" + media + "/My%20Files/a.txt",
         media + "/My Files/a.txt"},
        {media, "R\xC3\xA9sum\xC3\xA9.txt", "file://" + media + "/R%C3%A9sum%C3%A9.txt",
         media + "/R\xC3\xA9sum\xC3\xA9.txt"},
        {media, "pkg\xFF.deb", "file://" + media + "/pkg%FF.deb",
         "file://" + media + "/pkg%FF.deb"},
    };
    for (const auto& c : cases) {
        // Without this a copy that did nothing would be checked against the content of the case
        // before.
        QGuiApplication::clipboard()->clear();
        act(c.folder, c.title, "quarvel_copyPath:");
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data) << c.title;
        // Compared byte for byte: toStdString() of a QByteArray converts nothing, so the lone FF
        // must have arrived unchanged.
        EXPECT_EQ(data->data("application/octet-stream").toStdString(), c.folder + "/" + c.title)
            << c.title;
        // In the text/uri-list format each line ends with a carriage return and a line feed, even
        // when there is a single one.
        EXPECT_EQ(data->data("text/uri-list").toStdString(), c.uri + "\r\n") << c.title;
        EXPECT_EQ(data->text().toStdString(), c.text) << c.title;
        EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), c.text) << c.title;
    }
}

TEST_F(FileActions, DeleteRemovesExactlyTheItemAfterConfirmationAndNothingAfterCancel) {
    const std::string odd = "odd; $(touch pwned) 'q'.txt";
    const std::string media = device.path("var/mobile/Media");
    // Cancel has to come first, as it must leave the file in place for the round that deletes it.
    for (const char* button : {"Cancel", "Delete"}) {
        act(media, odd, "quarvel_deleteItem:");
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << button;
        EXPECT_EQ(alert->title(), "Confirm");
        EXPECT_EQ(alert->message(), "Are you sure you want to delete " + odd);
        const bool cancel = std::string(button) == "Cancel";
        // The position of Cancel is asked from the alert, whereas Delete is expected at index 1,
        // the button that confirmDelete() clicks.
        const int64_t index = cancel ? alert->cancelButtonIndex() : 1;
        EXPECT_EQ(alert->buttonTitleAtIndex(index), button);
        if (cancel) {
            ASSERT_NE(alert->buttonAtIndex(index), nullptr) << button;
            alert->buttonAtIndex(index)->click();
            QApplication::processEvents();
        } else {
            confirmDelete(odd);
        }
        EXPECT_EQ(fs::exists(media + "/" + odd), std::string(button) == "Cancel") << button;
    }
    EXPECT_TRUE(fs::exists(media + "/notes.txt")) << "its neighbours stay";
    // The odd name holds blanks, quotes, a semicolon and a command substitution. This file would
    // be a trace of a shell having read the name as a command.
    EXPECT_FALSE(fs::exists(media + "/pwned"));

    // A folder goes with the files in it, while DCIM beside it stays.
    act(media, "My Files", "quarvel_deleteItem:");
    confirmDelete("My Files");
    EXPECT_FALSE(fs::exists(media + "/My Files"));
    EXPECT_TRUE(fs::exists(media + "/DCIM"));
}

// Each chosen name has a neighbour with U+FFFD in place of the bad byte. If the name were turned
// into text on its way to the helper, the neighbour would go and the chosen file stay, so both are
// checked.
TEST_F(FileActions, DeleteRemovesTheChosenItemWhenItsNameIsNotUTF8) {
    const std::string media = device.path("var/mobile/Media");
    const struct {
        const char* label;
        std::string chosen;
        std::string neighbour;  // the name the chosen one would become as UTF-8 text
    } cases[] = {
        {"a byte that is never UTF-8", "pkg\xFF.deb", "pkg\xEF\xBF\xBD.deb"},
        {"Latin-1", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
    };
    for (const auto& c : cases) {
        device.writeFile("var/mobile/Media/" + c.chosen, "chosen");
        device.writeFile("var/mobile/Media/" + c.neighbour, "neighbour");
        act(media, c.chosen, "quarvel_deleteItem:");
        ASSERT_TRUE(shownAlert()) << c.label;
        confirmDelete(c.chosen);
        EXPECT_FALSE(fs::exists(media + "/" + c.chosen)) << c.label;
        EXPECT_TRUE(fs::exists(media + "/" + c.neighbour)) << c.label;
    }
}

TEST_F(FileActions, InstallingAPackageShowsDpkgsOutputAndInstallsIntoTheDevice) {
    if (!canBuildPackages()) GTEST_SKIP() << "dpkg-deb is not here";
    buildPackage("quarvel-test-hello", "var/mobile/Media/My Files/hello.deb");
    const std::string shown = install(device.path("var/mobile/Media/My Files"), "hello.deb");
    // dpkg prints "Setting up" when it configures a package, which comes after unpacking. The
    // README then shows that the files went to the device and not to the host.
    EXPECT_NE(shown.find("Setting up quarvel-test-hello"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(installedFile("quarvel-test-hello")));
}

TEST_F(FileActions, InstallingAPackageWhoseNameIsNotUTF8InstallsThatVeryFile) {
    if (!canBuildPackages()) GTEST_SKIP() << "dpkg-deb is not here";
    // Beside the chosen file lies the one its name would become as UTF-8 text.
    buildPackage("quarvel-test-chosen", "var/mobile/Media/pkg\xFF.deb");
    // The packages differ in name, not just in file name, so the README that appears tells which
    // of the two files was really installed.
    buildPackage("quarvel-test-other", "var/mobile/Media/pkg\xEF\xBF\xBD.deb");
    buildPackage("quarvel-test-latin", "var/mobile/Media/caf\xE9 au lait.deb");
    const std::string media = device.path("var/mobile/Media");
    const std::string first = install(media, "pkg\xFF.deb");
    EXPECT_NE(first.find("Setting up quarvel-test-chosen"), std::string::npos) << first;
    EXPECT_TRUE(fs::exists(installedFile("quarvel-test-chosen")));
    // Its absence proves that the neighbour was not installed as well as, or instead of, the
    // chosen file.
    EXPECT_FALSE(fs::exists(installedFile("quarvel-test-other")));

    // The first console is still presented, and install() reads whatever controller is presented.
    // Without this the second call could find the old console, whose title is "Done" already.
    controller->dismissViewControllerAnimatedCompletion(false, nullptr);
    const std::string second = install(media, "caf\xE9 au lait.deb");
    EXPECT_NE(second.find("Setting up quarvel-test-latin"), std::string::npos) << second;
    EXPECT_TRUE(fs::exists(installedFile("quarvel-test-latin")));
}

TEST_F(FileActions, MimeTypesComeFromTheExtensionWithPlainTextForTheUnknown) {
    // The files have to exist, though they are empty: the type comes from the extension, but a
    // missing file gets an empty answer, as the last check shows.
    device.writeFile("f.png");
    device.writeFile("f.zzzunknown");
    // A selector does not carry its result type, so the one given to msgSend has to match what the
    // method returns.
    auto mime = [&](const std::string& path) {
        return msgSend<std::string>(controller, selector<"mimeTypeForFileAtPath:">(), path);
    };
    EXPECT_EQ(mime(device.path("f.png")), "image/png");
    EXPECT_EQ(mime(device.path("f.zzzunknown")), "text/plain");
    EXPECT_EQ(mime(device.path("missing.png")), "") << "no file, no type";
}

TEST_F(FileActions, TheMailComposersEndShowsItsOverlay) {
    search(device.path("var/mobile/Media"));
    tapAccessory(rowTitled("notes.txt"));
    UIMenuController::sharedMenuController()->setMenuVisible(false);
    // An error outweighs the result: 2 alone shows "Sent!", but 2 with an error shows "Error". A 3
    // without an error shows "Done", as 0 does.
    const struct {
        int result;
        bool error;
        const char* text;
    } cases[] = {{2, false, "Sent!"}, {1, false, "Saved!"}, {0, false, "Done"},
                 {3, false, "Done"},  {3, true, "Error"},   {2, true, "Error"}};
    for (const auto& c : cases) {
        // Removes the last case's overlay, so that overlay() below finds the one this message
        // brought up.
        hideOverlays();
        id error = c.error ? std::make_shared<NSError>("test", 1, "failed") : nullptr;
        // A plain view controller takes the composer's place. The arguments are passed as they
        // stand, so their order and types must follow the selector.
        msgSend(controller, selector<"mailComposeController:didFinishWithResult:error:">(),
                id(std::make_shared<UIViewController>()), c.result, error);
        auto hud = overlay();
        ASSERT_TRUE(hud) << c.result;
        EXPECT_EQ(hud->text(), c.text) << c.result << (c.error ? " with error" : "");
        EXPECT_TRUE(hud->isDone());
    }
}

namespace {

// The package tool replaced by one that prints each argument it gets, in brackets.
class PackageToolOnBothDevices : public ExtensionOnBothDevices {
  protected:
    void SetUp() override {
        ExtensionOnBothDevices::SetUp();
        // Each argument gets a line of its own, so a path that was split at a blank would show as
        // two bracketed lines instead of one.
        const std::string tool =
            device.writeFile("usr/libexec/quarvel/installpackage",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
        // Without the execute permission the script could not be started as a tool.
        chmod(tool.c_str(), 0755);
        device.writeFile("var/mobile/Media/My Tweak.deb", "package");
        device.writeFile("var/mobile/Media/My Files/a b.deb", "package");
    }

    // The console: in the popover on a pad, presented over the screen on a phone.
    std::shared_ptr<UIViewController> console() {
        // Null as long as no console is up, on either device: the cast of an empty pointer stays
        // empty. The test's wait relies on this when it asks again and again.
        auto popover = storedPopover();
        auto container = std::dynamic_pointer_cast<UINavigationController>(
            pad() ? (popover ? popover->contentViewController() : nullptr)
                  : controller->presentedViewController());
        return container ? container->topViewController() : nullptr;
    }
};

}  // namespace

TEST_P(PackageToolOnBothDevices, TheToolGetsTheItemPathWithEveryBlankEscapedAsItsOneArgument) {
    const std::string media = device.path("var/mobile/Media");
    const struct {
        std::string folder;
        const char* title;
        std::string argument;
    } cases[] = {
        {media, "My Tweak.deb", media + "/My\\ Tweak.deb"},
        {media + "/My Files", "a b.deb", media + "/My\\ Files/a\\ b.deb"},
    };
    for (const auto& c : cases) {
        search(c.folder);
        tap(rowTitled(c.title));
        ASSERT_TRUE(chooseEntry("Install Package")) << c.title;
        // console() is tested first, because the condition also runs before the console has
        // appeared.
        waitFor([&] { return console() && console()->title() == "Done"; });
        ASSERT_TRUE(console()) << c.title;
        auto output = std::dynamic_pointer_cast<UITextView>(console()->view());
        ASSERT_TRUE(output);
        // The whole output is compared, so a second argument or an error line would fail the case
        // too.
        EXPECT_EQ(output->text(), "[" + c.argument + "]\n") << c.title;
        // Closed as a person closes it once the tool has ended.
        if (pad())
            tapOutsidePopover();
        else
            controller->dismissViewControllerAnimatedCompletion(false, nullptr);
        // Lets the closing finish before the next case searches and taps again.
        QApplication::processEvents();
    }
}

// Runs each TEST_P of the suite once per idiom, with idiomName supplying the ending of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Idioms, PackageToolOnBothDevices,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);

namespace {

// 48 x 32 pixels in six 16-pixel squares of four colours: few enough colours for a GIF, squares
// large enough that a JPEG keeps each one's colour.
PixelGrid squares() {
    // Listed row by row: red, green and blue above, white, blue and red below.
    const uint32_t colours[] = {0xff0000, 0x00c000, 0x0000ff, 0xffffff, 0x0000ff, 0xff0000};
    PixelGrid grid{48, 32, {}};
    // The row of squares times three plus the column picks the colour. The pixel x = 40, y = 20
    // gives 1 * 3 + 2 = 5, the last entry, red.
    for (uint32_t y = 0; y < grid.height; ++y)
        for (uint32_t x = 0; x < grid.width; ++x) grid.rgb.push_back(colours[y / 16 * 3 + x / 16]);
    return grid;
}

QImage toQImage(const PixelGrid& grid) {
    QImage image(int(grid.width), int(grid.height), QImage::Format_RGB32);
    // Reads the pixels in the row order in which squares() pushed them. The added 0xff000000 makes
    // each pixel opaque.
    for (uint32_t y = 0; y < grid.height; ++y)
        for (uint32_t x = 0; x < grid.width; ++x)
            image.setPixel(int(x), int(y), 0xff000000 | grid.rgb[y * grid.width + x]);
    return image;
}

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // For JPEG a quality of 100 means the least loss, which keeps the colours within the test's
    // tolerance; PNG loses nothing at any quality.
    image.save(&buffer, format, 100);
    return bytes.toStdString();
}

// A scratch home whose pictures folder holds the album. GLib reads HOME and the XDG settings once
// per process, so one home serves the whole program.
const TempTree& pictureHome() {
    // The lambda runs once, at the first call, and sets the environment before it returns. The
    // tree is deliberately not owned by anything that would delete it, so the reference stays good
    // until the process ends.
    static const TempTree* home = [] {
        auto* tree = new TempTree;
        setenv("HOME", tree->root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", tree->makeDirectory(".config").c_str(), 1);
        return tree;
    }();
    return *home;
}

class SavingToTheLibrary : public ExtensionOnBothDevices {
  protected:
    void SetUp() override {
        // Asked for before the base class's SetUp, so that HOME and the configuration folder are
        // set before anything started there can make GLib read them.
        album = pictureHome().path("Pictures/Quarvel");
        // The home outlives each test, so the pictures of an earlier one are cleared here; a
        // missing album is no error.
        fs::remove_all(album);
        ExtensionOnBothDevices::SetUp();
    }

    std::set<std::string> albumFiles() const {
        std::set<std::string> files;
        // With an error code the iterator does not throw when the album does not exist, as before
        // the first save. It is then at its end at once, and the set stays empty.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(album, error))
            files.insert(entry.path().string());
        return files;
    }

    std::string album;
};

}  // namespace

TEST_P(SavingToTheLibrary, EveryImageTypeTheMenuOffersIsSavedToTheAlbumAndSaysSaved) {
    const PixelGrid grid = squares();
    const QImage image = toQImage(grid);
    // PNG, GIF and TIFF must give back the exact colours. JPEG is lossy, so each of its channels
    // may be off by up to 24.
    const struct {
        const char* title;
        std::string bytes;
        int tolerance;  // per colour channel
    } cases[] = {
        {"squares.png", encoded(image, "png"), 0},
        {"squares.jpg", encoded(image, "jpeg"), 24},
        {"squares.gif", makeGIF(grid), 0},
        {"squares.tiff", makeTIFF(grid), 0},
    };
    const std::string folder = device.path("var/mobile/Media/My Files");
    // All four files are written before the one search, so that each later tap finds its row in
    // the same list.
    for (const auto& c : cases)
        device.writeFile("var/mobile/Media/My Files/" + std::string(c.title), c.bytes);
    search(folder);
    for (const auto& c : cases) {
        hideOverlays();
        // The album is compared before and after each save, so the test need not know what name
        // the saved picture gets.
        const auto before = albumFiles();
        tap(rowTitled(c.title));
        ASSERT_TRUE(chooseEntry("Save to Library")) << c.title;
        waitFor([&] { return overlay() != nullptr; });
        auto hud = overlay();
        ASSERT_TRUE(hud) << c.title << " was not saved";
        EXPECT_EQ(hud->text(), "Saved!");
        const auto after = albumFiles();
        // Exactly one more file: a save that replaced an earlier picture or stored two would fail
        // here.
        ASSERT_EQ(after.size(), before.size() + 1) << c.title;
        std::string saved;
        for (const auto& file : after)
            if (!before.count(file)) saved = file;
        const QImage stored(QString::fromStdString(saved));
        ASSERT_EQ(stored.size(), image.size()) << c.title;
        // Starts at 8 and steps by 16, which hits the middle of each square: x = 8, 24, 40 and y =
        // 8, 24. There the colour is furthest from the edges, where JPEG mixes neighbours.
        for (int y = 8; y < image.height(); y += 16)
            for (int x = 8; x < image.width(); x += 16) {
                const QRgb want = image.pixel(x, y), got = stored.pixel(x, y);
                EXPECT_NEAR(qRed(got), qRed(want), c.tolerance)
                    << c.title << " at " << x << "," << y;
                EXPECT_NEAR(qGreen(got), qGreen(want), c.tolerance) << c.title;
                EXPECT_NEAR(qBlue(got), qBlue(want), c.tolerance) << c.title;
            }
    }
    // A file named as an image that is none: the entry is offered, and saving does nothing.
    hideOverlays();
    const auto before = albumFiles();
    search(device.path("var/mobile/Media"));
    tap(rowTitled("photo.PNG"));
    ASSERT_TRUE(chooseEntry("Save to Library"));
    // The overlay must not come, so this wait is expected to run out; the short limit keeps that
    // cheap.
    waitFor([&] { return overlay() != nullptr; }, 300);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(albumFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Idioms, SavingToTheLibrary,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);

namespace {

// Items chosen with a tap on their row, as a person does, with the real removal tool.
class ActingOnATappedRow : public ExtensionOnBothDevices {
  protected:
    void SetUp() override {
        ExtensionOnBothDevices::SetUp();
        device.makeSymlink("usr/libexec/quarvel/quarvelhelper", QUARVELHELPER_PATH);
    }

    // Chooses "Delete Item" from the menu the tap on `title` opened, confirms, and waits for
    // the deletion's end, which deselects the row the tap selected.
    void tapAndDelete(const std::string& title) {
        // The tap both selects the row and opens the menu, so unlike confirmDelete() nothing has
        // to be selected by hand. A failed ASSERT ends this method but not the test that called
        // it.
        tap(rowTitled(title));
        ASSERT_TRUE(table()->indexPathForSelectedRow()) << "the tap selects the row";
        ASSERT_TRUE(chooseEntry("Delete Item")) << title;
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert) << title;
        ASSERT_EQ(alert->title(), "Confirm");
        ASSERT_EQ(alert->buttonTitleAtIndex(1), "Delete");
        ASSERT_NE(alert->buttonAtIndex(1), nullptr);
        alert->buttonAtIndex(1)->click();
        waitFor([&] { return !table()->indexPathForSelectedRow(); }, 20000);
        ASSERT_FALSE(table()->indexPathForSelectedRow()) << "the deletion has not ended";
    }
};

}  // namespace

TEST_P(ActingOnATappedRow, DeleteRemovesTheItemAndDeselectsTheRowTheTapSelected) {
    const std::string media = device.path("var/mobile/Media");
    tapAndDelete("notes.txt");
    EXPECT_FALSE(fs::exists(media + "/notes.txt"));
    EXPECT_FALSE(UIAlertView::visibleAlert()) << "no message follows a deletion";
    EXPECT_TRUE(fs::exists(media + "/deb")) << "its neighbours stay";
}

TEST_P(ActingOnATappedRow, AfterARelativeSearchEveryActionGetsTheAbsolutePath) {
    const std::string mobile = device.path("var/mobile");
    // Has to last for the whole test, since both searches for "Media" are relative to this folder.
    WorkingDirectory in(mobile);
    search("Media");

    tap(rowTitled("notes.txt"));
    ASSERT_TRUE(chooseEntry("Copy Path"));
    EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), mobile + "/Media/notes.txt");

    // The application and its scheme are set up before the tap that opens the menu with its entry.
    workspace->installed = {"test.ifile"};
    workspace->opens = FakeWorkspace::onlySchemes({"ifile"});
    tap(rowTitled("notes.txt"));
    ASSERT_TRUE(chooseEntry("Open in iFile"));
    // The absolute path begins with a slash of its own, so the URL has three in a row after
    // "ifile:".
    EXPECT_EQ(workspace->opened,
              std::vector<std::string>{"ifile://" + mobile + "/Media/notes.txt"});

    // Opening in another application leaves the query empty, as the first test checks, so the
    // relative search is made again before the deletion.
    search("Media");
    tapAndDelete("notes.txt");
    EXPECT_FALSE(fs::exists(mobile + "/Media/notes.txt"));
    EXPECT_FALSE(UIAlertView::visibleAlert()) << "no message follows a deletion";

    // The back row leads to the folder the search was relative to.
    tap(rowTitled("< Back"));
    EXPECT_EQ(model->queryString(), mobile);
}

TEST_P(ActingOnATappedRow, WhenTheItemIsStillThereAnAlertNamesItAndTheReason) {
    const std::string item = device.path("var/mobile/Media/notes.txt");
    const std::string helper = "usr/libexec/quarvel/quarvelhelper";
    // The device's pkexec is what the delete starts the helper through, when there is one.
    const std::string pkexec = "usr/bin/pkexec";
    // The reason is the first line of standard error when there is one. Otherwise it is how the
    // process ended: its status, its signal, or that it could not start. Statuses 126 and 127 read
    // as "not authorised" when they come from pkexec.
    const struct {
        const char* label;
        std::string standIn;  // the helper or pkexec, played by `script`
        const char* script;   // none: no helper at all
        const char* reason;
    } cases[] = {
        {"a refusal on standard error", helper,
         "echo 'quarvelhelper: cannot remove it: Permission denied' >&2\n"
         "echo 'a second line' >&2\nexit 1",
         "quarvelhelper: cannot remove it: Permission denied"},
        {"a failure without a word", helper, "exit 3", "quarvelhelper ended with status 3"},
        {"a success that removed nothing", helper, "exit 0", "quarvelhelper ended with status 0"},
        {"a crash", helper, "kill -KILL $$", "quarvelhelper was ended by signal 9"},
        {"no tool", helper, nullptr, "quarvelhelper could not be started"},
        {"a dismissed authorisation, in pkexec's words", pkexec,
         "echo 'Error executing command as another user: Request dismissed' >&2\n"
         "echo 'a second line' >&2\nexit 126",
         "Error executing command as another user: Request dismissed"},
        {"a refused authorisation without a word", pkexec, "exit 126",
         "not authorised: pkexec ended with status 126"},
        {"nobody to ask for the authorisation", pkexec, "exit 127",
         "not authorised: pkexec ended with status 127"},
    };
    for (const auto& c : cases) {
        fs::remove(device.path(pkexec));
        fs::remove(device.path(helper));
        // Behind pkexec the real helper, which a refusal never reaches.
        if (c.standIn == pkexec) device.makeSymlink(helper, QUARVELHELPER_PATH);
        // Without a script neither helper nor pkexec is left, which is the "no tool" case.
        if (c.script) {
            device.writeFile(c.standIn, std::string("#!/bin/sh\n") + c.script);
            chmod(device.path(c.standIn).c_str(), 0755);
        }
        tapAndDelete("notes.txt");
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert) << c.label << ": never a silent success";
        EXPECT_EQ(alert->title(), "Not Deleted") << c.label;
        EXPECT_NE(alert->message().find(item), std::string::npos) << alert->message();
        EXPECT_NE(alert->message().find(c.reason), std::string::npos) << alert->message();
        // The message takes one line of what the tool wrote; the rest is left out.
        EXPECT_EQ(alert->message().find("a second line"), std::string::npos) << alert->message();
        // No case removes the file, which is also why the same row can serve the next one.
        EXPECT_TRUE(fs::exists(item)) << c.label;
        EXPECT_FALSE(table()->indexPathForSelectedRow()) << c.label;
        ASSERT_EQ(alert->numberOfButtons(), 1);
        // The alert is closed so that the next case does not find it in place of its own question.
        alert->buttonAtIndex(0)->click();
        QApplication::processEvents();
        EXPECT_FALSE(UIAlertView::visibleAlert()) << c.label;
    }
}

TEST_P(ActingOnATappedRow, AGrantedAuthorisationRunsTheHelperThroughPkexecAndDeletes) {
    // The device's pkexec, playing polkit that grants the rights.
    const std::string item = device.path("var/mobile/Media/notes.txt");
    // printf repeats its format for each argument, so the file shows where one ends and the next
    // begins. exec then puts the helper in the script's place, so its exit status is the one the
    // screen gets.
    const std::string pkexec = device.writeFile(
        "usr/bin/pkexec",
        "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$QUARVEL_ROOT/pkexec-got\"\nexec \"$@\"\n");
    chmod(pkexec.c_str(), 0755);
    tapAndDelete("notes.txt");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_FALSE(UIAlertView::visibleAlert()) << "no message follows a deletion";
    // Complete by now, because the script wrote it before it handed over to the helper, and the
    // deletion has ended.
    std::ifstream got(device.path("pkexec-got"));
    // Four arguments are expected: the helper's path, /bin/rm, -rf and the item, whose path is
    // passed whole.
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(got), {}),
        "[" + device.path("usr/libexec/quarvel/quarvelhelper") + "][/bin/rm][-rf][" + item + "]");
}

TEST_P(ActingOnATappedRow, AFileTheRealToolCannotRemoveIsReportedWithTheToolsReason) {
    // The kernel's process file system lets nobody remove its files, root included.
    const std::string folder = "/proc/sys/fs";
    // Skips where the kernel does not offer this file, as there would be no row to tap.
    if (!fs::is_regular_file(folder + "/file-max")) GTEST_SKIP() << "no " << folder << "/file-max";
    search(folder);
    tapAndDelete("file-max");
    auto alert = UIAlertView::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Not Deleted");
    EXPECT_NE(alert->message().find("quarvelhelper: cannot remove \"/proc/sys/fs/file-max\""),
              std::string::npos)
        << alert->message();
    EXPECT_TRUE(fs::exists(folder + "/file-max"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, ActingOnATappedRow,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);
