/*
 * Shows a mail form inside a navigation controller and reports one outcome, cancelled, saved, sent
 * or failed, to a weakly held delegate. Values given before the view loads wait in Private;
 * buildForm() copies them into Qt widgets, and from then on message() reads the text from those
 * widgets. Cancelling, saving and sending all end in finish(), where the finished flag lets only
 * the first outcome through. Sending runs on a detached thread that owns its copy of the message
 * and comes back to the main thread through a weak reference, while the sending flag holds the
 * other actions off.
 */
#include "platform/services/message_ui/mail_compose_view_controller.h"
#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include "platform/foundation/byte_count_formatter.h"
#include "platform/foundation/objects/error.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/services/mail_transport.h"
#include "platform/services/message_ui/mail_account.h"
#include "platform/uikit/qt_support.h"
#include "platform/uikit/ui_bar_button_item.h"
#include "platform/uikit/ui_window.h"

namespace {

// finish() passes the composer, the result and the error in this order; the error is null unless
// the result is a failure.
const char kDelegateSelector[] = "mailComposeController:didFinishWithResult:error:";
const char kNewMessageTitle[] = "New Message";

const char kButtonStyle[] =
    "QPushButton { border: none; background: transparent; color: #007aff; padding: 0 6px; }"
    "QPushButton:pressed { color: rgba(0, 122, 255, 90); }"
    "QPushButton:disabled { color: rgba(0, 0, 0, 64); }";
const char kFieldStyle[] = "QLineEdit { border: none; background: transparent; }";

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // An all-blank text must stop here: substr() with npos as its start would throw
    // std::out_of_range.
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The addresses of a "To:" line: separated by commas or semicolons, except inside a quoted
// display name or an angle-bracketed address.
std::vector<std::string> recipientsIn(const std::string& line) {
    // For the line "B, A" <x>; y the comma falls inside the quotes and is kept, while the
    // semicolon splits, giving "B, A" <x> and y. An unclosed quote or bracket makes the rest of
    // the line one entry.
    std::vector<std::string> recipients;
    std::string current;
    bool quoted = false;
    bool bracketed = false;
    auto keep = [&] {
        std::string recipient = trimmed(current);
        if (!recipient.empty()) recipients.push_back(recipient);
        current.clear();
    };
    for (char c : line) {
        // Quotes do not count inside brackets, and brackets do not count inside quotes, so neither
        // can end the other early.
        if (c == '"' && !bracketed) quoted = !quoted;
        if (!quoted && c == '<') bracketed = true;
        if (!quoted && c == '>') bracketed = false;
        if (!quoted && !bracketed && (c == ',' || c == ';')) {
            keep();
            continue;
        }
        current += c;
    }
    // The last address has no separator after it. Since keep() drops blank pieces, "a,,b;" still
    // gives just a and b.
    keep();
    return recipients;
}

// The counterpart of recipientsIn(): the list a, blank, b becomes "a, b", which that function
// splits into a and b again. An entry with a comma outside quotes and brackets therefore comes
// back as two.
std::string recipientLine(const std::vector<std::string>& recipients) {
    std::string line;
    for (const auto& entry : recipients) {
        std::string recipient = trimmed(entry);
        if (recipient.empty()) continue;
        if (!line.empty()) line += ", ";
        line += recipient;
    }
    return line;
}

// A non-empty HOME wins over the user database, which is asked only when the variable gives
// nothing.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0]) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r() returns 0 even when the user has no entry and then leaves found null, so both
    // have to be tested.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir) {
        // pw_dir points into the local buffer; the conversion to std::string copies it before the
        // buffer goes away.
        return found->pw_dir;
    }
    return "";
}

// $XDG_DATA_HOME/quarvel/Drafts; an unset, empty or relative XDG_DATA_HOME means
// ~/.local/share, as the XDG base directory rules say. Empty when there is no home folder.
std::string draftsFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/quarvel/Drafts";
    const std::string home = homeFolder();
    // A relative home is refused too, since makeFolders() would create its folders under the
    // working directory.
    if (home.empty() || home.front() != '/') return "";
    return home + "/.local/share/quarvel/Drafts";
}

