#include "platform/foundation/root_rights.h"

#include <unistd.h>

#include "platform/foundation/device_root.h"

namespace foundation {

namespace {

// The device's pkexec: the system's own when installed; under a device root, that root's, which
// a staged device does not have.
std::string pkexecPath() { return devicePath(kPkexecPath); }

}  // namespace

std::vector<std::string> commandWithRootRights(const std::string& tool,
                                               const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    // pkexec takes the program's path as it stands and checks it against the policy.
    if (const std::string pkexec = pkexecPath(); access(pkexec.c_str(), X_OK) == 0)
        command.push_back(pkexec);
    command.push_back(tool);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool rootRightsWereRefused(const std::string& program, int exitStatus) {
    return (exitStatus == kPkexecNotAuthorised || exitStatus == kPkexecCannotAsk) &&
           program == pkexecPath();
}

}  // namespace foundation
