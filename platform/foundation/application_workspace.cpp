/*
 * Keeps one process-wide workspace pointer and answers through a refusing fallback while it is
 * null, so users of defaultWorkspace get a valid reference either way. That reference does not
 * keep an installed workspace alive.
 */
#include "platform/foundation/application_workspace.h"

namespace foundation {

namespace {

class EmptyWorkspace : public ApplicationWorkspace {
  public:
    bool applicationIsInstalled(const std::string&) override { return false; }
    bool canOpenURL(const std::string&) override { return false; }
    bool openURL(const std::string&) override { return false; }
    bool launchApplication(const std::string&) override { return false; }
};

std::shared_ptr<ApplicationWorkspace>& installedWorkspace() {
    static std::shared_ptr<ApplicationWorkspace> workspace;
    return workspace;
}

}  // namespace

ApplicationWorkspace& defaultWorkspace() {
    static EmptyWorkspace empty;
    auto& installed = installedWorkspace();
    return installed ? *installed : static_cast<ApplicationWorkspace&>(empty);
}

std::shared_ptr<ApplicationWorkspace> setDefaultWorkspace(
    std::shared_ptr<ApplicationWorkspace> workspace) {
    // Moved out first, so the replaced workspace survives in the caller's hands; installing null
    // brings the fallback back.
    auto previous = std::move(installedWorkspace());
    installedWorkspace() = std::move(workspace);
    return previous;
}

}  // namespace foundation
