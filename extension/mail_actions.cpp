// Attaching the item to a mail, and the overlays that follow the composer.

#include "extension/mail_actions.h"

#include "extension/extension_methods.h"
#include "extension/extension_state.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/services/message_ui/mail_compose_view_controller.h"
#include "platform/uikit/uikit.h"

namespace {

// A mail attachment of any size is read whole, as the composer keeps it in memory.
constexpr size_t kMaxAttachmentBytes = size_t(1) << 40;

}  // namespace

// The overlay goes on the table that took the last tap; with no table it is never shown, yet it is
// still marked done and sent `hide`.
void showProgressHUD(const std::string& text) {
    auto hud = std::make_shared<UIProgressHUD>(CGRectZero);
    hud->setText(text);
    if (auto table = extensionState().resultTableView) hud->showInView(table);
    hud->done();
    performSelectorAfterDelay(hud, selector<"hide">(), 0.5);
}

// Without a way to send mail it returns before `dismiss` is sent, so nothing changes on screen.
void quarvel_attachToEmail(const id& self, SEL, const id&) {
    if (!MFMailComposeViewController::canSendMail()) return;
    msgSend(self, selector<"dismiss">());
    auto composer = std::make_shared<MFMailComposeViewController>();
    // The composer reports its end to `self`, where mailComposeControllerDidFinish takes it off
    // the screen.
    composer->setMailComposeDelegate(self);
    composer->setSubject("");
    composer->setToRecipients({""});
    const std::string path = currentItemPath();
    foundation::FileContents data = foundation::readRegularFile(path, kMaxAttachmentBytes);
    // A file that cannot be read leaves the composer unshown.
    if (!data.ok) return;
    // `data.bytes` is moved from here and must not be read afterwards; the MIME type is asked for
    // by path, so it doesn't depend on the bytes.
    composer->addAttachmentDataMimeTypeFileName(
        std::move(data.bytes),
        msgSend<std::string>(self, selector<"mimeTypeForFileAtPath:">(), path), currentItemTitle());
    composer->setMessageBodyIsHTML("By the way, Quarvel is awesome!", false);
    // The style has to be set before presenting to take effect.
    if (deviceIsPad()) composer->setModalPresentationStyle(UIModalPresentationFormSheet);
    if (auto controller = std::dynamic_pointer_cast<UIViewController>(self))
        controller->presentViewControllerAnimatedCompletion(composer, true, nullptr);
}

void mailComposeControllerDidFinish(const id&, SEL, const id& composer, int result,
                                    const id& error) {
    if (auto controller = std::dynamic_pointer_cast<UIViewController>(composer))
        controller->dismissViewControllerAnimatedCompletion(true, nullptr);
    // 2 gives "Sent!", 1 gives "Saved!" and any other value "Done"; an error replaces all of
    // these, so 2 with an error shows "Error".
    std::string text = result == 2 ? "Sent!" : result == 1 ? "Saved!" : "Done";
    if (error) text = "Error";
    showProgressHUD(text);
}