// Makes every missing folder of the absolute `path` private to the user. False, with errno
// set, when one cannot be made.
bool makeFolders(const std::string& path) {
    // The search starts at 1 to skip the root slash. For "/a/b" the first round makes "/a"; the
    // next finds no slash, so substr() yields the whole "/a/b" and the loop ends after making it.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // An existing folder is accepted with the permissions it has; 0700 applies to new ones
        // only. A plain file in its place also gives EEXIST and shows up as an error in the next
        // mkdir() or in the open() of writeDraft().
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// The first attempt has the time stamp alone, the second adds " (2)" before ".eml". The clock is
// read on each call, so the stamp can move on between attempts.
std::string draftFileName(int attempt) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    std::string name = std::string("Draft ") + stamp;
    if (attempt > 1) name += " (" + std::to_string(attempt) + ")";
    return name + ".eml";
}

// Keeps `text` as a new file in the drafts folder (made private to the user), never replacing
// an existing one. Empty on success, else what went wrong.
std::optional<std::string> writeDraft(const std::string& text) {
    const std::string folder = draftsFolder();
    if (folder.empty()) return "The draft could not be saved: there is no home folder.";
    if (!makeFolders(folder)) {
        return "The draft could not be saved: " + std::string(std::strerror(errno)) + ".";
    }
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string path = folder + "/" + draftFileName(attempt);
        // O_EXCL makes the existence check and the creation one step, so a file or link already
        // under this name is left alone even when two saves run at once. The draft is readable by
        // its owner only, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a taken name is worth another attempt; other errors, such as a full disk, are
        // reported at once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            return "The draft could not be saved: " + std::string(std::strerror(errno)) + ".";
        }
        bool ok = foundation::writeAllToDescriptor(fd, text);
        // Saved at once, because close() and unlink() may overwrite errno.
        int savedErrno = errno;
        // close() can report a write error that came late, so it counts as a failed save. If the
        // write had already failed, its own error is the one kept.
        if (::close(fd) != 0 && ok) {
            ok = false;
            savedErrno = errno;
        }
        if (ok) return std::nullopt;
        ::unlink(path.c_str());
        return "The draft could not be saved: " + std::string(std::strerror(savedErrno)) + ".";
    }
    // Reached only when all 9999 attempts met an existing file.
    return "The draft could not be saved: the drafts folder has no free name.";
}

// The composer's root controller: a white view that the composer fills with the form.
class ComposeForm : public UIViewController {
  public:
    std::function<void(QWidget*)> build;  // cleared when the composer goes

    // The view has to be set before build runs, because build lays the form out in that view's
    // widget. With build cleared, the view stays plain white.
    void loadView() override {
        auto view = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
        view->setBackgroundColor(UIColor::whiteColor());
        setView(view);
        if (build) build(view->widget());
    }
};

// A child widget paints its palette's window colour only with autoFillBackground on; without it
// the line would be invisible. The frame has no parent until a layout takes it.
QFrame* separator() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, uikit::separatorColor());
    line->setPalette(palette);
    return line;
}

// NoFocus leaves the keyboard focus in the field being edited when the button is clicked. The
// layout the button is added to gives it its parent.
QPushButton* actionButton(const char* title) {
    auto* button = new QPushButton(QString::fromUtf8(title));
    button->setFont(uikit::systemFont(17));
    button->setStyleSheet(kButtonStyle);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(44);
    return button;
}

}  // namespace

// The class is found by name from the moment the library is loaded.
[[maybe_unused]] static const bool kClassRegistered = MFMailComposeViewController::objcClass();

// A null widget pointer means there is no form, and the stored values count instead. While the
// form exists, to and subject follow the fields as they are edited, but body keeps what the setter
// last received, so typed text is found only in the editor.
struct MFMailComposeViewController::Private {
    // Weak, so the composer does not keep its delegate alive; once the delegate is gone, finish()
    // has nobody to tell.
    std::weak_ptr<objc_object> delegate;
    std::string to;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<services::MailMessage::Attachment> attachments;

