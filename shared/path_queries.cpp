#include "shared/path_queries.h"

#include "platform/foundation/application_workspace.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/url_encoding.h"

namespace {

// An item whose attributes cannot be read has no type, so both questions built on this answer
// false for it.
bool hasFileType(const std::string& path, std::string_view type) {
    auto attributes = foundation::attributesOfItemAtPath(path);
    return attributes && attributes->fileType == type;
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isDirectoryAtPath(const std::string& path) {
    return hasFileType(path, foundation::NSFileTypeDirectory);
}

bool isSymbolicLinkAtPath(const std::string& path) {
    return hasFileType(path, foundation::NSFileTypeSymbolicLink);
}

bool isApplicationDirectory(const std::string& path) {
    static const char* const kForms[] = {
        "/var/mobile/Applications",  "/User/Applications",  "/private/var/mobile/Applications",
        "/var/mobile/Applications/", "/User/Applications/", "/private/var/mobile/Applications/",
    };
    // Plain text comparison: nothing is normalised or resolved, which is why the forms with a
    // trailing slash are listed too.
    for (const char* form : kForms)
        if (path == foundation::devicePath(form)) return true;
    return false;
}

std::optional<foundation::PlistDictionary> getApplicationInfoFromUUID(const std::string& uuid) {
    using namespace foundation;
    std::string container =
        stringByAppendingPathComponent(devicePath(kApplicationsDirectory), uuid);
    auto names = contentsOfDirectoryAtPath(container);
    if (!names) {
        // The failure comes back as a filled dictionary, so a caller must look for kErrorKey
        // before taking the result for an Info.plist.
        PlistDictionary error;
        error.emplace(kErrorKey, PlistValue{names.error()});
        return error;
    }
    std::string infoPath = container;
    for (const std::string& name : *names) {
        if (endsWith(name, ".app")) {
            infoPath = stringByAppendingPathComponent(
                stringByAppendingPathComponent(container, name), "Info.plist");
            // The first bundle in listing order wins. Without one, infoPath stays the container
            // folder, which gives no dictionary.
            break;
        }
    }
    return dictionaryWithContentsOfFile(infoPath);
}

bool isAppInstalled(const std::string& bundleIdentifier) {
    return foundation::defaultWorkspace().applicationIsInstalled(bundleIdentifier);
}

bool canOpenURL(const std::string& url) { return foundation::defaultWorkspace().canOpenURL(url); }

std::string fileSystemStringFromString(const std::string& string) {
    std::string out;
    out.reserve(string.size() + 8);
    for (char c : string) {
        if (c == ' ') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string uploadURLForPath(const std::string& path) {
    return "quarvel://" + foundation::percentEncodedPath(path);
}

std::optional<std::string> pathOfUploadURL(const std::string& url) {
    const size_t colon = url.find(':');
    std::string rest = colon == std::string::npos ? url : url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        const size_t pathStart = rest.find_first_of("/?#", 2);
        rest = pathStart == std::string::npos ? "" : rest.substr(pathStart);
    }
    std::string path = foundation::percentDecoded(rest.substr(0, rest.find_first_of("?#")));
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}
