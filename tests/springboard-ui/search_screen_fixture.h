#pragma once
// Shared setup of the search screen's UI tests: the process's QApplication (offscreen under
// ctest), scratch applications in the XDG folders started through the desktop's workspace, the
// staged demo device as the device root, a search model with the real Quarvel bundle and the
// applications domain, and the screen in a shown window, typed into and clicked as a person
// does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/application_workspace.h"
#include "platform/search/bundle_loader.h"
#include "platform/services/desktop_workspace.h"
#include "platform/springboard/application_domain.h"
#include "platform/springboard/search_model.h"
#include "platform/springboard/search_view_controller.h"
#include "platform/uikit/uikit.h"
#include "tests/support/png.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_application.h"
#include "tests/support/widget_clicks.h"

// The installed applications every test sees. GLib reads the XDG folders once per process, so
// they are made once, before the first search, and removed when the program ends.
struct ScratchApplications {
    TempTree tree;
    // Made when the calculator is launched.
    std::string calculatorLaunched = tree.path("calculator-launched");
    // A folder whose path is also part of an application's name: one string for both domains.
    std::string shelf = tree.makeDirectory("shelf");

    ScratchApplications() {
        setenv("XDG_DATA_HOME", tree.path("home").c_str(), 1);
        setenv("XDG_DATA_DIRS", tree.path("system").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", tree.path("config-system").c_str(), 1);

        tree.writeFile("shelf/inventory.txt", "three boxes\n");
        tree.makeDirectory("shelf/boxes");
        const std::string icon =
            tree.writeFile("images/calculator.png", makePNG(48, 48, 0xd9480fff));
        entry("org.example.Calculator", "Name=Calculator\nComment=Add up numbers\nExec=touch " +
                                            calculatorLaunched + "\nIcon=" + icon + "\n");
        entry("org.example.ShelfBrowser", "Name=" + shelf + " Browser\nExec=true\n");
    }

    void entry(const std::string& id, const std::string& keys) {
        tree.writeFile("system/applications/" + id + ".desktop",
                       "[Desktop Entry]\nType=Application\n" + keys);
    }
};

class SearchScreenTest : public testing::Test {
  public:
    static const ScratchApplications& applications() {
        static const ScratchApplications made;
        return made;
    }

    // The demo device's Media folder, as a person types it.
    static std::string demoMedia() { return std::string(QUARVEL_DEVICE_DIR) + "/var/mobile/Media"; }

  protected:
    SearchScreenTest() {
        testApplication<QApplication>();
        applications();
        if (const char* old = std::getenv("QUARVEL_ROOT")) previousRoot_ = old;
        // The demo device gives the datastore its preferences and icon images.
        setenv("QUARVEL_ROOT", QUARVEL_DEVICE_DIR, 1);
    }

    ~SearchScreenTest() override {
        if (previousRoot_)
            setenv("QUARVEL_ROOT", previousRoot_->c_str(), 1);
        else
            unsetenv("QUARVEL_ROOT");
    }

    void SetUp() override {
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
        objc_clearLastError();
        previousWorkspace_ =
            foundation::setDefaultWorkspace(std::make_shared<services::DesktopWorkspace>());
        model = std::make_shared<SBSearchModel>();
        SBSearchModel::setSharedInstance(model);
        auto datastore = loadSearchBundle(QUARVEL_BUNDLE_DIR);
        ASSERT_TRUE(datastore.has_value()) << datastore.error().reason;
        model->addDatastore(*datastore);
        model->addBuiltInDomain(std::make_shared<SBApplicationDomain>(), kApplicationsCategory);
    }

    void TearDown() override {
        if (window) window->widget()->hide();
        window.reset();
        controller.reset();
        // The worker stops before the next test makes its own model.
        SBSearchModel::setSharedInstance(nullptr);
        model.reset();
        settle();
        foundation::setDefaultWorkspace(std::move(previousWorkspace_));
    }