    std::shared_ptr<ComposeForm> form;
    std::shared_ptr<UIBarButtonItem> sendItem;
    // Qt owns the widgets, and each QPointer turns null when its widget is destroyed.
    QPointer<QWidget> formWidget;
    QPointer<QLineEdit> toField;
    QPointer<QLineEdit> subjectField;
    QPointer<QTextEdit> bodyEditor;
    QPointer<QWidget> attachmentList;
    QPointer<QFrame> attachmentSeparator;
    QPointer<QPushButton> cancelButton;
    QPointer<QPushButton> saveButton;
    // Set by send() and cleared by sendingFinished(). The finished flag below goes to true once
    // and is never reset, so a composer serves for one outcome.
    bool sending = false;
    bool finished = false;

    // The message as the form shows it now (or as it was given, before the form loads).
    services::MailMessage message() const {
        services::MailMessage message;
        message.to = recipientsIn(toField ? uikit::toStdString(toField->text()) : to);
        message.subject = subjectField ? uikit::toStdString(subjectField->text()) : subject;
        if (bodyEditor) {
            message.body = uikit::toStdString(bodyEditor->toPlainText());
        } else if (bodyIsHTML) {
            // MailMessage carries plain text only, so HTML goes through a document that drops the
            // markup, as the editor would with toPlainText().
            QTextDocument document;
            document.setHtml(uikit::toQString(body));
            message.body = uikit::toStdString(document.toPlainText());
        } else {
            message.body = body;
        }
        message.attachments = attachments;
        return message;
    }

    void showSubjectAsTitle() {
        // Sending takes precedence over the subject, so a subject set during a send appears in the
        // title only after sendingFinished() clears the flag.
        form->setTitle(sending ? "Sending\u2026" : subject.empty() ? kNewMessageTitle : subject);
    }
};

Class* MFMailComposeViewController::objcClass() {
    using C = MFMailComposeViewController;
    // Built on the first call, whether that comes from the static registration above or from a
    // constructor; later calls return the same class.
    static Class* const cls = [] {
        Class* made = objc_defineClass(
            "MFMailComposeViewController", UINavigationController::objcClass(),
            {
                {"mailComposeDelegate", imp_implementationWithMethod(&C::mailComposeDelegate)},
                {"setMailComposeDelegate:",
                 imp_implementationWithMethod(&C::setMailComposeDelegate)},
                {"setSubject:", imp_implementationWithMethod(&C::setSubject)},
                {"setMessageBody:isHTML:", imp_implementationWithMethod(&C::setMessageBodyIsHTML)},
                {"addAttachmentData:mimeType:fileName:",
                 imp_implementationWithMethod(&C::addAttachmentDataMimeTypeFileName)},
                {"cancel:", imp_implementationWithMethod(&C::cancel)},
                {"saveDraft:", imp_implementationWithMethod(&C::saveDraft)},
                {"send:", imp_implementationWithMethod(&C::send)},
            });
        // canSendMail is asked of the class, not of an instance, so it goes on the metaclass.
        class_addMethod(
            objc_getMetaClass(made), selector<"canSendMail">(),
            imp_implementationWithFunction([](const id&, SEL) { return canSendMail(); }), "B@:");
        return made;
    }();
    return cls;
}

MFMailComposeViewController::MFMailComposeViewController()
    : UINavigationController(std::make_shared<ComposeForm>()), d_(std::make_unique<Private>()) {
    object_setClass(this, objcClass());
    // The base class received the form as its root controller, so the top controller is still that
    // ComposeForm and the cast holds.
    d_->form = std::static_pointer_cast<ComposeForm>(topViewController());
    // Captures a bare this while the form is shared and can outlive the composer, so the
    // destructor has to clear the function.
    d_->form->build = [this](QWidget* root) { buildForm(root); };
    d_->showSubjectAsTitle();
    // The target stays null here because weak_from_this() yields nothing until a shared_ptr owns
    // the finished object; loadView() fills it in.
    d_->sendItem = std::make_shared<UIBarButtonItem>("Send", UIBarButtonItemStyleDone, nullptr,
                                                     selector<"send:">());
    d_->form->navigationItem()->setRightBarButtonItem(d_->sendItem);
}

// A form still held elsewhere could load its view later and would otherwise call buildForm() on a
// destroyed composer.
MFMailComposeViewController::~MFMailComposeViewController() { d_->form->build = nullptr; }

