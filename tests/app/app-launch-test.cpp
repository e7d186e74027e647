// QuarvelApp's settings page as the launch builds it from the bundle's page description: the
// title, the switches with the stored values (and what a click on one does to the next
// listing), the Dropbox button in the form the link state asks for and what a click on it
// sends, and what a missing or malformed app key or secret makes of that click.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/foundation/objects/bundle.h"
#include "platform/search/bundle_loader.h"
#include "platform/search/query_runner.h"
#include "tests/app/app_fixture.h"

using foundation::PlistValue;

namespace {

// The titles a listing of `path` through the real search bundle shows.
std::vector<std::string> listedTitles(const std::string& path) {
    // Goes through the loader and a full query, so the result reflects the preferences as they are
    // stored at the time of the call. A bundle or a query that fails is reported and gives an
    // empty list, and a check that a title is absent would pass on that list, but the reported
    // failure still fails the test.
    auto datastore = loadSearchBundle(QUARVEL_BUNDLE_DIR);
    EXPECT_TRUE(datastore.has_value());
    if (!datastore) return {};
    auto commits = launchQuery(**datastore, path);
    EXPECT_TRUE(commits.has_value());
    std::vector<std::string> titles;
    if (commits)
        for (const auto& section : commits->sections)
            for (const auto& result : section.results()) titles.emplace_back(result.title());
    return titles;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A well-formed app key in the deployment settings and the secret in a file of mode `mode`.
void writeKeyAndSecret(TempTree& device, mode_t mode) {
    // Key and secret are 15 lower-case letters and digits each. The secret ends in a newline, as
    // an editor leaves it, and the launch is expected to drop it. The mode is set after writing,
    // so the umask has no say in it.
    device.writeFile("etc/quarvel/deployment.plist",
                     foundation::xmlPropertyListFromDictionary(
                         {{"DropboxAppKey", PlistValue{std::string("abcdefgh1234567")}}}));
    device.writeFile("etc/quarvel/dropbox-app-secret", "secret012345678\n");
    ::chmod(device.path("etc/quarvel/dropbox-app-secret").c_str(), mode);
}

// The parameter is whether an account is linked when the application launches. It has to reach
// linkedAtLaunch before launch() is called.
class LaunchTest : public AppTest, public testing::WithParamInterface<bool> {};

TEST_P(LaunchTest, ThePageShowsItsTitleTheStoredSwitchesAndTheButtonForTheLinkState) {
    linkedAtLaunch = GetParam();
    // The two stored values differ, so a page that mixed up the switches would show it, and one of
    // them is not the default NO.
    writePreferences(
        {{"kHiddenFiles", PlistValue{false}}, {"kGetApplicationNames", PlistValue{true}}});
    launch();

    auto navigation = std::dynamic_pointer_cast<UINavigationController>(
        application->window()->rootViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->topViewController(), id(application->listController()));
    EXPECT_EQ(navigation->navigationBarTitle(), "Quarvel Preferences");
    EXPECT_EQ(page().table()->frame().size.width, 320);

    ASSERT_EQ(page().table()->numberOfSections(), 2);
    ASSERT_EQ(page().table()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(cellAt(page(), 0, 0)->isSwitchOn());
    EXPECT_TRUE(cellAt(page(), 0, 1)->isSwitchOn());
    for (int64_t r : {0, 1}) {
        // Row r belongs to specifier r + 1, since the specifier at index 0 takes up no row: row 0
        // is specifier 1 and row 1 is specifier 2.
        auto specifier = page().specifiers()[size_t(r) + 1];
        EXPECT_EQ(specifier->stringProperty("defaults"), "com.orvandel.quarvel");
        EXPECT_EQ(specifier->target(), id(application));
    }
    EXPECT_EQ(page().specifiers()[1]->stringProperty("key"), "kHiddenFiles");
    EXPECT_EQ(page().specifiers()[2]->stringProperty("key"), "kGetApplicationNames");

    const char* label = linkedAtLaunch ? "Unlink Dropbox" : "Link to Dropbox";
    EXPECT_EQ(button()->name(), label);
    EXPECT_EQ(cellAt(page(), kButtonSection, 0)->textLabel()->text(), label);
    // The label and the action must change together, or a button that reads "Unlink Dropbox" would
    // start a link.
    EXPECT_EQ(button()->action,
              linkedAtLaunch ? selector<"unlinkDropbox:">() : selector<"linkToDropbox:">());
}

TEST_P(LaunchTest, ClickingTheButtonSendsTheActionOfItsForm) {
    linkedAtLaunch = GetParam();
    writeKeyAndSecret(device, 0600);
    launch();
    EXPECT_EQ(session->appKey(), "abcdefgh1234567");
    // Equal to the file's text without its closing newline.
    EXPECT_EQ(session->secret(), "secret012345678");
    EXPECT_EQ(session->root(), "sandbox");

    clickRow(page(), kButtonSection, 0);

    if (linkedAtLaunch) {
        // unlinkDropbox: unlinks, and the button goes back to its Link form.
        EXPECT_EQ(session->unlinkCalls, 1);
        EXPECT_TRUE(session->linkControllers.empty());
        EXPECT_EQ(cellAt(page(), kButtonSection, 0)->textLabel()->text(), "Link to Dropbox");
        EXPECT_EQ(button()->action, selector<"linkToDropbox:">());
    } else {
        // linkToDropbox: the link starts over the page; the button waits for the call-back.
        ASSERT_EQ(session->linkControllers.size(), 1u);
        EXPECT_EQ(session->linkControllers[0], id(application->listController()));
        EXPECT_EQ(session->unlinkCalls, 0);
        // Starting a link is not yet being linked, so the button keeps its Link form until the
        // call-back arrives.
        EXPECT_EQ(cellAt(page(), kButtonSection, 0)->textLabel()->text(), "Link to Dropbox");
        // A connect call-back links, and the button takes its Unlink form.
        EXPECT_TRUE(msgSend<bool>(
            application, selector<"application:openURL:sourceApplication:annotation:">(),
            id(UIApplication::sharedApplication()),
            std::string("db-abcdefgh1234567://1/connect?state=x"), std::string(), id()));
        // The call-back's scheme is "db-" followed by the app key. It is sent straight to the
        // delegate method, whose true result says that the URL was taken.
        EXPECT_EQ(cellAt(page(), kButtonSection, 0)->textLabel()->text(), "Unlink Dropbox");
    }
    EXPECT_EQ(UIAlertView::visibleAlert(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LinkStates, LaunchTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Linked" : "NotLinked"; });

// The page and the search bundle share nothing but the preferences file here. A click must
// therefore be stored at once, and the listing must read the file anew each time.
TEST_F(AppTest, ClickingASwitchReachesTheNextListingWithoutARestart) {
    device.writeFile("var/mobile/Media/.secret.txt", "hidden");
    device.writeFile("var/mobile/Media/plain.txt", "shown");
    const std::string container = "var/mobile/Applications/0F3A6B2C-5D1E-4C7A-9B8E-2A4F6D8C1E30";
    device.writeFile(container + "/Notes.app/Info.plist",
                     foundation::xmlPropertyListFromDictionary(
                         {{"CFBundleDisplayName", PlistValue{std::string("Quill Notes")}}}));
    launch();
    const std::string media = device.path("var/mobile/Media");
    const std::string applications = device.path("var/mobile/Applications");
    // No preferences file was written, so both settings start as NO: the dot file is left out and
    // the container does not go by its display name.
    EXPECT_FALSE(contains(listedTitles(media), ".secret.txt"));
    EXPECT_FALSE(contains(listedTitles(applications), "Quill Notes"));

    clickSwitch(page(), 0, 0);
    EXPECT_TRUE(contains(listedTitles(media), ".secret.txt"));
    clickSwitch(page(), 0, 1);
    EXPECT_TRUE(contains(listedTitles(applications), "Quill Notes"));
    // Switching back shows that NO is stored as well, and that the effect of the first click does
    // not stick.
    clickSwitch(page(), 0, 0);
    EXPECT_FALSE(contains(listedTitles(media), ".secret.txt"));
}

// Sends the message itself, without a session behind it. Its first argument is true for the device
// that is not linked, and so asks for the Link form.
TEST_F(AppTest, SetStateChangesTheLabelAndTheActionAndRedrawsTheButton) {
    launch();
    const struct {
        bool notLinked;
        const char* label;
        SEL action;
    } forms[] = {{false, "Unlink Dropbox", selector<"unlinkDropbox:">()},
                 {true, "Link to Dropbox", selector<"linkToDropbox:">()}};
    // The page comes up in its Link form, so the Unlink form is tried first; that way both rounds
    // have something to change.
    for (const auto& form : forms) {
        msgSend(application, selector<"setState:forSpecifier:">(), form.notLinked, id(button()));
        EXPECT_EQ(button()->name(), form.label);
        EXPECT_EQ(button()->action, form.action);
        EXPECT_EQ(cellAt(page(), kButtonSection, 0)->textLabel()->text(), form.label);
    }
    // Without a button nothing changes.
    msgSend(application, selector<"setState:forSpecifier:">(), false, id());
    // The message asked for the Unlink form but named no specifier, so the button keeps the form
    // the loop left it in.
    EXPECT_EQ(button()->name(), "Link to Dropbox");
}

// One way in which the credentials can be wrong, with the words the alert must use for it. The
// last field has a default, so the rows that use a plain file of the test's own user can leave it
// out.
struct CredentialProblem {
    const char* name;
    const char* key;     // null: no key in the deployment settings
    const char* secret;  // null: no secret file
    mode_t mode;
    const char* message;  // a part of what the alert says
    // How the secret is kept: its own file, one another user owns, or a link to a good file.
    enum { OwnFile, OtherOwner, Link } kept = OwnFile;
};

// googletest looks for this function in the namespace of the type and prints a failing case by its
// name instead of as raw bytes.
void PrintTo(const CredentialProblem& problem, std::ostream* out) { *out << problem.name; }

class CredentialTest : public AppTest, public testing::WithParamInterface<CredentialProblem> {};

TEST_P(CredentialTest, AMissingOrMalformedKeyOrSecretIsSaidWhenTheButtonIsClicked) {
    const CredentialProblem& problem = GetParam();
    if (problem.key)
        device.writeFile("etc/quarvel/deployment.plist",
                         foundation::xmlPropertyListFromDictionary(
                             {{"DropboxAppKey", PlistValue{std::string(problem.key)}}}));
    if (problem.secret) {
        // For the Link case the good secret goes under another name, and the expected path becomes
        // a symbolic link to it. Owner, mode and text are then in order, and the link alone is the
        // problem.
        const std::string file = device.writeFile(problem.kept == CredentialProblem::Link
                                                      ? "etc/quarvel/kept-secret"
                                                      : "etc/quarvel/dropbox-app-secret",
                                                  problem.secret);
        ASSERT_EQ(::chmod(file.c_str(), problem.mode), 0);
        if (problem.kept == CredentialProblem::OtherOwner) {
            // Gives the file to another user and group. Linux lets only a privileged process do
            // so, and without that right the case fails here rather than passing on a file that
            // still belongs to the test's user.
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        if (problem.kept == CredentialProblem::Link)
            device.makeSymlink("etc/quarvel/dropbox-app-secret", file);
    }
    launch();
    // The page works as ever.
    clickSwitch(page(), 0, 0);
    // Bad credentials concern the button alone: the switches still work and are stored, and no
    // alert is needed until a link is asked for.
    EXPECT_EQ(storedSwitch("kHiddenFiles"), true);

    clickRow(page(), kButtonSection, 0);

    EXPECT_TRUE(session->linkControllers.empty());
    auto alert = UIAlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Dropbox Not Set Up");
    EXPECT_NE(alert->message().find(problem.message), std::string::npos) << alert->message();
    // The secret is never shown.
    if (problem.secret) {
        // Checked only when there is a secret, since a null pointer cannot be searched for.
        EXPECT_EQ(alert->message().find(problem.secret), std::string::npos);
    }
}

// Each row has a single thing wrong. The upper-case key and the malformed secret do have 15
// characters, so it is their characters that must be refused and not their length. Among the
// modes, 0644 lets other users read the file and 0660 lets its group write it.
INSTANTIATE_TEST_SUITE_P(
    Problems, CredentialTest,
    testing::Values(
        CredentialProblem{"NoKey", nullptr, "secret012345678", 0600, "app key is missing"},
        CredentialProblem{"ShortKey", "abc", "secret012345678", 0600, "not 15 lower-case"},
        CredentialProblem{"UpperCaseKey", "ABCDEFGH1234567", "secret012345678", 0600,
                          "not 15 lower-case"},
        CredentialProblem{"NoSecret", "abcdefgh1234567", nullptr, 0600, "secret is missing"},
        CredentialProblem{"SecretReadableByOthers", "abcdefgh1234567", "secret012345678", 0644,
                          "other users"},
        CredentialProblem{"SecretWritableByItsGroup", "abcdefgh1234567", "secret012345678", 0660,
                          "other users"},
        CredentialProblem{"MalformedSecret", "abcdefgh1234567", "secret-0123-45!", 0600,
                          "secret in /etc/quarvel/dropbox-app-secret is not 15"},
        CredentialProblem{"SecretOwnedByAnotherUser", "abcdefgh1234567", "secret012345678", 0600,
                          "other users", CredentialProblem::OtherOwner},
        CredentialProblem{"SecretThroughASymbolicLink", "abcdefgh1234567", "secret012345678", 0600,
                          "is not a regular file", CredentialProblem::Link}),
    [](const auto& info) { return std::string(info.param.name); });

// Puts the file `replacement` in the place of `path` while the first opening of `path` waits
// (a fanotify permission event): whoever opened it holds the old file, and whoever reads the
// path again gets the new one.
class SwapOnFirstOpen {
  public:
    // Any step that fails leaves the object without a thread, which ready() reports; permission
    // events need rights that a test run may lack. Both paths must lie on one file system, because
    // rename does not work across two. The thread starts last, when everything it uses is set up.
    SwapOnFirstOpen(const std::string& path, std::string replacement)
        : path_(path), replacement_(std::move(replacement)) {
        // The content class is what allows permission events, in which the kernel holds the opener
        // back until it gets an answer.
        fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fanotify_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0 ||
            ::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0)
            return;
        watching_ = std::thread([this] { watch(); });
    }
    // The byte in the pipe wakes the watcher from its endless poll. The descriptors are closed
    // after the join, since the thread uses them until it ends.
    ~SwapOnFirstOpen() {
        if (watching_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            watching_.join();
        }
        // A constructor that gave up half-way leaves the descriptors it did not get at -1, and
        // these are passed over.
        for (const int fd : {fanotify_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    bool ready() const { return watching_.joinable(); }
    bool swapped() const { return swapped_; }

  private:
    // Runs in a thread of its own because the opener is blocked inside open() until the answer is
    // written. It ends when the stop pipe becomes readable or poll fails.
    void watch() {
        pollfd waits[] = {{fanotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(waits, 2, -1) > 0 && !(waits[1].revents & POLLIN)) {
            fanotify_event_metadata events[8];
            ssize_t got = ::read(fanotify_, events, sizeof events);
            // One read can bring several events. FAN_EVENT_NEXT takes the length of the event it
            // passes off `got`, and FAN_EVENT_OK ends the loop when no whole event is left; a
            // failed read gives a negative `got` and skips the loop.
            for (auto* event = events; got > 0 && FAN_EVENT_OK(event, got);
                 event = FAN_EVENT_NEXT(event, got)) {
                // The rename comes before the answer, so the opener is let go only after the path
                // already names the other file. If the rename fails, the flag stays false and the
                // next opening tries again.
                if (!swapped_ && (event->mask & FAN_OPEN_PERM))
                    swapped_ = ::rename(replacement_.c_str(), path_.c_str()) == 0;
                // An event that got no answer would leave its opener waiting, so all of them are
                // allowed, also those after the swap. Each event also brings a descriptor of its
                // own, which has to be closed.
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)!::write(fanotify_, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }

    std::string path_, replacement_;
    int fanotify_ = -1;
    int stop_[2] = {-1, -1};
    // Written by the watching thread and read by the test's thread, hence atomic.
    std::atomic<bool> swapped_{false};
    std::thread watching_;
};

// A launch that checked the path and then opened it again to read would check one file and take
// the secret of another. The swap happens between the two, so such a launch would end up with the
// replacement's text.
TEST_F(AppTest, TheSecretIsReadFromTheVeryFileWhoseOwnerAndModeWereChecked) {
    device.writeFile("etc/quarvel/deployment.plist",
                     foundation::xmlPropertyListFromDictionary(
                         {{"DropboxAppKey", PlistValue{std::string("abcdefgh1234567")}}}));
    const std::string path = device.writeFile("etc/quarvel/dropbox-app-secret", "secret012345678");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The replacement is well-formed too, with 15 characters, so its form would not stop it from
    // being taken. Its mode 0666 is one that the check refuses.
    const std::string open = device.writeFile("etc/quarvel/open-secret", "0pensecret12345");
    ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
    // Made after both files are written and their modes set, since writing the secret opens it as
    // well and would use up the one swap.
    SwapOnFirstOpen swap(path, open);
    if (!swap.ready()) GTEST_SKIP() << "no fanotify permission events here";
    launch();
    // Without this check the test would also pass if the files had not been exchanged at all.
    EXPECT_TRUE(swap.swapped());
    EXPECT_EQ(session->secret(), "secret012345678");
}

TEST_F(AppTest, ASecretThatOnlyItsGroupMayAlsoReadIsUsed) {
    // How a deployment shares it with the users who may link: mode 0640, their group.
    writeKeyAndSecret(device, 0640);
    launch();
    // Reading by the group is accepted, while mode 0660, which adds writing, is refused in the
    // cases above.
    EXPECT_EQ(session->secret(), "secret012345678");
}

TEST_F(AppTest, AnUploadRequestWithoutALinkedAccountSaysTheDeviceIsNotLinked) {
    launch();
    // The file does not exist in this test. The alert about the link shows that the link state is
    // looked at before the file is.
    UIApplicationDeliverURL("quarvel:///var/mobile/Media/a%20b.txt", "springboard");
    settle();
    auto alert = UIAlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Device Not Linked");
    EXPECT_EQ(alert->message(), "Please Link your Device to Dropbox before you upload Files.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Okay");
    // No client for the service was made, so the request ended with the alert.
    EXPECT_EQ(application->restClient(), nullptr);
}

// Broken page descriptions, each in a bundle folder of its own, and what page each gives.
struct BrokenPage {
    const char* folder;
    // How many specifiers can still be made from the description; 0 stands for an empty page.
    size_t specifiers;
};

void PrintTo(const BrokenPage& page, std::ostream* out) { *out << page.folder; }

class BrokenPageTest : public AppTest, public testing::WithParamInterface<BrokenPage> {};

// The application starts with its good page, and the broken description is then loaded into that
// running page. Its controller and window are therefore real when the damaged specifiers arrive.
TEST_P(BrokenPageTest, ABrokenPageDescriptionGivesAPageWithoutACrash) {
    launch();
    auto bundle =
        std::make_shared<NSBundle>(std::string(QUARVEL_SOURCE_DIR) +
                                   "/tests/broken-inputs/page-descriptions/" + GetParam().folder);
    auto specifiers =
        application->listController()->loadSpecifiersFromBundleTarget(bundle, application);
    EXPECT_EQ(specifiers.size(), GetParam().specifiers);
    page().setSpecifiers(specifiers);
    // Asking for the visible cells makes the table build them, which is where a specifier with
    // missing or mistyped values would do harm. The result itself is not needed.
    page().table()->visibleCells();
    // The application's own calls find no button and change nothing.
    msgSend(application, selector<"unlinkDropbox:">(), id());
    msgSend(application, selector<"setState:forSpecifier:">(), false,
            id(page().specifierForID(kDropboxButtonID)));
    // The two messages above must leave the page as it was, with neither a button added nor a
    // specifier replaced.
    EXPECT_EQ(page().specifiers(), specifiers);
    EXPECT_NE(object_getIvar(application->listController(), "_bundleControllers"), nullptr);
    EXPECT_EQ(page().specifierID(), "QuarvelPrefs");
}

// A description that is absent, empty or of the wrong shape gives no specifiers. The other two
// keep the entries that can be used: one from "wrong-types" and two from "cells-without-keys".
INSTANTIATE_TEST_SUITE_P(Descriptions, BrokenPageTest,
                         testing::Values(BrokenPage{"missing", 0}, BrokenPage{"empty", 0},
                                         BrokenPage{"top-level-array", 0},
                                         BrokenPage{"items-not-an-array", 0},
                                         BrokenPage{"wrong-types", 1},
                                         BrokenPage{"cells-without-keys", 2}),
                         [](const auto& info) {
                             std::string name = info.param.folder;
                             // googletest allows only letters, digits and underscores in a test
                             // name, so "top-level-array" becomes "top_level_array".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(AppTest, ABrokenPreferencesFileGivesThePageWithItsDefaults) {
    for (const auto& entry :
         std::filesystem::directory_iterator(QUARVEL_SOURCE_DIR "/tests/broken-inputs/plists")) {
        // Adds the name of the damaged file to any failure in this round, which would otherwise
        // not tell which one it was.
        SCOPED_TRACE(entry.path().filename().string());
        std::filesystem::create_directories(device.path("var/mobile/Library/Preferences"));
        // Overwrites, because the round before has left its own file there. The copy is made
        // before launch(), so the page is built from the damaged file.
        std::filesystem::copy_file(entry.path(), preferencesFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        launch();
        EXPECT_FALSE(cellAt(page(), 0, 0)->isSwitchOn());
        EXPECT_FALSE(cellAt(page(), 0, 1)->isSwitchOn());
        EXPECT_EQ(button()->name(), "Link to Dropbox");
        // The next round launches once more, so this round's window is taken off the screen first.
        application->window()->widget()->hide();
    }
}

}  // namespace
