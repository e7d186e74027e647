/*
 * Looks a user id up through the reentrant getpwuid_r, whose strings live in the local buffer, so
 * the name is copied out before returning.
 */
#include "platform/foundation/account_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace foundation {

std::optional<std::string> userNameForAccountID(uint32_t uid) {
    std::vector<char> buffer(1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 1024 bytes to at most 1 MiB.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_name) return std::nullopt;
        return std::string(found->pw_name);
    }
}

}  // namespace foundation
