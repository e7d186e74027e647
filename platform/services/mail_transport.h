#pragma once
// Sending one mail through an SMTP server (libcurl), and the RFC 5322 text of a message.

#include <optional>
#include <string>
#include <vector>

namespace services {

struct MailAccount {
    std::string smtpURL;   // smtp://host:port (STARTTLS when offered) or smtps://host:port
    std::string sender;    // the From address, "name@host" or "Name <name@host>"
    std::string username;  // empty: the server is used without logging in
    std::string password;  // never written to a log or an error text
};

struct MailMessage {
    std::vector<std::string> to;  // addresses; blank entries are ignored
    std::string subject;
    std::string body;  // plain text, UTF-8
    struct Attachment {
        std::string fileName;
        std::string mimeType;
        std::string bytes;
    };
    std::vector<Attachment> attachments;
};

// Sends the message through the account's server and waits for the server's answer. Empty on
// success, else a text saying what went wrong. A message without any recipient is refused
// before the server is contacted.
std::optional<std::string> sendMail(const MailAccount& account, const MailMessage& message);

// The message as RFC 5322 text (MIME, CRLF line ends), without a sender, marked as unsent: what
// a draft file holds.
std::string mailDraftText(const MailMessage& message);

}  // namespace services
