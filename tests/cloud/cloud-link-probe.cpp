// Links once in a process of its own, so that a test can give it a session bus of its choosing
// (GLib connects a process to its session bus once): starts a link, answers it with a
// well-formed call-back, and prints "claimed=<0|1> linked=<0|1> alert=<title or none>".
#include <QApplication>
#include <cstdio>
#include <memory>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/services/secret_store.h"
#include "platform/uikit/ui_alert_view.h"
#include "tools/cloud-service/client/fake_workspace.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    services::setSecretStoreTimeout(std::chrono::milliseconds(500));
    auto workspace = std::make_shared<FakeWorkspace>();
    workspace->opens = FakeWorkspace::allButSchemes({"dbapi-2"});
    foundation::setDefaultWorkspace(workspace);
    const std::string key = "probekey";
    auto session = std::make_shared<DropboxV1Session>(
        key, "secret", kDBRootAppFolder, DropboxAddresses{"https://www.example.com", "", ""});
    session->linkFromController(nullptr);
    const bool claimed = session->handleOpenURL(
        "db-" + key +
        "://1/connect?oauth_token=t&oauth_token_secret=s&uid=5&state=" + workspace->lastState());
    const auto alert = UIAlertView::visibleAlert();
    std::printf("claimed=%d linked=%d alert=%s\n", claimed, session->isLinked(),
                alert ? alert->title().c_str() : "none");
    return 0;
}
