#pragma once
// Passwords kept in the desktop's secret store (the freedesktop Secret Service, reached through
// libsecret), one per mail account name. Nothing here writes a password to a log, an error text
// or a file.

#include <chrono>
#include <optional>
#include <string>

namespace services {

// The password kept for `account`, or empty when there is none, when the Secret Service cannot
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
