#include "platform/foundation/root_rights.h"

#include <unistd.h>

#include "platform/foundation/device_root.h"

namespace foundation {

std::vector<std::string> commandWithRootRights(const std::string& tool,
                                               const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    // pkexec takes the program's path as it stands and checks it against the policy.
    if (usesInstalledLayout() && access(kPkexecPath, X_OK) == 0) command.push_back(kPkexecPath);
    command.push_back(tool);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace foundation
