#pragma once
// The system account database.

#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// The user name of the account with user id `uid`, or empty when there is no such account.
std::optional<std::string> userNameForAccountID(uint32_t uid);

}  // namespace foundation
