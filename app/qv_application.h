#pragma once
// QuarvelApp's application delegate: it builds the window and the settings page at launch,
// passes the page's value reads and writes on to the page's list controller, keeps the Dropbox
// button in the form that matches the link state, and takes the URLs the system delivers:
// the cloud client's call-backs and upload requests ("quarvel://" + a percent-encoded path).
//
// The cloud session is made at launch with the installation's app key and secret
// (cloud_credentials.h); when those are missing or malformed, the page works as ever and a tap
// on "Link to Dropbox" says what is wrong instead of starting the link.

#include <memory>
#include <optional>
#include <string>

#include "app/cloud_credentials.h"
#include "app/quarvel_list_controller.h"
#include "platform/cloud/dropbox_session.h"
#include "platform/foundation/property_list.h"
#include "platform/uikit/ui_progress_overlay.h"
#include "platform/uikit/ui_responder.h"
#include "platform/uikit/ui_window.h"

// The constants the rest of the system knows the application by.
inline constexpr const char* kQVApplicationClassName = "QVApplication";
inline constexpr const char* kDropboxButtonID = "dbbutton";
inline constexpr const char* kPreferencesPageTitle = "Quarvel Preferences";

class QVApplication : public UIResponder {
  public:
    // The runtime class, with the class method "new" that the main loop makes the delegate with.
    static Class* objcClass();
    QVApplication();
    ~QVApplication() override;

    // "setPreferenceValue:specifier:", "readPreferenceValue:": passed on to the list controller.
    void setPreferenceValueSpecifier(const foundation::PlistValue& value, const id& specifier);
    std::optional<foundation::PlistValue> readPreferenceValue(const id& specifier);
    // "application:openURL:sourceApplication:annotation:": offers the URL to the cloud session,
    // and takes any URL it does not claim as an upload request: at once when the platform
    // names the search screen as its sender (the sender proved it), else as handleOpenURL
    // does. Always true.
    bool applicationOpenURLSourceApplicationAnnotation(const id& application,
                                                       const std::string& url,
                                                       const std::string& sourceApplication,
                                                       const id& annotation);
    // "handleOpenURL:": uploads the file the URL's path names (percent-decoded) under a progress
    // overlay, or says the device is not linked. The sender is unknown, so a regular file is
    // uploaded only after the person agrees in an alert naming it (a link by the file it
    // resolves to) and its size; the file is opened once, and what the alert describes is what
    // is sent. A decoded path holding a NUL names no file and ends in the error. Always true.
    bool handleOpenURL(const std::string& url);
    // The transfer client's callbacks: "restClient:uploadedFile:from:metadata:",
    // "restClient:uploadProgress:forFile:from:", "restClient:uploadFileFailedWithError:".
    void restClientUploadedFileFromMetadata(const id& client, const std::string& destination,
                                            const std::string& source, const id& metadata);
    void restClientUploadProgressForFileFrom(const id& client, double progress,
                                             const std::string& destination,
                                             const std::string& source);
    void restClientUploadFileFailedWithError(const id& client, const id& error);
    // "linkToDropbox:", "unlinkDropbox:": the Dropbox button's two actions.
    void linkToDropbox(const id& sender);
    void unlinkDropbox(const id& sender);
    // "setState:forSpecifier:": the Link form when `notLinked`, else the Unlink form; nothing
    // without a specifier.
    void setStateForSpecifier(bool notLinked, const id& specifier);
    // "application:didFinishLaunchingWithOptions:": builds the page; the options are not
    // looked at. Always true.
    bool applicationDidFinishLaunchingWithOptions(const id& application, const id& options);
    // "sessionDidReceiveAuthorizationFailure:userId:": links that user again.
    void sessionDidReceiveAuthorizationFailureUserId(const id& session, const std::string& userId);

    std::shared_ptr<UIWindow> window() const { return _window; }
    void setWindow(std::shared_ptr<UIWindow> window) { _window = std::move(window); }
    std::shared_ptr<QuarvelListController> listController() const { return _listController; }
    void setListController(std::shared_ptr<QuarvelListController> controller) {
        _listController = std::move(controller);
    }
    std::shared_ptr<DBRestClient> restClient() const { return _restClient; }
    void setRestClient(std::shared_ptr<DBRestClient> client) { _restClient = std::move(client); }
    std::shared_ptr<UIProgressOverlay> HUD() const { return _HUD; }
    void setHUD(std::shared_ptr<UIProgressOverlay> hud) { _HUD = std::move(hud); }

  private:
    void setDropboxButtonState(bool notLinked);
    // An upload request; asked about first unless it comes from the search screen.
    void handleUploadRequest(const std::string& url, bool fromSearchScreen);
    // Replaces the last upload (its overlay ended) with one of `file`, opened at `localPath`.
    void startUpload(const std::string& localPath, std::shared_ptr<cloud::Upload> file);

    std::shared_ptr<UIWindow> _window;
    std::shared_ptr<QuarvelListController> _listController;
    std::shared_ptr<DBRestClient> _restClient;
    std::shared_ptr<UIProgressOverlay> _HUD;
    std::expected<CloudCredentials, std::string> credentials_;
};
