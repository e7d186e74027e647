#include "platform/services/message_ui/mail_compose_view_controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTextEdit>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/foundation/objects/error.h"
#include "platform/services/secret_store.h"
#include "tests/message-ui/message_ui_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBody = "By the way, Quarvel is awesome!";
constexpr const char* kPassword = "pa55-w0rd-never-shown";

// Records every "mailComposeController:didFinishWithResult:error:" and, like the extension,
// dismisses the composer unless told not to.
class DelegateRecorder : public objc_object {
  public:
    struct Call {
        id composer;
        int result;
        std::shared_ptr<NSError> error;
    };

    static Class* objcClass() {
        static Class* const cls = objc_defineClass(
            "MessageUITestMailDelegate", objc_getClass("NSObject"),
            {{"mailComposeController:didFinishWithResult:error:",
              imp_implementationWithMethod(&DelegateRecorder::mailComposeControllerDidFinish),
              "v@:@i@"}});
        return cls;
    }
    DelegateRecorder() { object_setClass(this, objcClass()); }

    void mailComposeControllerDidFinish(const id& composer, int result, const id& error) {
        calls.push_back({composer, result, std::dynamic_pointer_cast<NSError>(error)});
        auto controller = std::dynamic_pointer_cast<UIViewController>(composer);
        if (dismisses && controller) controller->dismissViewControllerAnimatedCompletion(true, {});
    }

    std::vector<Call> calls;
    bool dismisses = true;
};

std::string allByteValues() {
    std::string bytes;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    }
    return bytes;
}

std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

class MailComposerTest : public MessageUITest {
  protected:
    // A composer set up as the extension sets one up, presented over the window.
    std::shared_ptr<MFMailComposeViewController> presentComposer(
        const std::string& bytes = "Hello, mail\n", const std::string& fileName = "a.txt",
        const std::string& mimeType = "text/plain") {
        delegate = std::make_shared<DelegateRecorder>();
        auto composer = std::make_shared<MFMailComposeViewController>();
        composer->setMailComposeDelegate(delegate);
        composer->setSubject("");
        composer->setToRecipients({""});
        composer->addAttachmentDataMimeTypeFileName(bytes, mimeType, fileName);
        composer->setMessageBodyIsHTML(kBody, false);
        if (!window) showWindow();
        rootController->presentViewControllerAnimatedCompletion(composer, true, nullptr);
        settle();
        return composer;
    }

    // A person's click on a button of the shown composer.
    static void tap(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        clickThroughWindow(button, button->rect().center());
    }

    bool waitForResult() {
        return QTest::qWaitFor([&] { return !delegate->calls.empty(); }, 30000);
    }

    std::shared_ptr<DelegateRecorder> delegate;
};

// The same with an account configured: its password in the process's Secret Service.
class MailComposerSendTest : public MailComposerTest {
  protected:
    void SetUp() override {
        MailComposerTest::SetUp();
        const auto& service = PrivateSecretService::shared();
        if (!service.ready()) GTEST_SKIP() << "no Secret Service here: " << service.problem();
    }

    void configureAccount(const std::string& serverURL) {
        sender = "Quarvel Tester <" + uniqueName("tester") + "@example.com>";
        const std::string username = uniqueName("login");
        writeMailSettings({{"SMTPURL", plistString(serverURL)},
                           {"Sender", plistString(sender)},
                           {"Username", plistString(username)}});
        ASSERT_TRUE(services::storePassword(username, kPassword));
    }

    std::string sender;
};

