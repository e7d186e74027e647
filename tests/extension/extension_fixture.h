/*
 * Builds a search screen over a scratch device and gives tests the taps and lookups to drive it.
 * The extension is loaded once per process into the controller class; SetUp() then lays out files,
 * puts a fake workspace in place, fills a model with two datastores and shows the controller in a
 * window. A test finds a row with rowTitled(), taps it and reads the effect from menuTitles(),
 * storedPopover() or the model. A fixture that depends on the idiom sets it before calling
 * SetUp(), and TearDown() restores the workspace and the environment that SetUp() replaced.
 */
#pragma once
// The search screen with the real extension loaded by the substrate, on a scratch device whose
// Media folder holds one item of each kind the menu tells apart.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <set>

#include "platform/foundation/application_workspace.h"
#include "platform/foundation/objects/index_path.h"
#include "platform/foundation/property_list.h"
#include "platform/search/bundle_loader.h"
#include "platform/search/search_host.h"
#include "platform/springboard/search_model.h"
#include "platform/springboard/search_view_controller.h"
#include "platform/springboard/substrate_loader.h"
#include "platform/uikit/ui_progress_hud.h"
#include "platform/uikit/uikit.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/test_application.h"
#include "tools/cloud-service/client/fake_workspace.h"

// A second search domain that answers every query with one row.
class OtherDomain : public TLSearchDatastore {
  public:
    std::vector<int64_t> searchDomains() override {
        return {TLDomain("com.example.other", "Other")};
    }
    // rowTitled() tells the two domains apart by this identifier, so it must differ from the
    // datastore's.
    std::string displayIdentifierForDomain(int64_t) override { return "com.example.other"; }
    void performQueryWithResultsPipe(const SDSearchQuery&, const SDSearchQuery& pipe) override {
        SPSearchResult row;
        // A datastore-like url must not matter.
        row.setTexts("Other row", "", "/var/mobile/Media/notes.txt");
        row.identifier = 1806;
        rows = {row};
        // Committed before the call returns, as a shared copy of the list, so the member can be
        // replaced by the next query.
        TLCommitResults(std::make_shared<const SPSearchResultList>(rows), searchDomains()[0], pipe);
    }
    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t, uint32_t,
                                                                    CGSize) override {
        return std::nullopt;
    }
    SPSearchResultList rows;
};