    // The search screen in a shown key window of the device's screen size.
    void showScreen(int64_t idiom = UIUserInterfaceIdiomPhone) {
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        window = std::make_shared<UIWindow>();
        controller = std::make_shared<SBSearchViewController>(model);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
        // Keys go to the active window.
        window->widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
        ASSERT_NE(controller->tableView(), nullptr);
        ASSERT_NE(controller->searchHeader(), nullptr);
    }

    // Runs the event loop until nothing is pending, deferred deletions included.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QLineEdit* field() const {
        return qobject_cast<QLineEdit*>(controller->searchHeader()->searchField()->widget());
    }

    // A key pressed as a person presses it: sent to the widget that has the keyboard focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the focus";
        QTest::keyClick(focused, key, modifiers);
    }

    // Types `text` into the search field key by key.
    void type(const std::string& text) {
        ASSERT_NE(field(), nullptr);
        QTest::keyClicks(field(), QString::fromStdString(text));
    }

    // Runs the event loop until the model shows the rows of `text`.
    bool waitForResults(const std::string& text) {
        return QTest::qWaitFor(
            [&] { return !model->isSearching() && model->resultsQueryString() == text; }, 20000);
    }

    // Runs the event loop until the rows on screen have their icons (or know they have none).
    bool waitForIcons() {
        return QTest::qWaitFor(
            [&] {
                controller->tableView()->visibleCells();
                return !controller->iconsPending();
            },
            20000);
    }

    // ---- The data source, asked as the table asks it: by selector.

    id table() const { return controller->tableView(); }

    int64_t numberOfSections() const {
        return msgSend<int64_t>(controller, selector<"numberOfSectionsInTableView:">(), table());
    }
    int64_t numberOfRows(int64_t section) const {
        return msgSend<int64_t>(controller, selector<"tableView:numberOfRowsInSection:">(), table(),
                                section);
    }
    std::string headerTitle(int64_t section) const {
        return msgSend<std::string>(controller, selector<"tableView:titleForHeaderInSection:">(),
                                    table(), section);
    }
    std::shared_ptr<UITableViewCell> cellFromDataSource(int64_t section, int64_t row) const {
        return msgSend<std::shared_ptr<UITableViewCell>>(
            controller, selector<"tableView:cellForRowAtIndexPath:">(), table(),
            id(std::make_shared<NSIndexPath>(section, row)));
    }
    std::vector<std::string> headerTitles() const {
        std::vector<std::string> titles;
        for (int64_t s = 0; s < numberOfSections(); ++s) titles.push_back(headerTitle(s));
        return titles;
    }
    // The titles of a section's rows, from cells the data source makes.
    std::vector<std::string> rowTitles(int64_t section) const {
        std::vector<std::string> titles;
        for (int64_t row = 0; row < numberOfRows(section); ++row)
            if (auto cell = cellFromDataSource(section, row))
                titles.push_back(cell->textLabel()->text());
        return titles;
    }

    // ---- Clicks as a person makes them

    // The row scrolled onto the screen, and the point of it to click in the table's widget:
    // on its text, or on the detail button at its right end.
    QPoint rowPoint(int64_t section, int64_t row, bool detailButton = false) {
        auto tableView = controller->tableView();
        auto path = std::make_shared<NSIndexPath>(section, row);
        tableView->scrollToRowAtIndexPath(path);
        const CGRect rect = tableView->rectForRowAtIndexPath(path);
        EXPECT_GT(rect.size.height, 0) << "no row " << section << "." << row;
        const int y = int(rect.origin.y + rect.size.height / 2);
        if (detailButton) return QPoint(int(rect.origin.x + rect.size.width) - 22, y);
        return QPoint(int(rect.origin.x + rect.size.width / 3), y);
    }

    void clickRow(int64_t section, int64_t row, bool detailButton = false) {
        const QPoint point = rowPoint(section, row, detailButton);
        settle();
        clickThroughWindow(controller->tableView()->widget(), point);
    }

    std::shared_ptr<SBSearchModel> model;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<SBSearchViewController> controller;

  private:
    std::optional<std::string> previousRoot_;
    std::shared_ptr<foundation::ApplicationWorkspace> previousWorkspace_;
};
