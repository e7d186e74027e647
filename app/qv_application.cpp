#include "app/qv_application.h"

#include <functional>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/cloud/session_factory.h"
#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/objects/bundle.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/path_utilities.h"
#include "platform/uikit/ui_alert_view.h"
#include "platform/uikit/ui_navigation_controller.h"
#include "shared/constants.h"
#include "shared/path_queries.h"

namespace {

constexpr const char* kUploadFolder = "/";
constexpr double kFailedOverlaySeconds = 0.5;

void showAlert(const std::string& title, const std::string& message) {
    auto alert =
        std::make_shared<UIAlertView>(title, message, nullptr, "Okay", std::vector<std::string>{});
    alert->show();
}

// The name an upload is stored under: the requested path's last component.
std::string remoteNameOf(const std::string& localPath) {
    return foundation::lastPathComponent(localPath);
}

// Asks before an upload, naming the file and its size: any program or web page can hand the
// desktop a quarvel:// URL, so none but the search screen uploads a file without the person's
// consent. `name` is the file whose bytes go; when the stored name differs (a link named
// otherwise than its target), the alert says that name too.
class UploadConsentAlert : public UIAlertView {
  public:
    UploadConsentAlert(const std::string& name, const std::string& storedName, int64_t size,
                       std::function<void()> upload)
        : UIAlertView("Upload To Dropbox?",
                      "\"" + name + "\" (" + foundation::stringFromByteCount(size) +
                          ") will be uploaded to your Dropbox" +
                          (storedName == name ? "." : " as \"" + storedName + "\"."),
                      nullptr, "Cancel", {"Upload"}),
          upload_(std::move(upload)) {}
    void alertViewClickedButtonAtIndex(const id&, int64_t buttonIndex) override {
        if (buttonIndex == 1 && upload_) upload_();
    }

  private:
    std::function<void()> upload_;
};

}  // namespace

Class* QVApplication::objcClass() {
    // The static runs this once, on the first call; later calls return the same class.
    static Class* const cls = [] {
        Class* made = objc_defineClass(
            kQVApplicationClassName, UIResponder::objcClass(),
            {{"setPreferenceValue:specifier:",
              imp_implementationWithMethod(&QVApplication::setPreferenceValueSpecifier)},
             {"readPreferenceValue:",
              imp_implementationWithMethod(&QVApplication::readPreferenceValue)},
             {"application:openURL:sourceApplication:annotation:",
              imp_implementationWithMethod(
                  &QVApplication::applicationOpenURLSourceApplicationAnnotation)},
             {"handleOpenURL:", imp_implementationWithMethod(&QVApplication::handleOpenURL)},
             {"restClient:uploadedFile:from:metadata:",
              imp_implementationWithMethod(&QVApplication::restClientUploadedFileFromMetadata)},
             {"restClient:uploadProgress:forFile:from:",
              imp_implementationWithMethod(&QVApplication::restClientUploadProgressForFileFrom)},
             {"restClient:uploadFileFailedWithError:",
              imp_implementationWithMethod(&QVApplication::restClientUploadFileFailedWithError)},
             {"linkToDropbox:", imp_implementationWithMethod(&QVApplication::linkToDropbox)},
             {"unlinkDropbox:", imp_implementationWithMethod(&QVApplication::unlinkDropbox)},
             {"setState:forSpecifier:",
              imp_implementationWithMethod(&QVApplication::setStateForSpecifier)},
             {"application:didFinishLaunchingWithOptions:",
              imp_implementationWithMethod(
                  &QVApplication::applicationDidFinishLaunchingWithOptions)},
             {"sessionDidReceiveAuthorizationFailure:userId:",
              imp_implementationWithMethod(
                  &QVApplication::sessionDidReceiveAuthorizationFailureUserId)}},
            {{"_window", ivar_accessor(&QVApplication::_window)},
             {"_listController", ivar_accessor(&QVApplication::_listController)},
             {"_restClient", ivar_accessor(&QVApplication::_restClient)},
             {"_HUD", ivar_accessor(&QVApplication::_HUD)}});
        // A class method belongs to the metaclass, hence the separate step. It must return an
        // object owned by a shared_ptr, because the methods below get their own reference through
        // weak_from_this().
        class_addMethod(objc_getMetaClass(made), sel_registerName("new"),
                        imp_implementationWithFunction(
                            [](const id&, SEL) -> id { return std::make_shared<QVApplication>(); }),
                        nullptr);
        return made;
    }();
    return cls;
}

QVApplication::QVApplication() { object_setClass(this, objcClass()); }

QVApplication::~QVApplication() = default;

void QVApplication::setPreferenceValueSpecifier(const foundation::PlistValue& value,
                                                const id& specifier) {
    // The page's cells target this object, so their values arrive here and are handed to the
    // controller. Before launch has made one, a write is dropped and a read gives nothing.
    if (_listController) _listController->setPreferenceValueSpecifier(value, specifier);
}

std::optional<foundation::PlistValue> QVApplication::readPreferenceValue(const id& specifier) {
    if (!_listController) return std::nullopt;
    return _listController->readPreferenceValue(specifier);
}

bool QVApplication::applicationOpenURLSourceApplicationAnnotation(
    const id&, const std::string& url, const std::string& sourceApplication, const id&) {
    auto session = DBSession::sharedSession();
    if (session && session->handleOpenURL(url)) {
        // The session may claim a URL without ending up linked; the button then keeps its form.
        if (session->isLinked()) setDropboxButtonState(false);
        return true;
    }
    // The platform names a sender only when it proved who it is.
    handleUploadRequest(url, sourceApplication == kSearchScreenBundleIdentifier);
    return true;
}

bool QVApplication::handleOpenURL(const std::string& url) {
    handleUploadRequest(url, false);
    return true;
}

