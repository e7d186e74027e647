// bench-plist: what reading property lists costs the search screen. A listing of the
// Applications folder with application names on reads one Info.plist per app; this times
// that listing, single reads of those Info.plists, and the reading of the hostile files in
// the broken inputs (which must be turned down, and quickly).

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "platform/foundation/property_list.h"
#include "platform/search/search_query.h"
#include "searchbundle/datastore.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::secondsSince;
using foundation::PlistArray;
using foundation::PlistDictionary;
using foundation::PlistValue;

namespace {

constexpr int kApps = 200;

PlistValue text(std::string s) { return PlistValue{std::move(s)}; }

PlistValue array(std::vector<PlistValue> items) {
    return PlistValue{std::make_shared<PlistArray>(std::move(items))};
}

PlistValue dictionary(PlistDictionary d) {
    return PlistValue{std::make_shared<PlistDictionary>(std::move(d))};
}

// An Info.plist as an App Store app carries it: some forty keys, icons, URL types,
// orientations and a few nested dictionaries.
PlistDictionary infoPlist(int app) {
    const std::string name = "App " + std::to_string(app);
    const std::string identifier = "com.example.app" + std::to_string(app);
    PlistDictionary d;
    d.emplace("CFBundleDisplayName", text(name));
    d.emplace("CFBundleName", text(name));
    d.emplace("CFBundleExecutable", text("App" + std::to_string(app)));
    d.emplace("CFBundleIdentifier", text(identifier));
    d.emplace("CFBundleVersion", text("4.2." + std::to_string(app)));
    d.emplace("CFBundleShortVersionString", text("4.2"));
    d.emplace("CFBundleDevelopmentRegion", text("en"));
    d.emplace("CFBundleInfoDictionaryVersion", text("6.0"));
    d.emplace("CFBundlePackageType", text("APPL"));
    d.emplace("CFBundleSignature", text("????"));
    d.emplace("LSRequiresIPhoneOS", PlistValue{true});
    d.emplace("UIPrerenderedIcon", PlistValue{false});
    d.emplace("MinimumOSVersion", text("4.3"));
    d.emplace("DTPlatformName", text("iphoneos"));
    d.emplace("DTPlatformVersion", text("5.0"));
    d.emplace("DTSDKName", text("iphoneos5.0"));
    d.emplace("DTXcode", text("0420"));
    d.emplace("DTCompiler", text("com.apple.compilers.llvm.clang.1_0"));
    d.emplace("BuildMachineOSBuild", text("11C74"));
    d.emplace("UIStatusBarHidden", PlistValue{false});
    d.emplace("UIStatusBarStyle", text("UIStatusBarStyleBlackOpaque"));
    d.emplace("UIDeviceFamily", array({PlistValue{uint64_t(1)}, PlistValue{uint64_t(2)}}));
    d.emplace("UIRequiredDeviceCapabilities", array({text("armv7"), text("still-camera")}));
    d.emplace(
        "UISupportedInterfaceOrientations",
        array({text("UIInterfaceOrientationPortrait"), text("UIInterfaceOrientationLandscapeLeft"),
               text("UIInterfaceOrientationLandscapeRight")}));
    d.emplace("CFBundleIconFiles",
              array({text("Icon.png"), text("Icon@2x.png"), text("Icon-72.png"),
                     text("Icon-Small.png"), text("Icon-Small@2x.png")}));
    PlistDictionary primary;
    primary.emplace("CFBundleIconFiles", array({text("Icon.png"), text("Icon@2x.png")}));
    primary.emplace("UIPrerenderedIcon", PlistValue{false});
    PlistDictionary icons;
    icons.emplace("CFBundlePrimaryIcon", dictionary(primary));
    d.emplace("CFBundleIcons", dictionary(icons));
    std::vector<PlistValue> urlTypes;
    for (int i = 0; i < 3; ++i) {
        PlistDictionary type;
        type.emplace("CFBundleURLName", text(identifier + ".url" + std::to_string(i)));
        type.emplace("CFBundleURLSchemes",
                     array({text("app" + std::to_string(app) + "s" + std::to_string(i))}));
        urlTypes.push_back(dictionary(type));
    }
    d.emplace("CFBundleURLTypes", array(urlTypes));
    std::vector<PlistValue> documentTypes;
    for (const char* kind : {"public.png", "public.jpeg", "com.adobe.pdf"}) {
        PlistDictionary type;
        type.emplace("CFBundleTypeName", text(kind));
        type.emplace("LSHandlerRank", text("Alternate"));
        type.emplace("LSItemContentTypes", array({text(kind)}));
        documentTypes.push_back(dictionary(type));
    }
    d.emplace("CFBundleDocumentTypes", array(documentTypes));
    PlistDictionary transport;
    transport.emplace("NSAllowsArbitraryLoads", PlistValue{true});
    d.emplace("NSAppTransportSecurity", dictionary(transport));
    d.emplace("UIBackgroundModes", array({text("audio"), text("location")}));
    d.emplace("UIApplicationExitsOnSuspend", PlistValue{false});
    d.emplace("UIFileSharingEnabled", PlistValue{true});
    d.emplace("NSLocationUsageDescription",
              text("Shows where the pictures in your library were taken."));
    d.emplace("NSPhotoLibraryUsageDescription",
              text("Opens pictures from your library to edit and share them."));
    return d;
}

// Removes the benchmark's temporary folder however main ends.
struct TempFolder {
    std::string path;
    ~TempFolder() {
        if (path.empty()) return;
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// A device root with application names switched on and kApps applications, every other one
// with a binary Info.plist. False when a file cannot be written.
bool makeDevice(const std::string& root, std::vector<std::string>& infoPaths) {
    std::error_code error;
    fs::create_directories(root + "/var/mobile/Library/Preferences", error);
    if (error) return false;
    PlistDictionary prefs;
    prefs.emplace("kGetApplicationNames", PlistValue{true});
    if (!foundation::writeDictionaryToFile(
            prefs, root + "/var/mobile/Library/Preferences/com.orvandel.quarvel.plist"))
        return false;
    for (int app = 0; app < kApps; ++app) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "6F1C%04X-2B9A-4C1E-9D3B-%012X", app, app * 7919);
        const std::string bundle =
            root + "/var/mobile/Applications/" + uuid + "/App" + std::to_string(app) + ".app";
        fs::create_directories(bundle, error);
        if (error) return false;
        for (const char* file : {"App", "Icon.png", "Default.png"})
            std::fclose(std::fopen((bundle + "/" + file).c_str(), "w"));
        infoPaths.push_back(bundle + "/Info.plist");
        if (!foundation::writeDictionaryToFile(infoPlist(app), infoPaths.back(), app % 2 == 1))
            return false;
    }
    return true;
}

// One listing of `dir`; the number of rows whose title is an application's name.
size_t listApplications(TLQuarvelSearchDatastore& datastore, const std::string& dir) {
    SDSearchQuery query(dir);
    size_t named = 0;
    query.setCommitHandler([&named](const SPSearchResultList& rows, int64_t) {
        for (const auto& row : rows)
            if (row.title.starts_with("App ")) ++named;
    });
    datastore.performQueryWithResultsPipe(query, query);
    return named;
}

}  // namespace

