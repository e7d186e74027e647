/*
 * Reads the mail account from a property list and joins it with a password from the secret store.
 * configuredMailAccount trims the settings, checks the server URL and the sender, and looks the
 * password up last, so unusable settings do not reach the secret store. Any failure gives an empty
 * result without saying which step it was. Nothing is kept here between calls.
 */
#include "platform/services/message_ui/mail_account.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/device_root.h"
#include "platform/foundation/property_list.h"
#include "platform/services/secret_store.h"

namespace services {

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A missing key, a value that is not a string and a blank string all give "", so the caller has
// one case to test.
std::string stringValue(const foundation::PlistDictionary& settings, const char* key) {
    auto entry = settings.find(key);
    if (entry == settings.end()) return "";
    const std::string* text = entry->second.asString();
    return text ? trimmed(*text) : "";
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An smtp:// or smtps:// URL with a host, and no password in its user part: a password lives
// only in the secret store.
bool isUsableServerURL(const std::string& url) {
    // The lower-case copy has the same length, so a position found in it also fits `url`.
    const std::string lower = lowercase(url);
    size_t schemeEnd = lower.starts_with("smtp://") ? 7 : lower.starts_with("smtps://") ? 8 : 0;
    if (schemeEnd == 0) return false;
    // The authority runs to the first '/', '?' or '#', or to the end of the text.
    const size_t end = url.find_first_of("/?#", schemeEnd);
    const std::string authority =
        url.substr(schemeEnd, end == std::string::npos ? end : end - schemeEnd);
    size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
        return false;
    }
    return at == std::string::npos ? !authority.empty() : at + 1 < authority.size();
}

// The bare address of "name@host" or "Name <name@host>".
std::string addressOf(const std::string& mailbox) {
    size_t open = mailbox.rfind('<');
    if (open != std::string::npos) {
        size_t close = mailbox.find('>', open);
        if (close != std::string::npos) return trimmed(mailbox.substr(open + 1, close - open - 1));
    }
    return trimmed(mailbox);
}

}  // namespace

std::string mailAccountSettingsPath() {
    return foundation::devicePath(
        "/var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist");
}

std::optional<MailAccount> configuredMailAccount() {
    auto settings = foundation::dictionaryWithContentsOfFile(mailAccountSettingsPath());
    if (!settings) return std::nullopt;
    MailAccount account;
    account.smtpURL = stringValue(*settings, "SMTPURL");
    account.sender = stringValue(*settings, "Sender");
    const std::string username = stringValue(*settings, "Username");
    if (!isUsableServerURL(account.smtpURL) || addressOf(account.sender).empty()) {
        return std::nullopt;
    }
    // Without a Username the key is the Sender exactly as written, display name included, while
    // the login name below is the bare address: "Ann <ann@host>" is looked up whole but logs in as
    // "ann@host".
    auto password = lookupPassword(username.empty() ? account.sender : username);
    if (!password) return std::nullopt;
    account.username = username.empty() ? addressOf(account.sender) : username;
    account.password = std::move(*password);
    return account;
}

}  // namespace services
