#pragma once
// The application workspace of a freedesktop desktop: applications are desktop entries, found
// and started through GIO, and URL schemes are opened by the entries registered for
// `x-scheme-handler/<scheme>`, all in the XDG data and config directories.

#include <string>

#include "platform/foundation/application_workspace.h"

namespace services {

class DesktopWorkspace : public foundation::ApplicationWorkspace {
  public:
    // True when a desktop entry with the id "<bundleIdentifier>.desktop" is installed.
    bool applicationIsInstalled(const std::string& bundleIdentifier) override;
    // True when some desktop entry handles the URL's scheme.
    bool canOpenURL(const std::string& url) override;
    // Starts the scheme's handler with the URL, unchanged; false when there is none or it could
    // not be started. Does not wait for the handler.
    bool openURL(const std::string& url) override;
    // Starts the desktop entry "<bundleIdentifier>.desktop" as its Exec line says, with no
    // file or URL; false when there is no such entry or it could not be started. Does not wait
    // for the application.
    bool launchApplication(const std::string& bundleIdentifier) override;
};

// Makes a DesktopWorkspace the process's default workspace. Programs call it at start-up.
void installDesktopWorkspace();

}  // namespace services
