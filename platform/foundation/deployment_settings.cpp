/*
 * Fills a DeploymentSettings from a property list: the fixed path goes through devicePath, the
 * file is parsed into a dictionary, and each field is copied out under its own key.
 */
#include "platform/foundation/deployment_settings.h"

#include "platform/foundation/device_root.h"
#include "platform/foundation/property_list.h"

namespace foundation {

DeploymentSettings readDeploymentSettings() {
    DeploymentSettings settings;
    auto dict = dictionaryWithContentsOfFile(devicePath(kDeploymentSettingsPath));
    if (!dict) return settings;
    auto text = [&](const char* key) {
        // An absent key and a value of another type both become a null pointer here. The text is
        // returned as a copy, so the settings do not depend on dict afterwards.
        auto it = dict->find(key);
        const std::string* s = it == dict->end() ? nullptr : it->second.asString();
        return s ? *s : std::string();
    };
    settings.iFileBundleIdentifier = text("iFileBundleIdentifier");
    settings.myFileBundleIdentifier = text("MyFileBundleIdentifier");
    settings.dropboxAppKey = text("DropboxAppKey");
    settings.cloudAPIBaseURL = text("CloudAPIBaseURL");
    settings.cloudContentBaseURL = text("CloudContentBaseURL");
    settings.cloudWebBaseURL = text("CloudWebBaseURL");
    settings.cloudProtocol = text("CloudProtocol");
    settings.cloudRedirectURI = text("CloudRedirectURI");
    return settings;
}

}  // namespace foundation
