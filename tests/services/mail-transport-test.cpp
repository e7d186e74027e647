/*
 * Sends mail through sendMail to a local SMTP server and compares what the server recorded, read
 * back as JSON, with what was handed in. The fixture starts the server before each of its tests,
 * and account() builds the sender's settings from the port it got. The SendMail tests do without
 * that server and look only at the refusal and its text. The draft test sends nothing either: it
 * stores the text from mailDraftText in a folder and decodes it from there.
 */
#include "platform/services/mail_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/mail_server.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr const char* kBody = "By the way, Quarvel is awesome!";

// Gives 3 x 256 bytes plus a five-byte tail, 773 in all, with NUL, CR and LF among them. As 773 is
// not a multiple of three, a base64 form of it ends in padding.
std::string allByteValues() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        // The counter is an int because an unsigned 8-bit one would wrap to 0 before reaching 256
        // and the loop would not end.
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    }
    return bytes + "\r\n.\r\n";  // the SMTP end-of-data mark, which must not end the upload
}

// A local SMTP server for each case, on a port of its own.
class MailServerTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!LocalMailServer::available()) GTEST_SKIP() << "python3 with aiosmtpd is not installed";
        std::string problem;
        server_ = LocalMailServer::start(&problem);
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies and
        // account() may use server_ without a null check.
        ASSERT_TRUE(server_) << problem;
    }

    // Call it only once server_ is set. The last two fields, the user and password, stay empty, so
    // these mails go out without a login.
    services::MailAccount account() const {
        return {"smtp://127.0.0.1:" + std::to_string(server_->port()),
                "Quarvel User <user@example.com>", "", ""};
    }

    // GoogleTest builds a new fixture object for each test, so the server goes away with the test
    // that started it.
    std::unique_ptr<LocalMailServer> server_;
};

TEST_F(MailServerTest, AMailArrivesWithItsRecipientsSubjectBodyAndAttachment) {
    struct Case {
        const char* name;
        services::MailMessage message;
        // Bare addresses joined by a comma and a blank: display names are stripped and blank
        // entries of the message's list are dropped.
        const char* envelopeRecipients;
    };
    // The second body holds a line with a lone dot, which would end the SMTP data if sent as it
    // is, and a line with two leading dots, which would lose one unless the sender doubles the
    // first. Both must come back unchanged.
    const Case cases[] = {
        {"plain",
         {{"friend@example.org"},
          "notes.bin",
          kBody,
          {{"notes.bin", "application/octet-stream", allByteValues()}}},
         "friend@example.org"},
        {"international, two recipients and a blank entry",
         {{"", "first@example.org", "Zoë Second <second@example.net>"},
          "Grüße aus Köln: ein Betreff, der länger ist als ein einziges kodiertes Wort 日本語",
          "Zeile eins ü\n.\n..zwei Punkte\nFrom here on",
          {{"Résumé 2024 (final).png", "image/png", allByteValues()},
           {"a \"quoted\" name.txt", "text/plain", "plain text\n"}}},
         "first@example.org, second@example.net"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use one server, so the record is emptied first; otherwise the second case
        // would find two messages.
        server_->clearMessages();
        auto error = services::sendMail(account(), c.message);
        ASSERT_FALSE(error) << *error;

        Json messages = server_->messages();
        ASSERT_EQ(messages.array().size(), 1u);
        const Json& received = messages[0];
        EXPECT_EQ(received["rcpt"].str(), c.envelopeRecipients);
        EXPECT_EQ(received["subject"].str(), c.message.subject);
        EXPECT_EQ(received["from"].str(), "Quarvel User <user@example.com>");
        for (const auto& recipient : c.message.to) {
            // Searching for an empty string succeeds at position 0, so a check of the blank entry
            // would prove nothing.
            if (!recipient.empty()) {
                EXPECT_NE(received["to"].str().find(recipient), std::string::npos);
            }
        }
        const Json::Array& parts = received["parts"].array();
        // Part 0 is the body and attachment i is part i + 1; the second case has two attachments
        // and so three parts. The assertion also keeps the indexes below in range.
        ASSERT_EQ(parts.size(), 1 + c.message.attachments.size());
        EXPECT_EQ(parts[0]["type"].str(), "text/plain");
        EXPECT_EQ(textOf(parts[0]), c.message.body);
        for (size_t i = 0; i < c.message.attachments.size(); ++i) {
            const auto& sent = c.message.attachments[i];
            const Json& part = parts[i + 1];
            EXPECT_EQ(part["disposition"].str(), "attachment");
            EXPECT_EQ(part["filename"].str(), sent.fileName);
            EXPECT_EQ(part["type"].str(), sent.mimeType);
            // Attachment bytes come back as hex, since raw bytes such as 0xff alone are not valid
            // JSON text.
            EXPECT_EQ(fromHex(part["hex"].str()), sent.bytes);
        }
    }
}

TEST_F(MailServerTest, AMailWithoutAttachmentsIsOnePlainTextPart) {
    services::MailMessage message{{"friend@example.org"}, "Hello", kBody, {}};
    auto error = services::sendMail(account(), message);
    ASSERT_FALSE(error) << *error;
    Json messages = server_->messages();
    ASSERT_EQ(messages.array().size(), 1u);
    const Json::Array& parts = messages[0]["parts"].array();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["type"].str(), "text/plain");
    EXPECT_EQ(textOf(parts[0]), kBody);
}

