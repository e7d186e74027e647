#pragma once
// Secrets kept in the desktop's secret store (the freedesktop Secret Service, reached through
// libsecret): one per schema (a reverse-domain name saying whose secrets they are) and account
// name; the mail passwords are those of the mail schema. Nothing here writes a secret to a log,
// an error text or a file.

#include <chrono>
#include <optional>
#include <string>

namespace services {

// The secret kept under `schema` for `account`, or empty when there is none, when the Secret
// Service cannot be reached or does not answer in time, or when `account` is empty.
std::optional<std::string> lookupSecret(const std::string& schema, const std::string& account);

// Keeps `secret` (UTF-8 text) under `schema` for `account`, shown to the person as `label`,
// replacing any earlier one. False as storePassword.
bool storeSecret(const std::string& schema, const std::string& account, const std::string& label,
                 const std::string& secret);

// Removes what is kept under `schema` for `account`. False when the Secret Service cannot be
// reached or does not answer in time (nothing kept is no failure).
bool clearSecret(const std::string& schema, const std::string& account);

// The mail password kept for `account`, or empty when there is none, when the Secret Service cannot
// be reached or does not answer in time, or when `account` is empty.
std::optional<std::string> lookupPassword(const std::string& account);

// Keeps `password` (UTF-8 text) for `account` in the default collection, replacing any earlier
// one. False when the Secret Service cannot be reached, refuses or does not answer in time, and
// for an empty account name or a password that is not UTF-8 text.
bool storePassword(const std::string& account, const std::string& password);

// How long one call waits for the Secret Service, an unlock prompt included, before it gives up.
// The default is 25 seconds, the longest a D-Bus call waits for its answer anyway.
void setSecretStoreTimeout(std::chrono::milliseconds timeout);

}  // namespace services