// The answer is not remembered: send() looks the account up again, and it may have changed by
// then.
bool MFMailComposeViewController::canSendMail() {
    return services::configuredMailAccount().has_value();
}

void MFMailComposeViewController::setMailComposeDelegate(const id& delegate) {
    d_->delegate = delegate;
}

id MFMailComposeViewController::mailComposeDelegate() const { return d_->delegate.lock(); }

// With a form present, setText() also runs the textChanged handler, which stores the text and
// updates the title. The explicit title call covers the case without a field and the case where
// the text did not change.
void MFMailComposeViewController::setSubject(const std::string& subject) {
    d_->subject = subject;
    if (d_->subjectField) d_->subjectField->setText(uikit::toQString(subject));
    d_->showSubjectAsTitle();
}

// Replaces the whole list. It is kept as one line so that message() parses given and typed
// recipients the same way.
void MFMailComposeViewController::setToRecipients(const std::vector<std::string>& recipients) {
    d_->to = recipientLine(recipients);
    if (d_->toField) d_->toField->setText(uikit::toQString(d_->to));
}

void MFMailComposeViewController::addAttachmentDataMimeTypeFileName(std::string bytes,
                                                                    std::string mimeType,
                                                                    std::string fileName) {
    // The selector delivers bytes, type and name, while Attachment wants name, type and bytes. All
    // three are strings, so a mistaken order would still compile.
    d_->attachments.push_back({std::move(fileName), std::move(mimeType), std::move(bytes)});
    showAttachments();
}

// Before the form exists this only stores the values, and buildForm() calls it again to show them.
// Afterwards it replaces whatever the user has typed.
void MFMailComposeViewController::setMessageBodyIsHTML(const std::string& body, bool isHTML) {
    d_->body = body;
    d_->bodyIsHTML = isHTML;
    if (!d_->bodyEditor) return;
    if (isHTML) {
        d_->bodyEditor->setHtml(uikit::toQString(body));
    } else {
        d_->bodyEditor->setPlainText(uikit::toQString(body));
    }
}

void MFMailComposeViewController::loadView() {
    // A shared_ptr owns the composer by now, so the Send button can get its target; this is done
    // before the base class loads the view.
    d_->sendItem->setTarget(weak_from_this().lock());
    UINavigationController::loadView();
}

void MFMailComposeViewController::buildForm(QWidget* root) {
    std::weak_ptr<objc_object> weakSelf = weak_from_this();
    // Turns a member function into a click handler. The lock keeps the composer alive for the
    // whole call, even if the delegate releases it, and a click after the composer is gone does
    // nothing.
    auto action = [weakSelf](void (MFMailComposeViewController::*member)(const id&)) {
        return [weakSelf, member] {
            if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weakSelf.lock()))
                ((*self).*member)(nullptr);
        };
    };
    // Kept so that setFormEnabled() can switch the whole form through its root.
    d_->formWidget = root;

    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The navigation bar holds one button, Send; Cancel and Save sit in a row under it.
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(8, 0, 8, 0);
    d_->cancelButton = actionButton("Cancel");
    d_->saveButton = actionButton("Save");
    actionRow->addWidget(d_->cancelButton);
    actionRow->addStretch(1);
    actionRow->addWidget(d_->saveButton);
    QObject::connect(d_->cancelButton, &QPushButton::clicked,
                     action(&MFMailComposeViewController::cancel));
    QObject::connect(d_->saveButton, &QPushButton::clicked,
                     action(&MFMailComposeViewController::saveDraft));
    layout->addWidget(actions);
    layout->addWidget(separator());

    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(15, 6, 15, 6);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    d_->toField = new QLineEdit(uikit::toQString(d_->to));
    d_->subjectField = new QLineEdit(uikit::toQString(d_->subject));
    for (QLineEdit* field : {d_->toField.data(), d_->subjectField.data()}) {
        field->setFont(uikit::systemFont(15));
        field->setStyleSheet(kFieldStyle);
    }
    d_->toField->setPlaceholderText(QStringLiteral("name@example.com, \u2026"));
    auto label = [](const char* text) {
        auto* shown = new QLabel(QString::fromUtf8(text));
        shown->setFont(uikit::systemFont(15));
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, uikit::secondaryTextColor());
        shown->setPalette(palette);
        return shown;
    };
    form->addRow(label("To:"), d_->toField);
    form->addRow(label("Subject:"), d_->subjectField);
    layout->addWidget(fields);
    layout->addWidget(separator());

    d_->attachmentList = new QWidget;
    auto* attachmentLines = new QVBoxLayout(d_->attachmentList);
    attachmentLines->setContentsMargins(15, 6, 15, 6);
    layout->addWidget(d_->attachmentList);
    d_->attachmentSeparator = separator();
    layout->addWidget(d_->attachmentSeparator);

    d_->bodyEditor = new QTextEdit;
    d_->bodyEditor->setFont(uikit::systemFont(15));
    d_->bodyEditor->setFrameShape(QFrame::NoFrame);
    // Lines the text up with the fields above.
    d_->bodyEditor->document()->setDocumentMargin(11);
    // Pasted text arrives without formatting, though setHtml() can still show some; message()
    // takes the plain text either way.
    d_->bodyEditor->setAcceptRichText(false);
    layout->addWidget(d_->bodyEditor, 1);
    // Passes the stored body to its own setter; assigning the string to itself leaves it
    // unchanged, and the editor now exists to show it.
    setMessageBodyIsHTML(d_->body, d_->bodyIsHTML);
    showAttachments();

    // Connected after the fields got their first text. The handlers hold the composer weakly,
    // since they belong to widgets that may outlive it.
    QObject::connect(d_->subjectField, &QLineEdit::textChanged, [weakSelf](const QString& text) {
        if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weakSelf.lock())) {
            self->d_->subject = uikit::toStdString(text);
            self->d_->showSubjectAsTitle();
        }
    });
    QObject::connect(d_->toField, &QLineEdit::textChanged, [weakSelf](const QString& text) {
        if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weakSelf.lock()))
            self->d_->to = uikit::toStdString(text);
    });
    // The view can load for the first time during a send or after a failed one, and its new
    // widgets would otherwise start out enabled.
    if (d_->finished || d_->sending) setFormEnabled(false);
}

