// springboard: the system search screen in a window. Loads the substrate's libraries (an
// extension installs its hooks as it loads), the Quarvel search bundle and the built-in
// applications domain, and shows the search field with the results below it.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/search/bundle_loader.h"
#include "platform/services/desktop_workspace.h"
#include "platform/springboard/application_domain.h"
#include "platform/springboard/search_model.h"
#include "platform/springboard/search_view_controller.h"
#include "platform/springboard/substrate_loader.h"
#include "platform/uikit/application_startup.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"

namespace {

const char kUsage[] =
    "usage: springboard [--idiom phone|pad] [--query TEXT] [--screenshot FILE.png [--after-ms N]]\n"
    "\n"
    "Shows the search screen: a search field, and the results of what is typed in it grouped\n"
    "by search domain (the Quarvel datastore's \"Filesystem\" and the installed\n"
    "\"Applications\"). Every library in the device's\n"
    "/Library/MobileSubstrate/DynamicLibraries is loaded first. The device root is\n"
    "$QUARVEL_ROOT (default /).\n"
    "\n"
    "  --idiom KIND       phone (320 x 568 points, the default) or pad (768 x 1024)\n"
    "  --query TEXT       put TEXT in the search field at start and search for it\n"
    "  --screenshot FILE  once the results of the query are shown with their icons, save the\n"
    "                     window as a PNG image to FILE and exit\n"
    "  --after-ms N       with --screenshot: take it after N milliseconds at the latest\n"
    "                     (default 10000), even if results or icons are still missing\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0, or 1 when the screenshot could not be written, 2 for bad usage.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "springboard: %s\nTry 'springboard --help' for more information.\n",
                 message.c_str());
    return 2;
}

std::string bundlePath() { return defaultSearchBundlePath(QUARVEL_BUILT_BUNDLE_DIR); }

struct Options {
    int64_t idiom = UIUserInterfaceIdiomPhone;
    bool hasQuery = false;
    std::string query;
    std::string screenshot;
    int afterMs = 10000;
};

// Whether the screen shows the results of `query`, with the icons of the rows on screen.
bool resultsShown(SBSearchViewController& controller, const std::string& query) {
    const auto& model = controller.model();
    if (model->isSearching() || model->resultsQueryString() != query) return false;
    // Makes the cells of the rows on screen, which asks for their icons.
    controller.tableView()->visibleCells();
    return !controller.iconsPending();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--idiom") {
            const char* kind = value();
            if (!kind) return usageError("--idiom needs phone or pad");
            if (std::string(kind) == "phone")
                options.idiom = UIUserInterfaceIdiomPhone;
            else if (std::string(kind) == "pad")
                options.idiom = UIUserInterfaceIdiomPad;
            else
                return usageError(std::string("unknown idiom ") + kind);
        } else if (arg == "--query") {
            const char* text = value();
            if (!text) return usageError("--query needs a text");
            options.hasQuery = true;
            options.query = text;
        } else if (arg == "--screenshot") {
            const char* file = value();
            if (!file || !*file) return usageError("--screenshot needs a file");
            options.screenshot = file;
        } else if (arg == "--after-ms") {
            const char* number = value();
            char* end = nullptr;
            const long ms = number ? std::strtol(number, &end, 10) : -1;
            if (!number || *end || ms < 0 || ms > 600000)
                return usageError("--after-ms needs a number of milliseconds up to 600000");
            options.afterMs = static_cast<int>(ms);
        } else {
            return usageError("unknown argument " + arg);
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("springboard");
    UIDevice::currentDevice()->setUserInterfaceIdiom(options.idiom);
    UIApplicationSetDesktopServices(services::installDesktopWorkspace);
    UIApplicationInstallDesktopServices();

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
    window->widget()->setWindowTitle(options.idiom == UIUserInterfaceIdiomPad
                                         ? "SpringBoard Search (pad)"
                                         : "SpringBoard Search (phone)");
    auto controller = std::make_shared<SBSearchViewController>(model);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    if (options.hasQuery) controller->setSearchText(options.query);

    int status = 0;
    QTimer poll;
    QElapsedTimer clock;
    if (!options.screenshot.empty()) {
        clock.start();
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool ready = !options.hasQuery || resultsShown(*controller, options.query);
            if (!ready && !clock.hasExpired(options.afterMs)) return;
            poll.stop();
            if (!ready)
                std::fprintf(stderr, "springboard: the results were not all shown after %d ms\n",
                             options.afterMs);
            const QPixmap picture = window->widget()->grab();
            if (!picture.save(QString::fromStdString(options.screenshot), "PNG")) {
                std::fprintf(stderr, "springboard: cannot write %s\n", options.screenshot.c_str());
                status = 1;
            }
            QApplication::quit();
        });
        poll.start();
    }

    const int loopStatus = QApplication::exec();
    poll.stop();
    // The window and the model go before the application object: the model's worker posts to
    // the event loop, and the widgets need the application.
    window.reset();
    controller.reset();
    SBSearchModel::setSharedInstance(nullptr);
    model.reset();
    return status ? status : loopStatus;
}
