#pragma once
// A desktop for the cloud tests: the Dropbox application may or may not be installed, every
// other URL can be opened, and every URL it is asked to open is recorded instead.

#include <string>
#include <vector>

#include "platform/foundation/application_workspace.h"

class RecordingWorkspace : public foundation::ApplicationWorkspace {
  public:
    bool applicationIsInstalled(const std::string&) override { return false; }
    bool canOpenURL(const std::string& url) override {
        return dropboxAppInstalled || url.rfind("dbapi-2:", 0) != 0;
    }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        opened.push_back(url);
        return true;
    }
    bool launchApplication(const std::string&) override { return false; }

    // The "state" value of the latest opened URL.
    std::string lastState() const {
        if (opened.empty()) return {};
        const std::string& url = opened.back();
        const size_t at = url.find("state=");
        if (at == std::string::npos) return {};
        return url.substr(at + 6, url.find('&', at) - at - 6);
    }

    bool dropboxAppInstalled = false;
    std::vector<std::string> opened;
};
