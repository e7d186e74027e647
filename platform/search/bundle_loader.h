#pragma once
// Loading a search bundle: a folder with an Info.plist that names its executable
// (CFBundleExecutable) and principal class (NSPrincipalClass).

#include <memory>
#include <string>

#include "platform/search/search_datastore.h"

struct LoadedBundle {
    std::shared_ptr<TLSearchDatastore> datastore;  // null when loading failed
    std::string error;                             // why, when it failed
};

// Reads the bundle's Info.plist, loads its executable, makes the principal class and returns
// the datastore. Every failure is returned with its reason and no datastore; nothing is thrown.
// A loaded executable is never unloaded, as classes it registered may point into it.
LoadedBundle loadSearchBundle(const std::string& bundlePath);

// Where the Quarvel search bundle is: under the device root when QUARVEL_ROOT is set and holds
// one, else `builtBundlePath` (the one the build made).
std::string defaultSearchBundlePath(const std::string& builtBundlePath);