int main(int argc, char** argv) {
    int listings = 100;
    if (argc == 2) listings = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        std::fprintf(stderr, "usage: bench-plist [LISTINGS]\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "quarvel-bench-plist-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench-plist: cannot make a temporary folder\n");
        return 1;
    }
    TempFolder temp{pattern};
    const std::string root = temp.path + "/device";
    std::vector<std::string> infoPaths;
    if (!makeDevice(root, infoPaths)) {
        std::fprintf(stderr, "bench-plist: cannot make the device in %s\n", root.c_str());
        return 1;
    }
    ::setenv("QUARVEL_ROOT", root.c_str(), 1);
    std::unique_ptr<TLQuarvelSearchDatastore> datastore(TLQuarvelSearchDatastore::make());
    if (!datastore) {
        std::fprintf(stderr, "bench-plist: cannot make the datastore\n");
        return 1;
    }
    uintmax_t xmlBytes = 0, binaryBytes = 0;
    for (size_t i = 0; i < infoPaths.size(); ++i)
        (i % 2 ? binaryBytes : xmlBytes) += fs::file_size(infoPaths[i]);

    std::printf("Quarvel property-list benchmark\n");
    std::printf("  %d applications, Info.plist %ju bytes (XML) and %ju bytes (binary) on average\n",
                kApps, xmlBytes / (kApps / 2), binaryBytes / (kApps / 2));

    // The listing, as the search screen makes it.
    const std::string applications = root + "/var/mobile/Applications";
    if (size_t named = listApplications(*datastore, applications); named != kApps) {
        std::fprintf(stderr, "bench-plist: the listing named %zu of %d applications\n", named,
                     kApps);
        return 1;
    }
    std::vector<double> listingTimes;
    for (int i = 0; i < listings; ++i) {
        const auto start = Clock::now();
        listApplications(*datastore, applications);
        listingTimes.push_back(secondsSince(start));
    }
    std::printf("\nListing of the Applications folder, names on (%d listings)\n", listings);
    std::printf("  median %8.2f ms per listing\n", median(listingTimes) * 1e3);

    // The reads alone, XML and binary apart.
    for (int binary = 0; binary < 2; ++binary) {
        std::vector<double> readTimes;
        for (int round = 0; round < listings; ++round)
            for (size_t i = binary; i < infoPaths.size(); i += 2) {
                const auto start = Clock::now();
                auto info = foundation::dictionaryWithContentsOfFile(infoPaths[i]);
                readTimes.push_back(secondsSince(start));
                if (!info) {
                    std::fprintf(stderr, "bench-plist: cannot read %s\n", infoPaths[i].c_str());
                    return 1;
                }
            }
        std::printf("  %-6s Info.plist read  median %7.1f us\n", binary ? "binary" : "XML",
                    median(readTimes) * 1e6);
    }
    return 0;
}
