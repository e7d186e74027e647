#pragma once
// The application main loop of a program with an application delegate, as the device runs
// one: UIApplicationMain makes the application object and the delegate (by class name, through
// the runtime), sends the delegate "application:didFinishLaunchingWithOptions:" once, then runs
// the event loop. URLs reach the delegate's "application:openURL:sourceApplication:annotation:"
// (id application, std::string url, std::string sourceApplication, id annotation) -> bool on
// the UI thread, always after the launch message. Before the launch it installs the desktop
// services the program named (application_startup.h).
//
// One running instance per user and program receives every URL. The first start listens on a
// local socket, "<program>.socket" in $XDG_RUNTIME_DIR/quarvel (else in /tmp/quarvel-<uid>,
// which must be a folder of this user that nobody else may enter). A later start sends its URLs
// there (none: it asks the running one to come forward) and exits. Either side talks only to a
// peer of its own user id, checked on the connection itself.
//
// A URL arrives with a sourceApplication only when its sender proved who it is with this
// user's sender token: a random secret in "sender.token" in that same folder, which only this
// user can read. It never travels on a command line (which other users can see); a program
// hands it over the socket with UIApplicationHandOverURL. URLs given as arguments (as the
// desktop's URL handlers give them, for any program or web page) arrive with an empty one.
//
// The arguments: URLs to deliver after the launch, and the options
//   --idiom phone|pad       the device kind (phone by default)
//   --screenshot FILE.png   run alone (no socket), save the key window after the launch and
//                           the URLs, and exit
//   --after-ms N            when the screenshot is taken (default 500 ms after the launch)

#include <string>

// Runs the application; the exit status. The delegate class must answer the class method
// "new" (-> id). `principalClassName` is empty or "UIApplication" (the shared application); any
// other name, an unknown delegate class or bad arguments end the program with a message and
// status 2 before anything is shown.
int UIApplicationMain(int argc, char** argv, const std::string& principalClassName,
                      const std::string& delegateClassName);

// Sends `url` to the delegate of the shared application from the event loop, as the platform
// delivers a URL opened by `sourceApplication`.
void UIApplicationDeliverURL(const std::string& url, const std::string& sourceApplication = "");

// Hands `url` to the running instance of `program` as sent by `sourceApplication` (no blanks),
// proven with this user's sender token; false when no instance took it (none is running).
bool UIApplicationHandOverURL(const std::string& program, const std::string& url,
                              const std::string& sourceApplication);

// This user's sender token (32 lower-case hex digits), made from the kernel's random source
// when there is none yet; empty when no safe folder or file can be had.
std::string UIApplicationSenderToken();

// The socket on which the running instance of `program` listens for this user, or empty when
// no safe folder for it can be had.
std::string UIApplicationInstanceSocketPath(const std::string& program);