TEST_F(MailComposerTest, TheFormShowsTheMessageAndLeavesTheRecipientToTheUser) {
    auto composer = presentComposer();
    composer->addAttachmentDataMimeTypeFileName(std::string(1500000, 'x'), "image/png", "b.png");

    ASSERT_NE(composer->toField(), nullptr);
    EXPECT_TRUE(composer->toField()->isVisible());
    EXPECT_EQ(composer->toField()->text(), "");
    EXPECT_FALSE(composer->toField()->isReadOnly());
    EXPECT_EQ(composer->subjectField()->text(), "");
    EXPECT_EQ(composer->bodyEditor()->toPlainText(), kBody);
    EXPECT_EQ(composer->attachmentTitles(),
              (std::vector<std::string>{"a.txt (12 bytes)", "b.png (1.5 MB)"}));
    EXPECT_EQ(composer->cancelButton()->text(), "Cancel");
    EXPECT_EQ(composer->saveButton()->text(), "Save");
    EXPECT_EQ(composer->sendButton()->text(), "Send");
    EXPECT_TRUE(composer->sendButton()->isVisible());
    EXPECT_EQ(composer->navigationBarTitle(), "New Message");

    QTest::keyClicks(composer->subjectField(), "Holiday photos");
    EXPECT_EQ(composer->navigationBarTitle(), "Holiday photos");
    composer->setToRecipients({"a@example.org", "", " b@example.net "});
    EXPECT_EQ(composer->toField()->text(), "a@example.org, b@example.net");
}