TEST_F(MailServerTest, AMailWithoutARecipientIsRefusedAndNotSent) {
    // Three ways of naming nobody: one empty entry, no entries, and entries that are empty or only
    // blanks.
    for (const auto& to : std::vector<std::vector<std::string>>{{""}, {}, {"", "  "}}) {
        services::MailMessage message{to, "Subject", kBody, {{"a.txt", "text/plain", "x"}}};
        auto error = services::sendMail(account(), message);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("recipient"), std::string::npos) << *error;
    }
    // One check covers all three attempts, because nothing clears the server's record between
    // them.
    EXPECT_TRUE(server_->messages().array().empty());
}

TEST(SendMail, RefusesWhatCannotBeSentWithAnErrorText) {
    const std::string password = "pa55-w0rd-never-shown";
    int closedPort = freeLocalPort();
    ASSERT_NE(closedPort, 0);
    const std::string closedServer = "smtp://127.0.0.1:" + std::to_string(closedPort);
    // The message itself is valid, so each refusal below must come from the account.
    services::MailMessage message{{"friend@example.org"}, "Subject", kBody, {}};
    struct Case {
        const char* name;
        services::MailAccount account;
    };
    const Case cases[] = {
        {"no server listening", {closedServer, "user@example.com", "user", password}},
        {"a password in the server address",
         {"smtp://user:" + password + "@127.0.0.1:" + std::to_string(closedPort),
          "user@example.com", "", ""}},
        {"not an SMTP address", {"http://127.0.0.1:80", "user@example.com", "", password}},
        {"no address at all", {"", "user@example.com", "", ""}},
        {"no sender", {closedServer, "", "", ""}},
        {"a sender with a line break", {closedServer, "user@example.com\r\nBcc: x@y", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = services::sendMail(c.account, message);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->empty());
        // A server address or login quoted in the error must not carry the password along. In the
        // cases without a password this holds trivially.
        EXPECT_EQ(error->find(password), std::string::npos) << *error;
    }
}

TEST(SendMail, RefusesARecipientWithALineBreak) {
    services::MailAccount account{"smtp://127.0.0.1:1", "user@example.com", "", ""};
    // A line break ends an SMTP command, so the rest of this text would reach a server as a second
    // RCPT TO.
    services::MailMessage message{{"a@example.org\r\nRCPT TO:<b@example.org>"}, "S", kBody, {}};
    auto error = services::sendMail(account, message);
    ASSERT_TRUE(error);
    // A failed connection would give an error too; these words tie the refusal to the recipient
    // check.
    EXPECT_NE(error->find("not valid"), std::string::npos) << *error;
}

TEST(MailDraftText, IsTheWholeMessageMarkedUnsent) {
    if (pythonWith("email").empty()) GTEST_SKIP() << "python3 is not installed";
    services::MailMessage message{{"", "friend@example.org"},
                                  "Entwurf über Dateien",
                                  kBody,
                                  {{"photo.png", "image/png", allByteValues()}}};
    TempTree tree;
    std::string text = services::mailDraftText(message);
    // Mail lines end in CR LF. The attachment holds a line feed after byte 9, so the check passes
    // only if its bytes are encoded, not copied in. The test for i > 0 keeps a line feed at the
    // very start from reading before the text.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed";
        }
    }
    tree.writeFile("drafts/draft.eml", text);

    Json drafts = decodeMessages(tree.path("drafts"));
    ASSERT_EQ(drafts.array().size(), 1u);
    const Json& draft = drafts[0];
    EXPECT_EQ(draft["unsent"].str(), "1");
    EXPECT_EQ(draft["to"].str(), "friend@example.org");
    // The sender belongs to MailAccount, which a draft is not given, so this field reads back
    // empty.
    EXPECT_EQ(draft["from"].str(), "");
    EXPECT_EQ(draft["subject"].str(), message.subject);
    const Json::Array& parts = draft["parts"].array();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(textOf(parts[0]), kBody);
    EXPECT_EQ(parts[1]["filename"].str(), "photo.png");
    EXPECT_EQ(parts[1]["type"].str(), "image/png");
    EXPECT_EQ(fromHex(parts[1]["hex"].str()), message.attachments[0].bytes);
}

}  // namespace