// Runs the event loop until `done` holds or `ms` milliseconds have passed. The condition is tested
// first, so one that already holds returns at once. A timeout is not reported, so callers have to
// check the outcome themselves.
inline void waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ExtensionScreen : public DeviceRootTest {
  protected:
    // Static because the recorders replace methods of the class for the rest of the process and
    // outlive any single test. SetUp() empties it.
    static inline std::vector<std::string> recorded;

    // Loads the extension once for the whole program, through the substrate, as SpringBoard.
    // With `recordActions`, every action but browsing is recorded instead of carried out.
    static void loadExtensionOnce(bool recordActions);
    // Whether this program records the actions; each test program sets it once.
    static bool recordsActions();

    void SetUp() override {
        // Comes first, because widgets can only be created once a QApplication exists.
        testApplication<QApplication>();
        loadExtensionOnce(recordsActions());
        recorded.clear();
        device.writeFile("var/mobile/Media/notes.txt", "hello");
        device.writeFile("var/mobile/Media/photo.PNG", "not really a picture");
        device.writeFile("var/mobile/Media/setup.DEB", "package");
        device.writeFile("var/mobile/Media/deb", "a file named deb");
        device.makeDirectory("var/mobile/Media/DCIM");
        device.makeDirectory("var/mobile/Media/Tweak.deb");
        // The target is relative, so the link leads to the DCIM folder beside it wherever the
        // scratch device lies.
        device.makeSymlink("var/mobile/Media/Camera Roll", "DCIM");
        device.makeDirectory("var/root");
        // It runs in the device's /var/root until the test writes "finish" there.
        std::string tool = device.writeFile("usr/libexec/quarvel/installpackage",
                                            "#!/bin/sh\necho \"installing $1\"\n"
                                            "while [ ! -e finish ]; do sleep 0.02; done\n"
                                            "echo done\n");
        chmod(tool.c_str(), 0755);
        // Names the applications behind the two "Open in" entries. Tests put the same identifiers
        // into workspace->installed to have the entries offered.
        foundation::PlistDictionary settings;
        settings.emplace("iFileBundleIdentifier",
                         foundation::PlistValue{std::string("test.ifile")});
        settings.emplace("MyFileBundleIdentifier",
                         foundation::PlistValue{std::string("test.myfile")});
        device.makeDirectory("etc/quarvel");
        foundation::writeDictionaryToFile(settings, device.path("etc/quarvel/deployment.plist"));

        workspace = std::make_shared<FakeWorkspace>();
        // The call hands back the workspace that was in place, which TearDown() puts back.
        previousWorkspace = foundation::setDefaultWorkspace(workspace);
        // The settings application the upload action looks for is the test's, if any.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previousRuntime = old;
        // The old value was copied into a string beforehand, since changing the environment can
        // invalidate the pointer from getenv().
        setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);

        model = std::make_shared<SBSearchModel>();
        auto datastore = loadSearchBundle(QUARVEL_BUNDLE_DIR);
        // A failure here ends SetUp() with no window or controller. The test body is then skipped,
        // but TearDown() still runs and has to cope with both being null.
        ASSERT_TRUE(datastore.has_value()) << datastore.error().reason;
        model->addDatastore(*datastore);
        model->addDatastore(std::make_shared<OtherDomain>());
        SBSearchModel::setSharedInstance(model);
        window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        controller = std::make_shared<SBSearchViewController>(model);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // Leaves every test with the rows of the Media folder on screen.
        search(device.path("var/mobile/Media"));
    }

    void TearDown() override {
        // The popover is reached through the controller, so it is dismissed while the controller
        // still exists. The events this causes are handled before the window goes.
        if (auto popover = storedPopover()) popover->dismissPopoverAnimated(false);
        UIMenuController::sharedMenuController()->setMenuVisible(false);
        QApplication::processEvents();
        window.reset();
        controller.reset();
        // The shared instance is cleared before this test lets go of its model.
        SBSearchModel::setSharedInstance(nullptr);
        model.reset();
        foundation::setDefaultWorkspace(previousWorkspace);
        // An unset variable and an empty one are different states, hence the optional: one that
        // was unset is removed again.
        if (previousRuntime)
            setenv("XDG_RUNTIME_DIR", previousRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // The idiom belongs to the device object shared by the whole process, and TearDown() leaves it
    // as it is.
    void setIdiom(int64_t idiom) { UIDevice::currentDevice()->setUserInterfaceIdiom(idiom); }

    void search(const std::string& path) {
        controller->setSearchText(path);
        // Both conditions are needed: an idle model may still hold the results of the previous
        // path, and matching results alone do not show that the search has ended.
        waitFor([&] { return !model->isSearching() && model->resultsQueryString() == path; });
        QApplication::processEvents();
    }

    std::shared_ptr<UITableView> table() { return controller->tableView(); }

    // The index path of the datastore row with `title`, or of a row of the other domain.
    std::shared_ptr<NSIndexPath> rowTitled(const std::string& title, bool other = false) {
        for (int64_t s = 0; s < model->numberOfSections(); ++s) {
            auto section = model->section(s);
            // For a datastore section the comparison is true, so it is skipped when `other` is
            // true and searched when `other` is false. Sections of other domains go the opposite
            // way.
            if ((section->displayIdentifier() == "com.orvandel.quarvel") == other) continue;
            const auto& rows = section->results();
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r].title() == title) return std::make_shared<NSIndexPath>(s, int64_t(r));
        }
        // The miss fails the test without stopping it, and the first row is returned so that
        // callers never receive null.
        ADD_FAILURE() << "no row " << title;
        return std::make_shared<NSIndexPath>(0, 0);
    }

    QPoint centreOf(const std::shared_ptr<NSIndexPath>& path) {
        // Scrolling comes first, because a row outside the visible part could not be hit. A row at
        // (0, 44) that is 320 wide and 44 high gives the point (160, 66).
        table()->scrollToRowAtIndexPath(path);
        CGRect r = table()->rectForRowAtIndexPath(path);
        return QPoint(int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2));
    }
    void tap(const std::shared_ptr<NSIndexPath>& path) {
        QTest::mouseClick(table()->widget(), Qt::LeftButton, {}, centreOf(path));
        QApplication::processEvents();
    }
    void tapAccessory(const std::shared_ptr<NSIndexPath>& path) {
        table()->scrollToRowAtIndexPath(path);
        CGRect r = table()->rectForRowAtIndexPath(path);
        // Aims 20 points inside the right edge, where the detail button sits: x = 300 in a row 320
        // wide. Whether the row has such a button is not checked.
        QTest::mouseClick(
            table()->widget(), Qt::LeftButton, {},
            QPoint(int(r.origin.x + r.size.width - 20), int(r.origin.y + r.size.height / 2)));
        QApplication::processEvents();
    }

    // The progress overlay shown over the results, if any.
    std::shared_ptr<UIProgressHUD> overlay() {
        for (const auto& view : table()->subviews())
            if (auto hud = std::dynamic_pointer_cast<UIProgressHUD>(view)) return hud;
        return nullptr;
    }
    // Ends only because hide() takes an overlay out of the table's subviews; otherwise overlay()
    // would keep finding the same one.
    void hideOverlays() {
        while (auto hud = overlay()) hud->hide();
    }

    std::shared_ptr<UIPopoverController> storedPopover() {
        // TearDown() asks for the popover even when SetUp() ended before the controller was made.
        if (!controller) return nullptr;
        // The getter comes from the extension, so it is called by selector. The cast gives null
        // when nothing is stored.
        return std::dynamic_pointer_cast<UIPopoverController>(
            msgSend<id>(controller, selector<"quarvel_popOverController">()));
    }

    // The list shown in the stored popover.
    std::shared_ptr<UITableView> popoverList() {
        auto popover = storedPopover();
        if (!popover) return nullptr;
        auto navigation =
            std::dynamic_pointer_cast<UINavigationController>(popover->contentViewController());
        // The result is also null when the controller on top is not a table controller, as when
        // the console is showing.
        auto list =
            navigation
                ? std::dynamic_pointer_cast<UITableViewController>(navigation->topViewController())
                : nullptr;
        return list ? list->tableView() : nullptr;
    }

    // The titles the menu offers now: the popover's list on a pad, the edit menu on a phone.
    std::vector<std::string> menuTitles() {
        if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone) {
            auto menu = UIMenuController::sharedMenuController();
            // A hidden menu counts as no titles, so tests can take an empty result to mean that no
            // menu is open.
            return menu->isMenuVisible() ? menu->visibleItemTitles() : std::vector<std::string>{};
        }
        std::vector<std::string> titles;
        auto popover = storedPopover();
        auto list = popoverList();
        // A popover can still be stored after it was closed, so being visible is checked as well.
        if (!popover || !popover->isPopoverVisible() || !list) return titles;
        // Reads the text from the cells, so the result is what the rows show.
        for (int64_t r = 0; r < list->numberOfRowsInSection(0); ++r)
            titles.push_back(list->cellForRowAtIndexPath(std::make_shared<NSIndexPath>(0, r))
                                 ->textLabel()
                                 ->text());
        return titles;
    }

    // Chooses the offered entry titled `title` as a person does: a click on its row in the
    // popover on a pad, on its button in the edit menu on a phone. False when none is offered.
    bool chooseEntry(const std::string& title) {
        const auto titles = menuTitles();
        const auto found = std::find(titles.begin(), titles.end(), title);
        if (found == titles.end()) return false;
        // Titles, buttons and rows share one order, so the position found here serves both idioms.
        const size_t index = size_t(found - titles.begin());
        if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone) {
            UIMenuController::sharedMenuController()->itemButtons().at(index)->click();
        } else {
            // Cannot be null here: on a pad the title was found by reading this very list.
            auto list = popoverList();
            CGRect r = list->rectForRowAtIndexPath(std::make_shared<NSIndexPath>(0, index));
            QTest::mouseClick(
                list->widget(), Qt::LeftButton, {},
                QPoint(int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2)));
        }
        QApplication::processEvents();
        return true;
    }

    // A tap on the window outside the popover's panel.
    void tapOutsidePopover() {
        QWidget* top = window->widget();
        // A point five pixels from the left and bottom edges, such as (5, 475) in a window 480
        // high.
        QPoint corner(5, top->height() - 5);
        // A simulated click goes straight to the widget it is given, so the one actually lying at
        // this point is looked up, including anything laid over the content. The point is then
        // converted to that widget's coordinates; with no child there the window takes the click.
        QWidget* target = top->childAt(corner);
        QTest::mouseClick(target ? target : top, Qt::LeftButton, {},
                          target ? target->mapFrom(top, corner) : corner);
        QApplication::processEvents();
    }

    std::shared_ptr<FakeWorkspace> workspace;
    TempTree runtime;  // this user's runtime folder while the test runs
    std::optional<std::string> previousRuntime;
    std::shared_ptr<foundation::ApplicationWorkspace> previousWorkspace;
    std::shared_ptr<SBSearchModel> model;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<SBSearchViewController> controller;
};