void QVApplication::handleUploadRequest(const std::string& url, bool fromSearchScreen) {
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) {
        // The request is not kept: linking afterwards uploads nothing.
        showAlert("Device Not Linked",
                  "Please Link your Device to Dropbox before you upload Files.");
        return;
    }
    const std::string localPath = pathOfUploadURL(url).value_or("");
    // Opened once: the alert describes this very file and the upload sends it. None (a path
    // holding a NUL, a missing path, what is not a regular file) fails at once in the transfer
    // client, under the overlay.
    std::shared_ptr<cloud::Upload> file = cloud::openUpload(localPath);
    if (!fromSearchScreen && file) {
        const std::weak_ptr<QVApplication> self =
            std::static_pointer_cast<QVApplication>(weak_from_this().lock());
        // A link is named by the file it resolves to: that is what goes.
        const std::string opened = file->openedPath();
        auto alert = std::make_shared<UploadConsentAlert>(
            foundation::lastPathComponent(opened.empty() ? localPath : opened),
            remoteNameOf(localPath), file->size, [self, localPath, file] {
                if (auto application = self.lock()) application->startUpload(localPath, file);
            });
        alert->setDelegate(alert);
        alert->show();
        return;
    }
    startUpload(localPath, std::move(file));
}

void QVApplication::startUpload(const std::string& localPath, std::shared_ptr<cloud::Upload> file) {
    auto session = DBSession::sharedSession();
    if (!session) return;
    // A new request replaces the last one's client, which cancels its upload without a
    // callback, so its overlay is ended here rather than left on the page.
    if (_HUD) _HUD->hide(true);
    _restClient = session->makeRestClient();
    _restClient->setDelegate(weak_from_this().lock());
    const std::string remoteName = remoteNameOf(localPath);

    _HUD =
        UIProgressOverlay::showAddedTo(_listController ? _listController->view() : nullptr, true);
    if (_HUD) {
        _HUD->setMode(UIProgressOverlayMode::DeterminateRing);
        _HUD->setLabelText("Uploading");
    }
    _restClient->uploadOpenedFile(remoteName, kUploadFolder, std::nullopt, std::move(file));
}

void QVApplication::restClientUploadedFileFromMetadata(const id&, const std::string&,
                                                       const std::string&, const id&) {
    // _HUD stays set after hiding; the next startUpload hides it once more and then replaces it.
    if (_HUD) _HUD->hide(true);
}

void QVApplication::restClientUploadProgressForFileFrom(const id&, double progress,
                                                        const std::string&, const std::string&) {
    if (_HUD) _HUD->setProgress(float(progress));
}

void QVApplication::restClientUploadFileFailedWithError(const id&, const id&) {
    if (!_HUD) return;
    _HUD->setLabelText("Error :(");
    // The delayed call is bound to this overlay, not to whatever _HUD holds half a second later,
    // so an upload started meanwhile keeps its own.
    performSelectorAfterDelay(_HUD, selector<"hide">(), kFailedOverlaySeconds);
}

void QVApplication::linkToDropbox(const id&) {
    auto session = DBSession::sharedSession();
    if (!session || session->isLinked()) return;
    if (!credentials_) {
        showAlert("Dropbox Not Set Up", credentials_.error());
        return;
    }
    session->linkFromController(_listController);
}

void QVApplication::unlinkDropbox(const id&) {
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) return;
    session->unlinkAll();
    setDropboxButtonState(true);
}

void QVApplication::setStateForSpecifier(bool notLinked, const id& object) {
    auto specifier = std::dynamic_pointer_cast<PSSpecifier>(object);
    // This also covers a page without the button, where setDropboxButtonState passes null.
    if (!specifier) return;
    specifier->setName(notLinked ? "Link to Dropbox" : "Unlink Dropbox");
    // The action must change with the name, or a tap would do the opposite of what the button
    // says.
    specifier->action = notLinked ? selector<"linkToDropbox:">() : selector<"unlinkDropbox:">();
    if (_listController) _listController->reloadSpecifier(specifier);
}

void QVApplication::setDropboxButtonState(bool notLinked) {
    setStateForSpecifier(
        notLinked, _listController ? _listController->specifierForID(kDropboxButtonID) : nullptr);
}

bool QVApplication::applicationDidFinishLaunchingWithOptions(const id&, const id&) {
    const id self = weak_from_this().lock();
    // 1. The cloud session, with the installation's key and secret.
    credentials_ = readCloudCredentials();
    const CloudCredentials keys = credentials_.value_or(CloudCredentials{});
    auto session = cloud::makeSession(keys.appKey, keys.appSecret, kDBRootAppFolder);
    session->setDelegate(self);
    DBSession::setSharedSession(session);
    // 2. The window, 3. the page, 4. its cells.
    _window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    const CGRect frame = _window->frame();
    _listController = std::make_shared<QuarvelListController>(frame.size);
    _listController->setSpecifiers(
        _listController->loadSpecifiersFromBundleTarget(NSBundle::mainBundle(), self));
    // 5. The button's Unlink form when an account is linked.
    if (session->isLinked()) setDropboxButtonState(false);
    // 6. The navigation container in the shown window, 7. the title.
    _window->setRootViewController(std::make_shared<UINavigationController>(_listController));
    _window->makeKeyAndVisible();
    _listController->setTitle(kPreferencesPageTitle);
    return true;
}

void QVApplication::sessionDidReceiveAuthorizationFailureUserId(const id&,
                                                                const std::string& userId) {
    // This asks the session directly because linkToDropbox returns early while the session counts
    // as linked, and it takes no user id.
    if (auto session = DBSession::sharedSession())
        session->linkUserIdFromController(userId, _listController);
    setDropboxButtonState(false);
}
