#pragma once
// Settings fixed when the system is installed on a device, read at run time from
// /etc/quarvel/deployment.plist under the device root. Secrets are not kept here.

#include <string>

namespace foundation {

struct DeploymentSettings {
    std::string iFileBundleIdentifier;   // "iFileBundleIdentifier"
    std::string myFileBundleIdentifier;  // "MyFileBundleIdentifier"
    std::string dropboxAppKey;           // "DropboxAppKey"
    std::string cloudAPIBaseURL;         // "CloudAPIBaseURL"
    std::string cloudContentBaseURL;     // "CloudContentBaseURL"
    std::string cloudWebBaseURL;         // "CloudWebBaseURL"
    std::string cloudProtocol;           // "CloudProtocol": "v1" (also when empty) or "v2"
    // "CloudRedirectURI": the loopback redirect URI registered for version 2's sign-in
    // ("http://127.0.0.1:<port>/<path>"), or empty for the "db-<key>" scheme alone.
    std::string cloudRedirectURI;
};

// The settings file as the device names it.
inline constexpr const char* kDeploymentSettingsPath = "/etc/quarvel/deployment.plist";

// Reads the file afresh; a missing or broken file, or a value that is not a string, leaves the
// setting empty.
DeploymentSettings readDeploymentSettings();

}  // namespace foundation
