#include "platform/search/bundle_loader.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/property_list.h"
#include "platform/search/datastore_registry.h"

namespace {

LoadedBundle failure(std::string why) { return LoadedBundle{nullptr, std::move(why)}; }

const std::string* stringEntry(const foundation::PlistDictionary& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.asString();
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

LoadedBundle loadSearchBundle(const std::string& bundlePath) {
    using namespace foundation;
    auto attrs = attributesOfItemAtPath(bundlePath);
    if (!attrs) return failure("no bundle at " + bundlePath);
    std::string infoPath = stringByAppendingPathComponent(bundlePath, "Info.plist");
    if (!fileExistsAtPath(infoPath)) return failure("the bundle has no Info.plist: " + infoPath);
    auto info = dictionaryWithContentsOfFile(infoPath);
    if (!info) return failure("Info.plist is not a property-list dictionary: " + infoPath);

    const std::string* executable = stringEntry(*info, "CFBundleExecutable");
    if (!executable) return failure("Info.plist names no executable (CFBundleExecutable)");
    if (!isPlainFileName(*executable))
        return failure("CFBundleExecutable must be a file name inside the bundle: " + *executable);
    const std::string* principal = stringEntry(*info, "NSPrincipalClass");
    if (!principal || principal->empty())
        return failure("Info.plist names no principal class (NSPrincipalClass)");

    std::string executablePath = stringByAppendingPathComponent(bundlePath, *executable);
    if (!fileExistsAtPath(executablePath))
        return failure("the bundle's executable is missing: " + executablePath);

    // The executable registers its classes while it loads. It stays loaded for the life of
    // the process, as the datastore's code lives in it.
    void* handle = dlopen(executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return failure("cannot load " + executablePath + ": " + (why ? why : "unknown error"));
    }
    if (!isDatastoreClassRegistered(*principal))
        return failure("the executable defines no class named " + *principal);
    auto datastore = makeDatastore(*principal);
    if (!datastore) return failure("the principal class " + *principal + " failed to initialise");
    return LoadedBundle{std::move(datastore), {}};
}

std::string defaultSearchBundlePath(const std::string& builtBundlePath) {
    const char* root = std::getenv("QUARVEL_ROOT");
    if (root && *root) {
        std::string rooted =
            foundation::devicePath("/Library/SearchLoader/SearchBundles/Quarvel.searchBundle");
        if (foundation::fileExistsAtPath(rooted)) return rooted;
    }
    return builtBundlePath;
}