TEST_F(MailComposerTest, SaveKeepsTheMessageAsAPrivateDraftAndReportsSaved) {
    const std::string bytes = allByteValues();
    auto composer = presentComposer(bytes, "photo.png", "image/png");
    QTest::keyClicks(composer->toField(), "friend@example.org");
    QTest::keyClicks(composer->subjectField(), "For later");
    composer->bodyEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(composer->bodyEditor(), " More to say.");
    tap(composer->saveButton());

    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultSaved);
    EXPECT_EQ(delegate->calls[0].error, nullptr);
    EXPECT_EQ(delegate->calls[0].composer, composer);

    const auto files = draftFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".eml")) << files[0];
    struct stat info {};
    ASSERT_EQ(stat((draftsFolder() + "/" + files[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(draftsFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    Json drafts = decodeMessages(draftsFolder());
    ASSERT_EQ(drafts.array().size(), 1u);
    const Json& draft = drafts[0];
    EXPECT_EQ(draft["unsent"].str(), "1");
    EXPECT_EQ(draft["to"].str(), "friend@example.org");
    EXPECT_EQ(draft["subject"].str(), "For later");
    const Json::Array& parts = draft["parts"].array();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(textOf(parts[0]), std::string(kBody) + " More to say.");
    EXPECT_EQ(parts[1]["filename"].str(), "photo.png");
    EXPECT_EQ(parts[1]["type"].str(), "image/png");
    EXPECT_EQ(fromHex(parts[1]["hex"].str()), bytes);
}

TEST_F(MailComposerTest, ADraftNeverReplacesAnotherDraft) {
    // Files under every name the next seconds could give a draft.
    fs::create_directories(draftsFolder());
    const std::time_t now = std::time(nullptr);
    for (int second = 0; second < 5; ++second) {
        const std::time_t when = now + second;
        std::tm local{};
        localtime_r(&when, &local);
        char name[64];
        std::strftime(name, sizeof name, "Draft %Y-%m-%d %H.%M.%S.eml", &local);
        std::ofstream(draftsFolder() + "/" + name) << "an earlier draft";
    }
    std::set<std::string> subjects;
    for (const char* subject : {"First", "Second"}) {
        auto composer = presentComposer();
        composer->setSubject(subject);
        tap(composer->saveButton());
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultSaved);
        subjects.insert(subject);
    }

    const auto files = draftFiles();
    ASSERT_EQ(files.size(), 7u);
    std::set<std::string> saved;
    for (const auto& file : files) {
        const std::string contents = fileContents(draftsFolder() + "/" + file);
        if (contents == "an earlier draft") continue;
        for (const auto& subject : subjects) {
            if (contents.find("Subject: " + subject + "\r\n") != std::string::npos) {
                saved.insert(subject);
            }
        }
    }
    EXPECT_EQ(saved, subjects);
}

TEST_F(MailComposerTest, DraftsGoToTheUsersDataFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> dataHome;  // none: unset
        std::string folder;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", scratch.path("xdg"), scratch.path("xdg/quarvel/Drafts")},
        {"XDG_DATA_HOME unset", std::nullopt, scratch.path("home/.local/share/quarvel/Drafts")},
        {"XDG_DATA_HOME empty", "", scratch.path("home/.local/share/quarvel/Drafts")},
        {"XDG_DATA_HOME relative", "relative/data",
         scratch.path("home/.local/share/quarvel/Drafts")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(c.folder);
        if (c.dataHome) {
            setenv("XDG_DATA_HOME", c.dataHome->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        auto composer = presentComposer();
        tap(composer->saveButton());
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultSaved);
        std::error_code ec;
        EXPECT_EQ(std::distance(fs::directory_iterator(c.folder, ec), fs::directory_iterator()), 1);
    }
}

TEST_F(MailComposerTest, ASaveThatCannotBeWrittenReportsFailedWithAnError) {
    // A file where the drafts folder's parent should be.
    scratch.writeFile("data/quarvel", "not a folder");
    auto composer = presentComposer();
    tap(composer->saveButton());
    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultFailed);
    ASSERT_NE(delegate->calls[0].error, nullptr);
    EXPECT_EQ(delegate->calls[0].error->domain, MFMailComposeErrorDomain);
    EXPECT_EQ(delegate->calls[0].error->code, MFMailComposeErrorCodeSaveFailed);
    EXPECT_NE(delegate->calls[0].error->localizedDescription.find("could not be saved"),
              std::string::npos)
        << delegate->calls[0].error->localizedDescription;
}

TEST_F(MailComposerTest, AnHtmlBodyIsShownFormattedAndKeptAsItsText) {
    auto composer = presentComposer();
    composer->setMessageBodyIsHTML("<p>Hello <b>you</b> &amp; all</p>", true);
    EXPECT_EQ(composer->bodyEditor()->toPlainText(), "Hello you & all");
    tap(composer->saveButton());
    ASSERT_TRUE(waitForResult());
    Json drafts = decodeMessages(draftsFolder());
    ASSERT_EQ(drafts.array().size(), 1u);
    EXPECT_EQ(textOf(drafts[0]["parts"][0]), "Hello you & all");
}

TEST_F(MailComposerTest, CancelReportsCancelledOnceAndLeavesTheComposerToItsDelegate) {
    auto composer = presentComposer();
    delegate->dismisses = false;
    tap(composer->cancelButton());

    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultCancelled);
    EXPECT_EQ(delegate->calls[0].error, nullptr);
    EXPECT_EQ(delegate->calls[0].composer, composer);
    // Still shown: only the delegate dismisses it.
    EXPECT_EQ(composer->presentingViewController(), rootController);
    EXPECT_TRUE(composer->view()->widget()->isVisible());

    // A finished composer sends nothing more, whichever way it is asked.
    EXPECT_FALSE(composer->saveButton()->isEnabled());
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    for (const char* action : {"send:", "saveDraft:", "cancel:"}) {
        msgSend(composer, sel_registerName(action), nullptr);
    }
    settle();
    EXPECT_EQ(delegate->calls.size(), 1u);
    EXPECT_TRUE(draftFiles().empty());
}

TEST_F(MailComposerTest, SendWithoutARecipientFailsWithAClearError) {
    for (const char* typed : {"", " , ; "}) {
        SCOPED_TRACE(std::string("typed \"") + typed + "\"");
        auto composer = presentComposer();
        QTest::keyClicks(composer->toField(), typed);
        tap(composer->sendButton());
        ASSERT_TRUE(waitForResult());
        ASSERT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultFailed);
        ASSERT_NE(delegate->calls[0].error, nullptr);
        EXPECT_EQ(delegate->calls[0].error->domain, MFMailComposeErrorDomain);
        EXPECT_EQ(delegate->calls[0].error->code, MFMailComposeErrorCodeSendFailed);
        EXPECT_NE(delegate->calls[0].error->localizedDescription.find("recipient"),
                  std::string::npos)
            << delegate->calls[0].error->localizedDescription;
    }
}

TEST_F(MailComposerSendTest, SendDeliversTheMailWithItsAttachmentAndReportsSent) {
    std::string problem;
    auto server = LocalMailServer::start(&problem);
    if (!server) GTEST_SKIP() << problem;
    configureAccount("smtp://127.0.0.1:" + std::to_string(server->port()));
    const std::string bytes = allByteValues();
    auto composer = presentComposer(bytes, "notes.bin", "application/octet-stream");
    // A comma inside a quoted name does not separate addresses.
    QTest::keyClicks(composer->toField(), "friend@example.org; \"Doe, Jane\" <jane@example.net>");
    QTest::keyClicks(composer->subjectField(), "Notes");
    tap(composer->sendButton());

    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultSent);
    EXPECT_EQ(delegate->calls[0].error, nullptr);
    EXPECT_EQ(delegate->calls[0].composer, composer);
    EXPECT_EQ(composer->presentingViewController(), nullptr) << "the delegate dismissed it";

    Json messages = server->messages();
    ASSERT_EQ(messages.array().size(), 1u);
    const Json& received = messages[0];
    EXPECT_EQ(received["rcpt"].str(), "friend@example.org, jane@example.net");
    EXPECT_EQ(received["from"].str(), sender);
    EXPECT_EQ(received["subject"].str(), "Notes");
    const Json::Array& parts = received["parts"].array();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["type"].str(), "text/plain");
    EXPECT_EQ(textOf(parts[0]), kBody);
    EXPECT_EQ(parts[1]["disposition"].str(), "attachment");
    EXPECT_EQ(parts[1]["filename"].str(), "notes.bin");
    EXPECT_EQ(parts[1]["type"].str(), "application/octet-stream");
    EXPECT_EQ(fromHex(parts[1]["hex"].str()), bytes);
}

