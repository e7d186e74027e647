#include "platform/services/mail_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/json.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kBody = "By the way, Quarvel is awesome!";

// Reads every message file of a folder with Python's own MIME parser and prints, per message,
// its headers and each leaf part with its decoded bytes in hex.
constexpr const char* kDecoder = R"(
import email, email.policy, json, os, sys
out = []
for name in sorted(os.listdir(sys.argv[1])):
    with open(os.path.join(sys.argv[1], name), 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append({'type': part.get_content_type(),
                      'filename': part.get_filename() or '',
                      'disposition': part.get_content_disposition() or '',
                      'hex': part.get_payload(decode=True).hex()})
    out.append({'to': str(msg.get('To', '')), 'subject': str(msg.get('Subject', '')),
                'from': str(msg.get('From', '')), 'rcpt': str(msg.get('X-RcptTo', '')),
                'unsent': str(msg.get('X-Unsent', '')), 'parts': parts})
print(json.dumps(out))
)";

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The text of a decoded text part, line ends made "\n" and the final one dropped.
std::string textOf(const Json& part) {
    std::string text;
    for (char c : fromHex(part["hex"].str())) {
        if (c != '\r') text += c;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string allByteValues() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    }
    return bytes + "\r\n.\r\n";  // the SMTP end-of-data mark, which must not end the upload
}

// A Python 3 interpreter that can `import module`, or "" when there is none.
std::string pythonWith(const std::string& module) {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (!dir.empty()) candidates.push_back(dir + "/python3");
        }
    }
    for (const auto& python : candidates) {
        if (access(python.c_str(), X_OK) != 0) continue;
        if (runProgram({python, "-c", "import " + module}).exitStatus == 0) return python;
    }
    return "";
}

int freeLocalPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool acceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Messages parsed by Python's MIME parser, or a failed test.
Json decodeMessages(const std::string& python, const std::string& folder) {
    ProgramResult decoded = runProgram({python, "-c", kDecoder, folder});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    std::string error;
    auto json = parseJson(decoded.out, &error);
    EXPECT_TRUE(json) << error << "\n" << decoded.out;
    return json ? *json : Json{};
}

// A local SMTP server (aiosmtpd) on 127.0.0.1 that keeps every message it accepts in a maildir.
class MailServerTest : public testing::Test {
  protected:
    void SetUp() override {
        python_ = pythonWith("aiosmtpd");
        if (python_.empty()) GTEST_SKIP() << "python3 with aiosmtpd is not installed";
        port_ = freeLocalPort();
        ASSERT_NE(port_, 0);
        std::vector<std::string> argv = {python_,    "-m",
                                         "aiosmtpd", "-n",
                                         "-l",       "127.0.0.1:" + std::to_string(port_),
                                         "-c",       "aiosmtpd.handlers.Mailbox",
                                         maildir()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::string log = tree_.path("server.log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawn(&server_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!acceptsConnections(port_)) {
            int status = 0;
            ASSERT_EQ(waitpid(server_, &status, WNOHANG), 0) << "the SMTP server exited";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the SMTP server is silent";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            int status = 0;
            waitpid(server_, &status, 0);
        }
    }

    std::string maildir() const { return tree_.path("maildir"); }

    // Removes the messages received so far (the server keeps its folders).
    void clearMailbox() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(maildir() + "/new", ec)) {
            fs::remove(entry.path(), ec);
        }
    }

    services::MailAccount account() const {
        return {"smtp://127.0.0.1:" + std::to_string(port_), "Quarvel User <user@example.com>", "",
                ""};
    }

    Json receivedMessages() const {
        std::error_code ec;
        if (!fs::exists(maildir() + "/new", ec)) return parseJson("[]").value();
        return decodeMessages(python_, maildir() + "/new");
    }

    TempTree tree_;
    std::string python_;
    int port_ = 0;
    pid_t server_ = -1;
};