inline void ExtensionScreen::loadExtensionOnce(bool recordActions) {
    // The static initializer runs on the first call only, so that call's argument decides for the
    // whole process and later ones have no effect.
    static bool loaded = [recordActions] {
        // Asks for the controller class before the library is loaded, so that it exists when
        // methods are hooked and when it is looked up by name below.
        SBSearchViewController::objcClass();
        // A loaded library stays loaded when the link it was opened through goes.
        TempTree substrate;
        // The loader searches below QUARVEL_ROOT, so the variable points at this tree during the
        // load and is restored right after it.
        substrate.makeSymlink("Library/MobileSubstrate/DynamicLibraries/QuarvelExtension.dylib",
                              QUARVEL_EXTENSION_PATH);
        const char* old = std::getenv("QUARVEL_ROOT");
        // Copied before the variable changes. Later `old` is only tested for null and its text is
        // not read again.
        std::string previous = old ? old : "";
        setenv("QUARVEL_ROOT", substrate.root().c_str(), 1);
        loadSubstrateLibraries();
        if (old)
            setenv("QUARVEL_ROOT", previous.c_str(), 1);
        else
            unsetenv("QUARVEL_ROOT");
        // The upload test passes false and keeps the extension's own methods.
        if (!recordActions) return true;
        // Must follow the load, because the recorders go on top of the methods the extension
        // brought in. quarvel_browseDirectory: is missing from the list on purpose, so that
        // browsing can be observed in the model.
        Class* cls = objc_getClass("SBSearchViewController");
        for (const char* action :
             {"quarvel_deleteItem:", "quarvel_openIniFile:", "quarvel_openInMyFile:",
              "quarvel_saveToLibrary:", "quarvel_attachToEmail:", "quarvel_uploadToDropbox:",
              "quarvel_copyPath:", "quarvel_installDebianPackage:"}) {
            IMP replaced;
            // The recorder keeps its own copy of the name, since it is called long after this loop
            // has ended.
            std::string name = action;
            MSHookMessageEx(cls, sel_registerName(action),
                            imp_implementationWithFunction(
                                [name](const id&, SEL, const id&) { recorded.push_back(name); }),
                            &replaced);
        }
        return true;
    }();
    (void)loaded;
}

// The same on a phone and on a pad (the test's parameter is the idiom).
class ExtensionOnBothDevices : public ExtensionScreen,
                               public ::testing::WithParamInterface<int64_t> {
  protected:
    void SetUp() override {
        // The idiom has to be in place before the base SetUp() builds the screen.
        setIdiom(GetParam());
        ExtensionScreen::SetUp();
    }
    bool pad() const { return GetParam() == UIUserInterfaceIdiomPad; }
};

inline std::string idiomName(const ::testing::TestParamInfo<int64_t>& info) {
    // Becomes part of the test's name, where letters, digits and underscores are allowed.
    return info.param == UIUserInterfaceIdiomPad ? "Pad" : "Phone";
}