void MFMailComposeViewController::showAttachments() {
    QWidget* list = d_->attachmentList;
    // Before the form is built the attachments are only stored; buildForm() calls this again to
    // list them.
    if (!list) return;
    // The rows are rebuilt from scratch. findChildren() returns a separate list, so deleting while
    // looping does not disturb it, and immediate deletion keeps old rows out of
    // attachmentTitles().
    for (QLabel* line : list->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) delete line;
    for (const auto& attachment : d_->attachments) {
        const std::string title =
            attachment.fileName + " (" +
            foundation::stringFromByteCount(static_cast<int64_t>(attachment.bytes.size())) + ")";
        auto* line = new QLabel(uikit::toQString(title));
        // Without this a file name that looks like markup would be rendered instead of shown as
        // written.
        line->setTextFormat(Qt::PlainText);
        line->setFont(uikit::systemFont(15));
        list->layout()->addWidget(line);
    }
    // The list and its separator hide together, so a mail without attachments shows no empty
    // padding and no doubled line.
    list->setVisible(!d_->attachments.empty());
    d_->attachmentSeparator->setVisible(!d_->attachments.empty());
}

void MFMailComposeViewController::setFormEnabled(bool enabled) {
    // Disabling the root disables every widget inside it. Send sits in the navigation bar, outside
    // that root, and needs its own call.
    if (d_->formWidget) d_->formWidget->setEnabled(enabled);
    d_->sendItem->setEnabled(enabled);
}

void MFMailComposeViewController::cancel(const id&) {
    // A send under way cannot be cancelled; its result arrives through sendingFinished().
    if (d_->sending || d_->finished) return;
    finish(MFMailComposeResultCancelled);
}

void MFMailComposeViewController::saveDraft(const id&) {
    if (d_->sending || d_->finished) return;
    // The draft is written on the calling thread and needs no recipient. A failed save ends the
    // composer as well, with the save error code.
    if (auto error = writeDraft(services::mailDraftText(d_->message()))) {
        finish(MFMailComposeResultFailed, error, MFMailComposeErrorCodeSaveFailed);
    } else {
        finish(MFMailComposeResultSaved);
    }
}

