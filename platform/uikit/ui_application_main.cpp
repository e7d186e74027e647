/*
 * Starts a program and runs its Qt event loop until it ends. The options and class names are
 * checked first, then the start either hands its URLs to a running instance and returns, or makes
 * the delegate, sends it the launch message and queues its URLs. URLs from the command line and
 * from later starts take the same path to the delegate, which is looked up only when the queued
 * work runs.
 */
#include "platform/uikit/ui_application_main.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/path_utilities.h"
#include "platform/uikit/application_instance.h"
#include "platform/uikit/application_startup.h"
#include "platform/uikit/ui_application.h"
#include "platform/uikit/ui_window.h"
#include "platform/uikit/window_activation.h"

namespace {

// Does nothing when there is no key window.
void bringForward(const std::string& startupId) {
    if (auto window = UIWindow::keyWindow()) UIApplicationBringForward(window->widget(), startupId);
}

// Returns the exit status so that a caller can print and leave in one statement; 2 differs from
// the 1 of a refused instance claim.
int refuse(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return 2;
}

}  // namespace

void UIApplicationDeliverURL(const std::string& url, const std::string& sourceApplication) {
    // The strings are captured by copy because the work may run after the caller's own are gone.
    performOnMainThread([url, sourceApplication] {
        auto application = UIApplication::sharedApplication();
        const SEL open = selector<"application:openURL:sourceApplication:annotation:">();
        id delegate = application->delegate();
        // A URL is dropped when no delegate is set or it does not implement the method.
        if (delegate && respondsToSelector(delegate, open))
            (void)msgSend<bool>(delegate, open, id(application), url, sourceApplication, id());
    });
}

int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName) {
    const ProgramDescription program{
        foundation::lastPathComponent(argc > 0 && argv[0] ? argv[0] : ""),
        "Runs the application: its delegate is launched, then gets the URLs. One instance runs\n"
        "per user: a later start hands its URLs to it (none: brings it forward) and exits. For\n"
        "--screenshot, the application is ready once the launch and the URLs are handled.",
        /*takesQuery=*/false,
        /*takesURLs=*/true,
    };
    const auto options = parseLaunchOptions(argc, argv, program);
    if (!options) return options.error();
    if (!principalClassName.empty() && principalClassName != "UIApplication")
        return refuse(program.name, "unknown application class " + principalClassName);
    // Looked up before the instance is claimed, so a wrong name fails without handing over any
    // URL.
    Class* delegateClass = objc_getClass(delegateClassName);
    if (!delegateClass) return refuse(program.name, "unknown delegate class " + delegateClassName);

    // A later start hands its URLs to the running instance and is done; a screenshot runs
    // alone.
    std::unique_ptr<ApplicationInstance> instance;
    if (options->screenshot.empty()) {
        instance = ApplicationInstance::claim(program.name, options->urls);
        if (instance->role() == ApplicationInstance::Role::HandedOver) return 0;
        if (instance->role() == ApplicationInstance::Role::Refused) return 1;
    }

    const auto qt = startApplication(argc, argv, program, *options);
    if (instance) instance->serve(UIApplicationDeliverURL, bringForward);

    auto application = UIApplication::sharedApplication();
    // This local keeps the delegate alive through the event loop, since the application holds it
    // only weakly.
    const id delegate = msgSend<id>(objc_getClassObject(delegateClass), selector<"new">());
    if (!delegate) return refuse(program.name, "cannot make the delegate " + delegateClassName);
    application->setDelegate(delegate);
    (void)msgSend<bool>(delegate, selector<"application:didFinishLaunchingWithOptions:">(),
                        id(application), id());
    for (const std::string& url : options->urls) UIApplicationDeliverURL(url);

    // Ready once the URLs delivered above have been handled: they were posted first.
    bool handled = false;
    // Capturing by reference works because this frame outlasts the loop below.
    performOnMainThread([&handled] { handled = true; });
    int status = 0;
    screenshotWhenReady(
        program, *options, [&handled] { return handled; }, status);
    const int loopStatus = QApplication::exec();
    instance.reset();
    application->setDelegate(nullptr);
    // A nonzero screenshot status wins: 1 with a loop status of 0 gives 1, while 0 with 3 gives 3.
    return status ? status : loopStatus;
}
