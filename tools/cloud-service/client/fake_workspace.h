#pragma once
// A desktop of the test's own: the installed applications and the URLs that open are the test's
// to say, and every URL the desktop is asked to open is recorded instead of opened. Header only
// and free of GoogleTest, so that probes and benchmarks include it as the tests do.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/application_workspace.h"

class FakeWorkspace : public foundation::ApplicationWorkspace {
  public:
    using URLTest = std::function<bool(const std::string& url)>;

    bool applicationIsInstalled(const std::string& id) override {
        asked = id;
        return installed.count(id) > 0;
    }
    bool canOpenURL(const std::string& url) override {
        asked = url;
        return opens && opens(url);
    }
    // Recorded whether or not it opens, so that a test sees every attempt.
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return opens && opens(url);
    }
    bool launchApplication(const std::string&) override { return false; }

    // For `opens`: only URLs of these schemes ("ifile", "http") open.
    static URLTest onlySchemes(std::set<std::string> schemes) {
        return [schemes = std::move(schemes)](const std::string& url) {
            return schemes.count(schemeOf(url)) > 0;
        };
    }
    // For `opens`: every URL opens but those of these schemes.
    static URLTest allButSchemes(std::set<std::string> schemes) {
        return [schemes = std::move(schemes)](const std::string& url) {
            return schemes.count(schemeOf(url)) == 0;
        };
    }

    // The "state" query value of the latest opened URL, or empty.
    std::string lastState() const {
        if (opened.empty()) return {};
        const std::string& url = opened.back();
        const size_t at = url.find("state=");
        if (at == std::string::npos) return {};
        return url.substr(at + 6, url.find('&', at) - at - 6);
    }

    // Which URLs open; unset, none does, as no application is installed.
    URLTest opens;
    std::set<std::string> installed;
    // The application identifier or URL asked about last.
    std::string asked;
    std::vector<std::string> opened;

  private:
    static std::string schemeOf(const std::string& url) {
        const size_t colon = url.find(':');
        return colon == std::string::npos ? std::string() : url.substr(0, colon);
    }
};
