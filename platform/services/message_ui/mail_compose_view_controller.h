#pragma once
// The mail composer (MessageUI) on the desktop: a compose form (recipients, subject, body, the
// attachments by name and size) under a navigation bar. Cancel, Save and Send each end in one
// message to the mail delegate, "mailComposeController:didFinishWithResult:error:" (the
// composer, the result code, an NSError or nil). As on the device, the composer never dismisses
// itself: the delegate does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ui_navigation_controller.h"

class QAbstractButton;
class QLineEdit;
class QTextEdit;
class QWidget;

inline constexpr int MFMailComposeResultCancelled = 0;
inline constexpr int MFMailComposeResultSaved = 1;
inline constexpr int MFMailComposeResultSent = 2;
inline constexpr int MFMailComposeResultFailed = 3;

// The domain and codes of the errors the composer hands its delegate.
inline constexpr char MFMailComposeErrorDomain[] = "MFMailComposeErrorDomain";
inline constexpr int64_t MFMailComposeErrorCodeSaveFailed = 0;
inline constexpr int64_t MFMailComposeErrorCodeSendFailed = 1;

class MFMailComposeViewController : public UINavigationController {
  public:
    // Runtime class "MFMailComposeViewController", a "UINavigationController"; "canSendMail"
    // is also a class method of it.
    static Class* objcClass();
    MFMailComposeViewController();
    ~MFMailComposeViewController() override;

    // Whether a mail account is configured: its settings file names a server and a sender, and
    // the secret store holds its password.
    static bool canSendMail();

    // "setMailComposeDelegate:" / "mailComposeDelegate": the delegate is not kept alive.
    void setMailComposeDelegate(const id& delegate);
    id mailComposeDelegate() const;
    // "setSubject:"
    void setSubject(const std::string& subject);
    // Shown comma-separated in the "To:" field, blank entries left out, for the user to change.
    void setToRecipients(const std::vector<std::string>& recipients);
    // "addAttachmentData:mimeType:fileName:"
    void addAttachmentDataMimeTypeFileName(std::string bytes, std::string mimeType,
                                           std::string fileName);
    // "setMessageBody:isHTML:": an HTML body is shown formatted and sent as its plain text.
    void setMessageBodyIsHTML(const std::string& body, bool isHTML);

    // Sets the Send button's target; the form itself loads with the top controller.
    void loadView() override;

    // Test access (the view loads on first ask): the form's fields, the attachment lines as
    // shown ("a.txt (12 bytes)"), the buttons, and whether a mail is on its way.
    QLineEdit* toField();
    QLineEdit* subjectField();
    QTextEdit* bodyEditor();
    std::vector<std::string> attachmentTitles();
    QAbstractButton* cancelButton();
    QAbstractButton* saveButton();
    QAbstractButton* sendButton();
    bool isSending() const;

  private:
    struct Private;
    // Runtime actions of the buttons ("cancel:", "saveDraft:", "send:").
    void cancel(const id& sender);
    void saveDraft(const id& sender);
    void send(const id& sender);
    void sendingFinished(const std::optional<std::string>& error);
    // Tells the delegate, once; an error text makes an NSError with `errorCode`.
    void finish(int result, const std::optional<std::string>& errorText = std::nullopt,
                int64_t errorCode = MFMailComposeErrorCodeSendFailed);
    void buildForm(QWidget* root);
    void showAttachments();
    void setFormEnabled(bool enabled);
    std::unique_ptr<Private> d_;
};
