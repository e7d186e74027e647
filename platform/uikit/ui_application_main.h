#pragma once
// The application main loop of a program with an application delegate, as the device runs
// one: UIApplicationMain makes the application object and the delegate (by class name, through
// the runtime), sends the delegate "application:didFinishLaunchingWithOptions:" once, then runs
// the event loop. URLs reach the delegate's "application:openURL:sourceApplication:annotation:"
// (id application, std::string url, std::string sourceApplication, id annotation) -> bool on
// the UI thread, always after the launch message. Before the launch it installs the desktop
// services the program named (application_startup.h).
//
// The options and their defaults are the start-up's (application_startup.h): --idiom,
// --screenshot, --after-ms, --help, and URLs to deliver after the launch. One instance runs per
// user and program (application_instance.h); --screenshot runs alone.

#include <string>

#include "platform/uikit/application_instance.h"

// Runs the application; the exit status. The delegate class must answer the class method
// "new" (-> id). `principalClassName` is empty or "UIApplication" (the shared application); any
// other name, an unknown delegate class or bad arguments end the program with a message and
// status 2 before anything is shown; a later start whose URLs the running instance did not
// take ends with status 1.
int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName);

// Sends `url` to the delegate of the shared application from the event loop, as the platform
// delivers a URL opened by `sourceApplication`.
void UIApplicationDeliverURL(const std::string& url, const std::string& sourceApplication = "");
