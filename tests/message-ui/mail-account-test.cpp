#include "platform/services/message_ui/mail_account.h"

#include <fstream>

#include "platform/services/message_ui/mail_compose_view_controller.h"
#include "platform/services/secret_store.h"
#include "tests/message-ui/message_ui_fixture.h"

namespace {

using foundation::PlistDictionary;
using foundation::PlistValue;

class MailAccountTest : public SecretServiceTest {
  protected:
    // What the composer's class answers when asked through the runtime, as the extension may.
    static bool runtimeCanSendMail() {
        Class* composer = objc_getClass("MFMailComposeViewController");
        EXPECT_NE(composer, nullptr);
        EXPECT_STREQ(class_getName(class_getSuperclass(composer)), "UINavigationController");
        return msgSend<bool>(objc_getClassObject(composer), selector<"canSendMail">());
    }
};

TEST_F(MailAccountTest, MailCanBeSentOnlyWithTheSettingsFileAndThePasswordInTheSecretStore) {
    const std::string sender = uniqueName("tester") + "@example.com";
    EXPECT_FALSE(MFMailComposeViewController::canSendMail()) << "no settings file";
    EXPECT_FALSE(runtimeCanSendMail());

    writeMailSettings(
        {{"SMTPURL", plistString("smtp://127.0.0.1:2525")}, {"Sender", plistString(sender)}});
    EXPECT_FALSE(MFMailComposeViewController::canSendMail()) << "no password stored";
    EXPECT_FALSE(runtimeCanSendMail());

    ASSERT_TRUE(services::storePassword(sender, "secret"));
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());
    EXPECT_TRUE(runtimeCanSendMail());
}

TEST_F(MailAccountTest, ThePasswordIsKeptUnderTheUsernameOrElseTheSender) {
    const std::string address = uniqueName("tester") + "@example.com";
    const std::string sender = "Quarvel Tester <" + address + ">";
    const std::string username = uniqueName("login");
    struct Case {
        const char* name;
        PlistDictionary settings;
        std::string storedUnder;
        std::optional<std::string> login;  // the account's login name; none: no account
    };
    const Case cases[] = {
        {"a username",
         {{"SMTPURL", plistString("smtps://mail.example.com:465")},
          {"Sender", plistString(sender)},
          {"Username", plistString(username)}},
         username,
         username},
        {"no username: the sender's address logs in",
         {{"SMTPURL", plistString("smtps://mail.example.com:465")},
          {"Sender", plistString(sender)}},
         sender,
         address},
        {"a username, but the password kept under the sender",
         {{"SMTPURL", plistString("smtps://mail.example.com:465")},
          {"Sender", plistString(sender)},
          {"Username", plistString(username + ".elsewhere")}},
         sender,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeMailSettings(c.settings);
        const std::string password = "pw for " + c.storedUnder;
        ASSERT_TRUE(services::storePassword(c.storedUnder, password));
        auto account = services::configuredMailAccount();
        ASSERT_EQ(account.has_value(), c.login.has_value());
        if (!account) continue;
        EXPECT_EQ(account->smtpURL, "smtps://mail.example.com:465");
        EXPECT_EQ(account->sender, sender);
        EXPECT_EQ(account->username, *c.login);
        EXPECT_EQ(account->password, password);
    }
}

TEST_F(MailAccountTest, SettingsWithoutAUsableServerOrSenderGiveNoAccount) {
    const std::string sender = uniqueName("tester") + "@example.com";
    ASSERT_TRUE(services::storePassword(sender, "secret"));
    struct Case {
        const char* name;
        PlistDictionary settings;
        bool usable;
    };
    const Case cases[] = {
        {"usable, for comparison",
         {{"SMTPURL", plistString("SMTP://127.0.0.1:2525")}, {"Sender", plistString(sender)}},
         true},
        {"no server", {{"Sender", plistString(sender)}}, false},
        {"an empty server", {{"SMTPURL", plistString("")}, {"Sender", plistString(sender)}}, false},
        {"not an SMTP URL",
         {{"SMTPURL", plistString("http://127.0.0.1:2525")}, {"Sender", plistString(sender)}},
         false},
        {"no host", {{"SMTPURL", plistString("smtp://")}, {"Sender", plistString(sender)}}, false},
        {"a password in the server address",
         {{"SMTPURL", plistString("smtp://tester:secret@127.0.0.1:2525")},
          {"Sender", plistString(sender)}},
         false},
        {"no sender", {{"SMTPURL", plistString("smtp://127.0.0.1:2525")}}, false},
        {"a blank sender",
         {{"SMTPURL", plistString("smtp://127.0.0.1:2525")}, {"Sender", plistString("  ")}},
         false},
        {"a server that is not text",
         {{"SMTPURL", PlistValue{true}}, {"Sender", plistString(sender)}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeMailSettings(c.settings);
        EXPECT_EQ(services::configuredMailAccount().has_value(), c.usable);
        EXPECT_EQ(MFMailComposeViewController::canSendMail(), c.usable);
    }
    std::ofstream(services::mailAccountSettingsPath(), std::ios::trunc) << "not a property list";
    EXPECT_FALSE(MFMailComposeViewController::canSendMail()) << "a damaged settings file";
}

}  // namespace
