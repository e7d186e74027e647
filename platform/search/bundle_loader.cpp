#include "platform/search/bundle_loader.h"

#include <dlfcn.h>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/property_list.h"
#include "platform/search/datastore_registry.h"

namespace {

std::unexpected<BundleLoadError> refused(BundleLoadStage stage, std::string reason) {
    return std::unexpected(BundleLoadError{stage, std::move(reason)});
}

const std::string* stringEntry(const foundation::PlistDictionary& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.asString();
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string_view bundleLoadStageName(BundleLoadStage stage) {
    switch (stage) {
        case BundleLoadStage::bundleFolder:
            return "bundle folder";
        case BundleLoadStage::infoPlist:
            return "Info.plist";
        case BundleLoadStage::executableKey:
            return kBundleExecutableKey;
        case BundleLoadStage::principalClassKey:
            return kBundlePrincipalClassKey;
        case BundleLoadStage::executableFile:
            return "executable file";
        case BundleLoadStage::dynamicLoad:
            return "dynamic load";
        case BundleLoadStage::classLookup:
            return "class lookup";
        case BundleLoadStage::interfaceIdentity:
            return "interface identity";
        case BundleLoadStage::instantiation:
            return "instantiation";
    }
    return "unknown stage";
}

std::expected<std::shared_ptr<TLSearchDatastore>, BundleLoadError> loadSearchBundle(
    const std::string& bundlePath) {
    using namespace foundation;
    using Stage = BundleLoadStage;
    if (!attributesOfItemAtPath(bundlePath))
        return refused(Stage::bundleFolder, "no bundle at " + bundlePath);
    std::string infoPath = stringByAppendingPathComponent(bundlePath, "Info.plist");
    if (!fileExistsAtPath(infoPath))
        return refused(Stage::infoPlist, "the bundle has no Info.plist: " + infoPath);
    auto info = dictionaryWithContentsOfFile(infoPath);
    if (!info)
        return refused(Stage::infoPlist,
                       "Info.plist is not a property-list dictionary: " + infoPath);

    const std::string* executable = stringEntry(*info, kBundleExecutableKey);
    if (!executable)
        return refused(Stage::executableKey, std::string("Info.plist names no executable (") +
                                                 kBundleExecutableKey + ")");
    if (!isPlainFileName(*executable))
        return refused(Stage::executableKey,
                       std::string(kBundleExecutableKey) +
                           " must be a file name inside the bundle: " + *executable);
    const std::string* principal = stringEntry(*info, kBundlePrincipalClassKey);
    if (!principal || principal->empty())
        return refused(
            Stage::principalClassKey,
            std::string("Info.plist names no principal class (") + kBundlePrincipalClassKey + ")");

    std::string executablePath = stringByAppendingPathComponent(bundlePath, *executable);
    if (!fileExistsAtPath(executablePath))
        return refused(Stage::executableFile,
                       "the bundle's executable is missing: " + executablePath);

    // The executable registers its classes while it loads. It stays loaded for the life of
    // the process, as the datastore's code lives in it.
    void* handle = dlopen(executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return refused(Stage::dynamicLoad,
                       "cannot load " + executablePath + ": " + (why ? why : "unknown error"));
    }
    std::optional<std::string> interface = datastoreClassInterface(*principal);
    if (!interface)
        return refused(Stage::classLookup, "the executable defines no class named " + *principal);
    // Checked before the class makes anything: a class built against another interface may
    // not lay out its methods where this host calls them.
    if (*interface != kSearchDatastoreInterface)
        return refused(Stage::interfaceIdentity, "the class " + *principal + " implements " +
                                                     *interface + ", not " +
                                                     kSearchDatastoreInterface);
    auto datastore = makeDatastore(*principal);
    if (!datastore)
        return refused(Stage::instantiation,
                       "the principal class " + *principal + " failed to initialise");
    return datastore;
}

std::string defaultSearchBundlePath(const std::string& builtBundlePath) {
    std::string device =
        foundation::devicePath("/Library/SearchLoader/SearchBundles/Quarvel.searchBundle");
    return foundation::fileExistsAtPath(device) ? device : builtBundlePath;
}
