#include "platform/foundation/device_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

// An absolute path from the environment, or "" when it is unset or relative.
std::string absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::string(value) : std::string();
}

std::string homeDirectory() {
    std::string home = absoluteFromEnvironment("HOME");
    if (!home.empty()) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return found->pw_dir;
    return "/";
}

// The user's XDG folder `variable`, or `fallback` under the home directory.
std::string userFolder(const char* variable, std::string_view fallback) {
    std::string folder = absoluteFromEnvironment(variable);
    return folder.empty() ? homeDirectory() + std::string(fallback) : folder;
}

// Whether `path` is `folder` or lies in it.
bool isWithin(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

enum class Base { system, userConfig, userData, home };

struct Place {
    std::string_view device;     // a folder as the device names it
    Base base;                   // what `installed` is under
    std::string_view installed;  // where it is on the installed system
};

// The first folder that holds a path decides where it goes.
constexpr Place kInstalledLayout[] = {
    {"/Library/SearchLoader/SearchBundles", Base::system, "/usr/lib/quarvel/SearchBundles"},
    {"/Library/MobileSubstrate/DynamicLibraries", Base::system,
     "/usr/lib/quarvel/DynamicLibraries"},
    {"/Library/Application Support", Base::system, "/usr/share/quarvel"},
    {"/var/mobile/Library/Preferences", Base::userConfig, "/quarvel"},
    {"/var/mobile", Base::userData, "/quarvel/mobile"},
    {"/var/root", Base::home, ""},
};

// Other names the device gives its user folder.
constexpr std::string_view kMobileAliases[] = {"/private/var/mobile", "/User"};

}  // namespace

bool usesInstalledLayout() { return std::getenv("QUARVEL_ROOT") == nullptr; }

std::string installedPath(std::string_view systemPath) {
    std::string path(systemPath);
    for (std::string_view alias : kMobileAliases)
        if (isWithin(path, alias)) path = "/var/mobile" + path.substr(alias.size());
    for (const Place& place : kInstalledLayout) {
        if (!isWithin(path, place.device)) continue;
        std::string base;
        switch (place.base) {
            case Base::system:
                break;
            case Base::userConfig:
                base = userFolder("XDG_CONFIG_HOME", "/.config");
                break;
            case Base::userData:
                base = userFolder("XDG_DATA_HOME", "/.local/share");
                break;
            case Base::home:
                base = homeDirectory();
                break;
        }
        return base + std::string(place.installed) + path.substr(place.device.size());
    }
    return path;
}

std::string deviceRootPrefix() {
    const char* root = std::getenv("QUARVEL_ROOT");
    std::string prefix = root ? root : "";
    if (!prefix.empty() && prefix.front() != '/') return startDirectory + cleanRelative(prefix);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

std::string devicePath(std::string_view systemPath) {
    if (usesInstalledLayout()) return installedPath(systemPath);
    return deviceRootPrefix() + std::string(systemPath);
}

std::string devicePathOrBuilt(std::string_view systemPath, const std::string& builtPath) {
    std::string device = devicePath(systemPath);
    return ::access(device.c_str(), F_OK) == 0 ? device : builtPath;
}

}  // namespace foundation
