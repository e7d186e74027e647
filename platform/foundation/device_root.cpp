#include "platform/foundation/device_root.h"

#include <unistd.h>

#include <cstdlib>

namespace foundation {

namespace {

// `root` without "." components, empty components or a trailing "/"; ".." is kept, since
// removing it with the component before it would be wrong past a link.
std::string cleanRelative(std::string_view root) {
    std::string out;
    while (!root.empty()) {
        size_t slash = root.find('/');
        std::string_view part = root.substr(0, slash);
        root = slash == std::string_view::npos ? std::string_view() : root.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        out.append("/").append(part);
    }
    return out;
}

std::string currentDirectory() {
    char buffer[4096];
    const char* cwd = getcwd(buffer, sizeof buffer);
    return cwd && std::string_view(cwd) != "/" ? std::string(cwd) : std::string();
}

// The working directory the process started in: a relative root is taken against it, so that
// the device's paths stay the same when the process changes its working directory later.
const std::string startDirectory = currentDirectory();

// A relative QUARVEL_ROOT is made absolute once, when the process starts (this library loads
// before main), so the tools it starts in other working directories find the same root.
[[maybe_unused]] const bool rootSettled = [] {
    const char* root = std::getenv("QUARVEL_ROOT");
    if (!root || !*root || *root == '/') return false;
    std::string absolute = deviceRootPrefix();
    setenv("QUARVEL_ROOT", absolute.empty() ? "/" : absolute.c_str(), 1);
    return true;
}();

}  // namespace

std::string deviceRootPrefix() {
    const char* root = std::getenv("QUARVEL_ROOT");
    std::string prefix = root ? root : "";
    if (!prefix.empty() && prefix.front() != '/') return startDirectory + cleanRelative(prefix);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

std::string devicePath(std::string_view systemPath) {
    return deviceRootPrefix() + std::string(systemPath);
}

}  // namespace foundation
