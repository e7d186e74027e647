/*
 * Supplies the fallback session and transfer client, which refuse to link or upload, and the parts
 * that protocol classes reuse: the shared session, the alert texts and the failure callback.
 * Protocol classes override the virtual methods, and callers reach them through sharedSession()
 * and makeRestClient(). A client holds its session strongly, while delegates are held weakly and
 * locked for each call.
 */
#include "platform/cloud/dropbox_session.h"

#include <utility>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/foundation/objects/error.h"
#include "platform/uikit/ui_alert_view.h"

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files. It holds null until setSharedSession() is called.
std::shared_ptr<DBSession>& sharedSessionStore() {
    static std::shared_ptr<DBSession> session;
    return session;
}

}  // namespace

// ---- DBSession

Class* DBSession::objcClass() {
    static Class* const cls = objc_defineClass("DBSession", objc_getClass("NSObject"));
    return cls;
}

DBSession::DBSession(std::string appKey, std::string appSecret, std::string root)
    : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)), root_(std::move(root)) {
    // objcClass() is static, so a derived session is given the "DBSession" class here as well.
    object_setClass(this, objcClass());
}

DBSession::~DBSession() = default;

std::shared_ptr<DBSession> DBSession::sharedSession() { return sharedSessionStore(); }

void DBSession::setSharedSession(std::shared_ptr<DBSession> session) {
    // The previous session loses this reference and is destroyed unless someone else, such as a
    // transfer client, still holds it.
    sharedSessionStore() = std::move(session);
}

void DBSession::showLinkProblem(LinkProblem problem) {
    struct Text {
        const char* title;
        const char* message;
    };
    const Text text = [problem]() -> Text {
        switch (problem) {
            case LinkProblem::UnknownProtocol:
                return {"Dropbox Not Available",
                        "The CloudProtocol setting of this installation names no protocol "
                        "Quarvel speaks (v1 or v2)."};
            case LinkProblem::NoSecretStore:
                return {"Dropbox Not Linked",
                        "No secret store is available on this desktop, so the Dropbox account "
                        "was not kept."};
            case LinkProblem::UnsafeSignInAddress:
                return {"Dropbox Not Set Up",
                        "The Dropbox sign-in address of this installation is missing or not "
                        "secure."};
            case LinkProblem::NoBrowser:
                return {"Dropbox Not Available", "No browser could open the Dropbox sign-in page."};
        }
        // Reached only by a value outside the enumerators; the switch has no default, so compilers
        // can warn when a new problem lacks its text.
        return {"", ""};
    }();
    auto alert = std::make_shared<UIAlertView>(text.title, text.message, nullptr, "Okay",
                                               std::vector<std::string>{});
    alert->show();
}

bool DBSession::isLinked() { return false; }

bool DBSession::handleOpenURL(const std::string&) { return false; }

void DBSession::linkFromController(const id&) { showLinkProblem(LinkProblem::UnknownProtocol); }

// Drops the user id and dispatches virtually. DropboxLinkedSession::linkFromController() calls
// back into this method, so a session derived from it must override one of the two or the calls
// never end.
void DBSession::linkUserIdFromController(const std::string&, const id& controller) {
    linkFromController(controller);
}

void DBSession::unlinkAll() {}

std::shared_ptr<DBRestClient> DBSession::makeRestClient() {
    // The lock yields null unless a shared_ptr owns the session, so sessions have to be created as
    // shared objects.
    return std::make_shared<DBRestClient>(
        std::static_pointer_cast<DBSession>(weak_from_this().lock()));
}

// ---- DBRestClient

Class* DBRestClient::objcClass() {
    static Class* const cls = objc_defineClass("DBRestClient", objc_getClass("NSObject"));
    return cls;
}

DBRestClient::DBRestClient(std::shared_ptr<DBSession> session) : session_(std::move(session)) {
    object_setClass(this, objcClass());
}

DBRestClient::~DBRestClient() = default;

void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath,
                              const std::optional<std::string>& parentRevision,
                              const std::string& localPath) {
    // A null from openUpload() is passed on unchecked; the override of uploadOpenedFile() has to
    // turn it into a failure.
    uploadOpenedFile(filename, toPath, parentRevision, cloud::openUpload(localPath));
}

void DBRestClient::uploadOpenedFile(const std::string&, const std::string&,
                                    const std::optional<std::string>&,
                                    std::shared_ptr<cloud::Upload>) {
    reportFailure();
}

void DBRestClient::reportFailure() {
    id delegate = delegate_.lock();
    const SEL failed = selector<"restClient:uploadFileFailedWithError:">();
    // Callbacks are optional: a delegate that is gone or lacks the selector is skipped silently.
    if (delegate && respondsToSelector(delegate, failed))
        msgSend(delegate, failed, weak_from_this().lock(), id(std::make_shared<NSError>()));
}
