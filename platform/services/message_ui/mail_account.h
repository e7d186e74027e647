#pragma once
// The mail account the composer sends through: its settings in a property list under the device
// root, and its password in the desktop's secret store.

#include <optional>
#include <string>

#include "platform/services/mail_transport.h"

namespace services {

// "/var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist" under the device root. A
// dictionary with "SMTPURL" (smtp://host:port or smtps://host:port), "Sender" (the From
// address) and, when the server's login name is not the sender's address, "Username". The
// password is never in this file: the secret store keeps it under the Username, or under the
// Sender when there is no Username.
std::string mailAccountSettingsPath();

// The account of the settings file with its password from the secret store. Empty when the file
// is missing, its server address is not an smtp:// or smtps:// URL or carries a password of its
// own, it names no sender, or the secret store holds no password for the account. Without a
// Username the sender's address is the login name.
std::optional<MailAccount> configuredMailAccount();

}  // namespace services