TEST_F(MailComposerSendTest, WhileTheServerHasNotAnsweredTheFormWaitsDisabled) {
    // A server that takes the connection and says nothing until the test hangs up.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    configureAccount("smtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    auto composer = presentComposer();
    QTest::keyClicks(composer->toField(), "friend@example.org");
    tap(composer->sendButton());
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 20000), 1) << "the composer never connected";
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);

    // The window keeps running its events while the mail is on its way.
    QTest::qWait(300);
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(composer->isSending());
    EXPECT_EQ(composer->navigationBarTitle(), "Sending\u2026");
    EXPECT_FALSE(composer->toField()->isEnabled());
    EXPECT_FALSE(composer->subjectField()->isEnabled());
    EXPECT_FALSE(composer->bodyEditor()->isEnabled());
    EXPECT_FALSE(composer->cancelButton()->isEnabled());
    EXPECT_FALSE(composer->saveButton()->isEnabled());
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    tap(composer->cancelButton());
    settle();
    EXPECT_TRUE(delegate->calls.empty()) << "a click on the disabled Cancel counted";

    close(connection);
    close(listener);
    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultFailed);
    ASSERT_NE(delegate->calls[0].error, nullptr);
    EXPECT_FALSE(delegate->calls[0].error->localizedDescription.empty());
    EXPECT_FALSE(composer->isSending());
}

TEST_F(MailComposerSendTest, AServerThatIsDownFailsTheMailAndThePasswordIsNowhereToBeSeen) {
    const int closedPort = freeLocalPort();
    ASSERT_NE(closedPort, 0);
    configureAccount("smtp://127.0.0.1:" + std::to_string(closedPort));
    auto composer = presentComposer();
    QTest::keyClicks(composer->toField(), "friend@example.org");
    tap(composer->sendButton());

    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultFailed);
    ASSERT_NE(delegate->calls[0].error, nullptr);
    const std::string& text = delegate->calls[0].error->localizedDescription;
    EXPECT_EQ(delegate->calls[0].error->domain, MFMailComposeErrorDomain);
    EXPECT_EQ(delegate->calls[0].error->code, MFMailComposeErrorCodeSendFailed);
    EXPECT_NE(text.find("could not be sent"), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;

    // Nor does the draft of the same mail hold it.
    auto again = presentComposer();
    QTest::keyClicks(again->toField(), "friend@example.org");
    tap(again->saveButton());
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(delegate->calls[0].result, MFMailComposeResultSaved);
    const auto files = draftFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string draft = fileContents(draftsFolder() + "/" + files[0]);
    EXPECT_NE(draft.find("friend@example.org"), std::string::npos);
    EXPECT_EQ(draft.find(kPassword), std::string::npos);
}

}  // namespace
