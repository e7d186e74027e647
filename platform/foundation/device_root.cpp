#include "platform/foundation/device_root.h"

#include <cstdlib>

namespace foundation {

std::string deviceRootPrefix() {
    const char* root = std::getenv("QUARVEL_ROOT");
    std::string prefix = root ? root : "";
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

std::string devicePath(std::string_view systemPath) {
    return deviceRootPrefix() + std::string(systemPath);
}

}  // namespace foundation
