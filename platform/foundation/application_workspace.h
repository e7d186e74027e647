#pragma once
// The installed applications and URL handlers: questions about them, opening URLs and
// starting applications. Foundation only declares them; the services layer of a program
// installs the desktop's real answers at start-up.

#include <memory>
#include <string>

namespace foundation {

class ApplicationWorkspace {
  public:
    virtual ~ApplicationWorkspace() = default;
    // Whether the application with this bundle identifier is installed.
    virtual bool applicationIsInstalled(const std::string& bundleIdentifier) = 0;
    // Whether some installed application can open the URL.
    virtual bool canOpenURL(const std::string& url) = 0;
    // Asks the handler of the URL to open it; false when none took it.
    virtual bool openURL(const std::string& url) = 0;
    // Starts the application with this bundle identifier and does not wait for it; false when
    // it is not installed or could not be started.
    virtual bool launchApplication(const std::string& bundleIdentifier) = 0;
};

// The workspace in use. Until a program installs one, the answer is a workspace in which no
// application is installed or can be started, and no URL can be opened.
ApplicationWorkspace& defaultWorkspace();

// Installs `workspace` for the whole process and returns the one it replaces (may be null).
std::shared_ptr<ApplicationWorkspace> setDefaultWorkspace(
    std::shared_ptr<ApplicationWorkspace> workspace);

}  // namespace foundation