TEST_F(MailServerTest, AMailArrivesWithItsRecipientsSubjectBodyAndAttachment) {
    struct Case {
        const char* name;
        services::MailMessage message;
        const char* envelopeRecipients;
    };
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
        clearMailbox();
        auto error = services::sendMail(account(), c.message);
        ASSERT_FALSE(error) << *error;

        Json messages = receivedMessages();
        ASSERT_EQ(messages.array().size(), 1u);
        const Json& received = messages[0];
        EXPECT_EQ(received["rcpt"].str(), c.envelopeRecipients);
        EXPECT_EQ(received["subject"].str(), c.message.subject);
        EXPECT_EQ(received["from"].str(), "Quarvel User <user@example.com>");
        for (const auto& recipient : c.message.to) {
            if (!recipient.empty()) {
                EXPECT_NE(received["to"].str().find(recipient), std::string::npos);
            }
        }
        const Json::Array& parts = received["parts"].array();
        ASSERT_EQ(parts.size(), 1 + c.message.attachments.size());
        EXPECT_EQ(parts[0]["type"].str(), "text/plain");
        EXPECT_EQ(textOf(parts[0]), c.message.body);
        for (size_t i = 0; i < c.message.attachments.size(); ++i) {
            const auto& sent = c.message.attachments[i];
            const Json& part = parts[i + 1];
            EXPECT_EQ(part["disposition"].str(), "attachment");
            EXPECT_EQ(part["filename"].str(), sent.fileName);
            EXPECT_EQ(part["type"].str(), sent.mimeType);
            EXPECT_EQ(fromHex(part["hex"].str()), sent.bytes);
        }
    }
}

TEST_F(MailServerTest, AMailWithoutAttachmentsIsOnePlainTextPart) {
    services::MailMessage message{{"friend@example.org"}, "Hello", kBody, {}};
    auto error = services::sendMail(account(), message);
    ASSERT_FALSE(error) << *error;
    Json messages = receivedMessages();
    ASSERT_EQ(messages.array().size(), 1u);
    const Json::Array& parts = messages[0]["parts"].array();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["type"].str(), "text/plain");
    EXPECT_EQ(textOf(parts[0]), kBody);
}

TEST_F(MailServerTest, AMailWithoutARecipientIsRefusedAndNotSent) {
    for (const auto& to : std::vector<std::vector<std::string>>{{""}, {}, {"", "  "}}) {
        services::MailMessage message{to, "Subject", kBody, {{"a.txt", "text/plain", "x"}}};
        auto error = services::sendMail(account(), message);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("recipient"), std::string::npos) << *error;
    }
    EXPECT_TRUE(receivedMessages().array().empty());
}

TEST(SendMail, RefusesWhatCannotBeSentWithAnErrorText) {
    const std::string password = "pa55-w0rd-never-shown";
    int closedPort = freeLocalPort();
    ASSERT_NE(closedPort, 0);
    const std::string closedServer = "smtp://127.0.0.1:" + std::to_string(closedPort);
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
        EXPECT_EQ(error->find(password), std::string::npos) << *error;
    }
}

TEST(SendMail, RefusesARecipientWithALineBreak) {
    services::MailAccount account{"smtp://127.0.0.1:1", "user@example.com", "", ""};
    services::MailMessage message{{"a@example.org\r\nRCPT TO:<b@example.org>"}, "S", kBody, {}};
    auto error = services::sendMail(account, message);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not valid"), std::string::npos) << *error;
}

TEST(MailDraftText, IsTheWholeMessageMarkedUnsent) {
    std::string python = pythonWith("email");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    services::MailMessage message{{"", "friend@example.org"},
                                  "Entwurf über Dateien",
                                  kBody,
                                  {{"photo.png", "image/png", allByteValues()}}};
    TempTree tree;
    std::string text = services::mailDraftText(message);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed";
        }
    }
    tree.writeFile("drafts/draft.eml", text);

    Json drafts = decodeMessages(python, tree.path("drafts"));
    ASSERT_EQ(drafts.array().size(), 1u);
    const Json& draft = drafts[0];
    EXPECT_EQ(draft["unsent"].str(), "1");
    EXPECT_EQ(draft["to"].str(), "friend@example.org");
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