void MFMailComposeViewController::send(const id&) {
    if (d_->sending || d_->finished) return;
    services::MailMessage message = d_->message();
    // The To line counts as empty when it holds nothing but blanks and separators, for example " ,
    // ;".
    if (message.to.empty()) {
        finish(MFMailComposeResultFailed,
               "The mail has no recipient: enter an address in the To field.");
        return;
    }
    auto account = services::configuredMailAccount();
    if (!account) {
        finish(MFMailComposeResultFailed,
               "No mail account is set up, or its password is not in the secret store.");
        return;
    }
    // The outcome returns through the event loop, so without an application the composer would
    // stay in the sending state for good.
    if (!QCoreApplication::instance()) {
        finish(MFMailComposeResultFailed, "The mail cannot be sent without a running application.");
        return;
    }
    // Set before the thread starts, so a second Send, a Cancel or a Save returns at its first
    // check.
    d_->sending = true;
    d_->showSubjectAsTitle();
    setFormEnabled(false);
    // The transport waits for the server, so it runs off the main thread; the outcome comes
    // back through the event loop, to a composer that may be gone by then.
    std::weak_ptr<objc_object> weakSelf = weak_from_this();
    // The thread owns its account and message and never touches the composer, which may be
    // destroyed while the mail is still on its way.
    std::thread([account = std::move(*account), message = std::move(message), weakSelf] {
        std::optional<std::string> error = services::sendMail(account, message);
        // The weak reference is locked on the main thread only, so the worker never holds the last
        // reference to a composer with Qt widgets.
        performOnMainThread([weakSelf, error = std::move(error)] {
            if (auto self = std::static_pointer_cast<MFMailComposeViewController>(weakSelf.lock()))
                self->sendingFinished(error);
        });
    }).detach();
}

void MFMailComposeViewController::sendingFinished(const std::optional<std::string>& error) {
    // Cleared before the title is updated, because the title depends on it. The form stays
    // disabled, since finish() follows straight away.
    d_->sending = false;
    d_->showSubjectAsTitle();
    finish(error ? MFMailComposeResultFailed : MFMailComposeResultSent, error);
}

void MFMailComposeViewController::finish(int result, const std::optional<std::string>& errorText,
                                         int64_t errorCode) {
    if (d_->finished) return;
    // Set before the delegate is called, so an action the delegate triggers on the composer in
    // turn is ignored.
    d_->finished = true;
    setFormEnabled(false);
    // The delegate usually dismisses and releases the composer.
    id self = weak_from_this().lock();
    std::shared_ptr<NSError> error;
    if (errorText)
        error = std::make_shared<NSError>(MFMailComposeErrorDomain, errorCode, *errorText);
    // The strong reference keeps the delegate alive until the message returns.
    id delegate = d_->delegate.lock();
    SEL finished = sel_registerName(kDelegateSelector);
    // A delegate without this method is skipped; the composer is finished and disabled all the
    // same.
    if (delegate && respondsToSelector(delegate, finished))
        msgSend(delegate, finished, self, result, id(error));
}

bool MFMailComposeViewController::isSending() const { return d_->sending; }

// Calling view() first loads the form if needed, so buildForm() has run before the pointer is
// read. The accessors below rely on the same step.
QLineEdit* MFMailComposeViewController::toField() {
    view();
    return d_->toField;
}

QLineEdit* MFMailComposeViewController::subjectField() {
    view();
    return d_->subjectField;
}

QTextEdit* MFMailComposeViewController::bodyEditor() {
    view();
    return d_->bodyEditor;
}

std::vector<std::string> MFMailComposeViewController::attachmentTitles() {
    view();
    std::vector<std::string> titles;
    if (!d_->attachmentList) return titles;
    // Reads the rows on display, in the order the attachments were added, each as the file name
    // with its size in parentheses.
    for (QLabel* line : d_->attachmentList->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        titles.push_back(uikit::toStdString(line->text()));
    return titles;
}

QAbstractButton* MFMailComposeViewController::cancelButton() {
    view();
    return d_->cancelButton;
}

QAbstractButton* MFMailComposeViewController::saveButton() {
    view();
    return d_->saveButton;
}

QAbstractButton* MFMailComposeViewController::sendButton() {
    view();
    return d_->sendItem->button();
}
