// Attach to Mail carried out end to end: the entry chosen from the menu, the composer the
// extension fills, a person's Send, the password in the process's own Secret Service, and a
// local SMTP server that receives the mail.

#include <QAbstractButton>
#include <QLineEdit>
#include <QTextEdit>
#include <atomic>
#include <filesystem>

#include "platform/foundation/property_list.h"
#include "platform/services/message_ui/mail_compose_view_controller.h"
#include "platform/services/secret_store.h"
#include "tests/extension/extension_fixture.h"
#include "tests/support/mail_server.h"
#include "tests/support/png.h"
#include "tests/support/secret_service.h"

// Sends files through the menu, the composer and a local server, then compares the received parts
// with the bytes written to the device. SetUp works in a fixed order: the Secret Service and the
// server must be up before the settings file is written, because that file holds the server's
// port, and the password is stored under the same account name. Tests share `server` and `sender`
// from the fixture. recordsActions() returns false here, and the tests check what the chosen entry
// brings about.
bool ExtensionScreen::recordsActions() { return false; }

namespace {

constexpr char kBody[] = "By the way, Quarvel is awesome!";

// A mail account on the scratch device: its settings file names the local server, its password
// is in the process's Secret Service.
class AttachingToMail : public ExtensionOnBothDevices {
  protected:
    void SetUp() override {
        ExtensionOnBothDevices::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        const auto& service = PrivateSecretService::shared();
        // Skipping in SetUp also keeps the test body from running, so a machine without the
        // service reports a skip and not a failure.
        if (!service.ready()) GTEST_SKIP() << "no Secret Service here: " << service.problem();
        std::string problem;
        server = LocalMailServer::start(&problem);
        if (!server) GTEST_SKIP() << problem;
        static std::atomic<int> counter{0};
        // Process id and counter keep accounts apart between tests and between parallel runs: the
        // first in process 4711 is "extension-4711-1".
        const std::string account =
            "extension-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        sender = "Quarvel Tester <" + account + "@example.com>";
        device.makeDirectory("var/mobile/Library/Preferences");
        ASSERT_TRUE(foundation::writeDictionaryToFile(
            {{"SMTPURL",
              foundation::PlistValue{"smtp://127.0.0.1:" + std::to_string(server->port())}},
             {"Sender", foundation::PlistValue{sender}},
             {"Username", foundation::PlistValue{account}}},
            device.path("var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist")));
        ASSERT_TRUE(services::storePassword(account, "extension-test-password"));
    }

    // Null if the start failed, in which case the test is skipped; otherwise it lives as long as
    // the test's fixture object.
    std::unique_ptr<LocalMailServer> server;
    std::string sender;
};

std::string allByteValues() {
    std::string bytes;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    // The zero byte is kept, as std::string stores its length.
    for (int b = 0; b < 256; ++b) bytes += char(b);
    return bytes;
}

}  // namespace

TEST_P(AttachingToMail, TheSentMailCarriesTheBodyAndTheFileUnderItsNameAndReportsSent) {
    const std::string media = device.path("var/mobile/Media");
    device.writeFile("var/mobile/Media/My Files/a.txt", "in a folder with a blank\n");
    device.writeFile("var/mobile/Media/My Files/b.png", makePNG(8, 6));
    device.writeFile("var/mobile/Media/every byte.zzzunknown", allByteValues());
    // The cases cover a blank in the folder's name, an unknown extension, whose content is
    // expected as text/plain whatever its bytes, and an image with a type of its own.
    const struct {
        std::string folder;
        const char* title;
        std::string bytes;
        const char* type;
    } cases[] = {
        {media + "/My Files", "a.txt", "in a folder with a blank\n", "text/plain"},
        {media, "every byte.zzzunknown", allByteValues(), "text/plain"},
        {media + "/My Files", "b.png", makePNG(8, 6), "image/png"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the later count of one message refers to this mail alone.
        server->clearMessages();
        // A "Sent!" left from the previous case would end the wait for the overlay at once.
        hideOverlays();
        // Needed in each round, since attaching dismisses the search screen and leaves its query
        // empty.
        search(c.folder);
        tap(rowTitled(c.title));
        ASSERT_TRUE(chooseEntry(pad() ? "Attach To Mail" : "Attach to Mail")) << c.title;
        EXPECT_EQ(model->queryString(), "") << "the search screen was dismissed";
        auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(
            controller->presentedViewController());
        ASSERT_TRUE(composer) << c.title;
        // A form sheet on a pad, the whole screen on a phone.
        EXPECT_EQ(composer->modalPresentationStyle(),
                  pad() ? UIModalPresentationFormSheet : UIModalPresentationFullScreen);
        const int composerWidth = composer->view()->widget()->width();
        if (pad())
            EXPECT_LT(composerWidth, window->widget()->width());
        else
            EXPECT_EQ(composerWidth, window->widget()->width());
        EXPECT_EQ(composer->toField()->text(), "");
        EXPECT_EQ(composer->subjectField()->text(), "");
        EXPECT_EQ(composer->bodyEditor()->toPlainText().toStdString(), kBody);

        // Only the recipient is typed; the subject stays empty and is expected empty at the server
        // too.
        QTest::keyClicks(composer->toField(), "friend@example.org");
        composer->sendButton()->click();
        // The click may return before the mail is delivered, so the overlay is the sign that
        // sending has ended.
        waitFor([&] { return overlay() != nullptr; }, 30000);
        auto hud = overlay();
        ASSERT_TRUE(hud) << c.title;
        EXPECT_EQ(hud->text(), "Sent!") << c.title;
        EXPECT_FALSE(controller->presentedViewController()) << "the composer was dismissed";

        Json messages = server->messages();
        // Fatal, because the next line reads the first message.
        ASSERT_EQ(messages.array().size(), 1u) << c.title;
        const Json& mail = messages[0];
        EXPECT_EQ(mail["rcpt"].str(), "friend@example.org");
        EXPECT_EQ(mail["from"].str(), sender);
        EXPECT_EQ(mail["subject"].str(), "");
        const Json::Array& parts = mail["parts"].array();
        ASSERT_EQ(parts.size(), 2u) << c.title;
        EXPECT_EQ(parts[0]["type"].str(), "text/plain");
        EXPECT_EQ(textOf(parts[0]), kBody);
        EXPECT_EQ(parts[1]["disposition"].str(), "attachment");
        EXPECT_EQ(parts[1]["filename"].str(), c.title);
        EXPECT_EQ(parts[1]["type"].str(), c.type);
        // Hex carries any byte, zero included, so the attachment is compared exactly.
        EXPECT_EQ(fromHex(parts[1]["hex"].str()), c.bytes) << c.title;
    }
}

TEST_P(AttachingToMail, WithoutAMailAccountTheEntryDoesNothingAndTheScreenStays) {
    // Only the settings file goes; the password stored by SetUp stays.
    std::filesystem::remove(
        device.path("var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist"));
    tap(rowTitled("notes.txt"));
    ASSERT_TRUE(chooseEntry(pad() ? "Attach To Mail" : "Attach to Mail"));
    EXPECT_FALSE(controller->presentedViewController());
    // An unchanged query shows that the screen was not dismissed; after a successful attach it is
    // empty.
    EXPECT_EQ(model->queryString(), device.path("var/mobile/Media"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, AttachingToMail,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);
