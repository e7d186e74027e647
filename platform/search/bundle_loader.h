#pragma once
// Loading a search bundle: a folder with an Info.plist that names its executable and principal
// class. Loading goes in checked steps, in the order of BundleLoadStage; the first step that
// refuses ends it, and the error says which step it was and why. Nothing is thrown. A loaded
// executable is never unloaded, as classes it registered may point into it.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/search/search_datastore.h"

// The Info.plist keys the host reads.
inline constexpr char kBundleExecutableKey[] = "CFBundleExecutable";
inline constexpr char kBundlePrincipalClassKey[] = "NSPrincipalClass";

// The steps of loading a bundle, in the order they run.
enum class BundleLoadStage {
    bundleFolder,       // the path names nothing
    infoPlist,          // no Info.plist, or one that holds no dictionary
    executableKey,      // no executable named, or a name that leaves the bundle folder
    principalClassKey,  // no principal class named
    executableFile,     // the named executable is not in the bundle
    linkedBuild,        // the program carries the executable linked in, and this is another build
    dynamicLoad,        // the system's loader refused the executable
    classLookup,        // the executable registered no class of the principal class's name
    interfaceIdentity,  // the class was built against another datastore interface
    instantiation,      // the class failed to make its datastore
};

// A few words naming the step, for messages: "Info.plist", "dynamic load", ...
std::string_view bundleLoadStageName(BundleLoadStage stage);

// Why a bundle was refused: the step that refused it and the reason, which names the file,
// key or class concerned.
struct BundleLoadError {
    BundleLoadStage stage;
    std::string reason;
};

// A bundle's executable linked into the program itself: `buildId` is that executable's GNU
// build ID in hex, `registerClasses` registers its classes as loading it would.
struct LinkedBundleExecutable {
    std::string_view buildId;
    void (*registerClasses)();
};

// Reads the bundle's Info.plist, loads its executable, checks that the principal class was
// built against this host's datastore interface and makes it. With `linked`, nothing is
// loaded: an executable of that build ID registers the linked classes instead, and another
// build is refused (BundleLoadStage::linkedBuild), as a program that carries its own copy of
// the search runtime could not share it with a loaded executable.
std::expected<std::shared_ptr<TLSearchDatastore>, BundleLoadError> loadSearchBundle(
    const std::string& bundlePath, const LinkedBundleExecutable* linked = nullptr);

// The GNU build ID of the ELF file at `path`, in hex, or empty when it has none; an error when
// the file cannot be read or is no 64-bit ELF file.
std::expected<std::string, std::string> elfBuildId(const std::string& path);

// Where the Quarvel search bundle is: the device's own (under the device root, or where the
// package installed it) when there is one, else `builtBundlePath` (the one the build made).
std::string defaultSearchBundlePath(const std::string& builtBundlePath);
