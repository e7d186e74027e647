// springboard: the system search screen in a window. Loads the substrate's libraries (an
// extension installs its hooks as it loads), the Quarvel search bundle and the built-in
// applications domain, and shows the search field with the results below it.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/device_root.h"
#include "platform/search/bundle_loader.h"
#include "platform/services/desktop_workspace.h"
#include "platform/springboard/application_domain.h"
#include "platform/springboard/search_model.h"
#include "platform/springboard/search_view_controller.h"
#include "platform/springboard/substrate_loader.h"
#include "platform/uikit/application_instance.h"
#include "platform/uikit/application_startup.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"
#include "programs/springboard/launcher.h"

namespace {

const ProgramDescription kProgram{
    "springboard",
    "Shows the search screen: a search field, and the results of what is typed in it grouped\n"
    "by search domain (the Quarvel datastore's \"Filesystem\" and the installed\n"
    "\"Applications\"). Every library in the device's\n"
    "/Library/MobileSubstrate/DynamicLibraries is loaded first. The device root is\n"
    "$QUARVEL_ROOT (default /). For --screenshot, the screen is ready once the results of the\n"
    "query are shown with their icons.",
    /*takesQuery=*/true,
    /*takesURLs=*/false,
    /*takesLauncher=*/true,
};

std::string bundlePath() { return defaultSearchBundlePath(QUARVEL_BUILT_BUNDLE_DIR); }

// Whether the screen shows the results of `query`, with the icons of the rows on screen.
bool resultsShown(SBSearchViewController& controller, const std::string& query) {
    const auto& model = controller.model();
    // Comparing the query string keeps the results of an earlier text from passing for those of
    // this one.
    if (model->isSearching() || model->resultsQueryString() != query) return false;
    // Makes the cells of the rows on screen, which asks for their icons.
    controller.tableView()->visibleCells();
    // Asked only after the cells are made: before that, icons not yet requested would not count as
    // pending.
    return !controller.iconsPending();
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseLaunchOptions(argc, argv, kProgram);
    if (!options) return options.error();
    // The launcher's later starts only ask the resident one to show itself: before Qt, so that
    // they are done in the time of a process start and one message.
    std::unique_ptr<ApplicationInstance> instance;
    if (options->launcher && options->screenshot.empty()) {
        instance = ApplicationInstance::claim(kProgram.name, {});
        if (instance->role() == ApplicationInstance::Role::HandedOver) return 0;
        if (instance->role() == ApplicationInstance::Role::Refused) return 1;
    }
    UIApplicationSetDesktopServices(services::installDesktopWorkspace);
    const auto application = startApplication(argc, argv, kProgram, *options);

    // The controller's class must exist before an extension looks it up.
    SBSearchViewController::objcClass();
    // Each library is reported as it loads; a failure leaves the screen without it.
    const SubstrateReport substrate = loadSubstrateLibraries();
    if (substrate.folderFound && substrate.libraries.empty())
        std::fprintf(stderr, "springboard: no substrate libraries in %s\n",
                     substrate.folder.c_str());

    auto model = std::make_shared<SBSearchModel>();
    SBSearchModel::setSharedInstance(model);
    const std::string bundle = bundlePath();
    auto datastore = loadSearchBundle(bundle);
    if (datastore)
        model->addDatastore(*datastore);
    else
        std::fprintf(stderr, "springboard: cannot load the search bundle %s: %s\n", bundle.c_str(),
                     datastore.error().reason.c_str());
    model->addBuiltInDomain(std::make_shared<SBApplicationDomain>(), kApplicationsCategory);

    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window->widget()->setWindowTitle(options->idiom == UIUserInterfaceIdiomPad
                                         ? "SpringBoard Search (pad)"
                                         : "SpringBoard Search (phone)");
    auto controller = std::make_shared<SBSearchViewController>(model);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    if (options->query) controller->setSearchText(*options->query);
    // Alone (no safe folder for the socket), a hidden screen could never be shown again: it
    // stays the plain screen.
    if (instance && instance->role() == ApplicationInstance::Role::Running) {
        // The window manager's close button dismisses as Escape does; hooks see the message.
        const std::weak_ptr<SBSearchViewController> weak = controller;
        QPointer<ScreenLauncher> launcher = new ScreenLauncher(
            window->widget(), controller->searchHeader()->searchField()->widget(), [weak] {
                if (auto screen = weak.lock()) msgSend(screen, selector<"dismiss">());
            });
        controller->setDismissHandler([launcher] {
            if (launcher) launcher->hide();
        });
        instance->serve([](const std::string&, const std::string&) {},
                        [launcher](const std::string& startupId) {
                            if (launcher) launcher->show(startupId);
                        });
        launcher->show({});
    }

    int status = 0;
    screenshotWhenReady(
        kProgram, *options,
        [&] { return !options->query || resultsShown(*controller, *options->query); }, status);

    const int loopStatus = QApplication::exec();
    instance.reset();
    // The window and the model go before the application object: the model's worker posts to
    // the event loop, and the widgets need the application.
    window.reset();
    controller.reset();
    SBSearchModel::setSharedInstance(nullptr);
    model.reset();
    return status ? status : loopStatus;
}
