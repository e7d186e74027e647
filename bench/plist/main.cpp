// bench-plist: what reading property lists costs the search screen. A listing of the
// Applications folder with application names on reads one Info.plist per app; this times
// that listing, single reads of those Info.plists and the guard's share of them, the reading
// of each broken input (which must be turned down, and quickly), and a long binary array.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/property_list_guard.h"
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

// Has to be even: makeDevice writes every second Info.plist in binary, so 200 gives 100 XML and
// 100 binary files, and main divides each total of bytes by kApps / 2. With 201 there would be 101
// XML files, still divided by 100.
constexpr int kApps = 200;

// Taking a std::string turns a literal into a string before it reaches PlistValue, so a const
// char* cannot end up converted to a bool.
PlistValue text(std::string s) { return PlistValue{std::move(s)}; }

// The items move into one shared PlistArray and the value holds a pointer to it, so copying the
// value later shares the items instead of copying them.
PlistValue array(std::vector<PlistValue> items) {
    return PlistValue{std::make_shared<PlistArray>(std::move(items))};
}

PlistValue dictionary(PlistDictionary d) {
    return PlistValue{std::make_shared<PlistDictionary>(std::move(d))};
}

// An Info.plist as an App Store app carries it: some forty keys, icons, URL types,
// orientations and a few nested dictionaries.
PlistDictionary infoPlist(int app) {
    // The number runs through name, identifier and version, so that no two applications carry the
    // same plist: app 7 becomes "App 7", "com.example.app7" and "4.2.7". The space in "App 7"
    // matters: listApplications counts titles that start with "App ", which the bundle folder's
    // "App7.app" does not.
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
    // Three entries, each a dictionary with an array of one scheme inside: app 7 gets "app7s0",
    // "app7s1" and "app7s2". Counting the outermost dictionary, that puts four containers inside
    // each other. Each type has to be complete before dictionary() takes its copy.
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
        // An empty path means there is nothing to remove. The overload with an error code keeps
        // remove_all from throwing out of a destructor, which would end the program; a folder that
        // cannot be removed is left behind without a message.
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
        // Folder names have the 8-4-4-4-12 form of a UUID: 36 characters and the closing zero fit
        // the 40 bytes. The app number in the first group keeps them distinct; app 199 gives
        // 6F1C00C7-2B9A-4C1E-9D3B-000000180BC9.
        std::snprintf(uuid, sizeof uuid, "6F1C%04X-2B9A-4C1E-9D3B-%012X", app, app * 7919);
        const std::string bundle =
            root + "/var/mobile/Applications/" + uuid + "/App" + std::to_string(app) + ".app";
        fs::create_directories(bundle, error);
        if (error) return false;
        for (const char* file : {"App", "Icon.png", "Default.png"})
            std::fclose(std::fopen((bundle + "/" + file).c_str(), "w"));
        // Position i in infoPaths is application i. measureReads and the byte totals in main tell
        // XML from binary by the parity of that position alone, so nothing may be skipped or
        // reordered here.
        infoPaths.push_back(bundle + "/Info.plist");
        if (!foundation::writeDictionaryToFile(infoPlist(app), infoPaths.back(), app % 2 == 1))
            return false;
    }
    return true;
}

// One listing of `dir`; the number of rows whose title is an application's name.
size_t listApplications(TLQuarvelSearchDatastore& datastore, const std::string& dir) {
    // The query serves as its own results pipe: it is passed twice, and the commit handler set on
    // it sees the rows. The handler adds to a local by reference, so the count returned holds what
    // was committed before performQueryWithResultsPipe came back.
    SDSearchQuery query(dir);
    size_t named = 0;
    query.setCommitHandler([&named](SPCommittedResults rows, int64_t) {
        for (const auto& row : *rows)
            if (row.title().starts_with("App ")) ++named;
    });
    datastore.performQueryWithResultsPipe(query, query);
    return named;
}

// Single reads of the Info.plists, XML and binary apart, and the guard's share of them.
bool measureReads(const std::vector<std::string>& infoPaths, int rounds) {
    std::printf("\nSingle Info.plist reads (dictionaryWithContentsOfFile), %d rounds\n", rounds);
    for (int binary = 0; binary < 2; ++binary) {
        std::vector<double> readTimes, guardTimes;
        // Starting at 0 or 1 and stepping by 2 picks the files of one form. Each round goes
        // through all 100 of them, so the medians rest on 100 x rounds samples per form.
        for (int round = 0; round < rounds; ++round)
            for (size_t i = binary; i < infoPaths.size(); i += 2) {
                auto start = Clock::now();
                auto info = foundation::dictionaryWithContentsOfFile(infoPaths[i]);
                readTimes.push_back(secondsSince(start));
                if (!info) {
                    std::fprintf(stderr, "bench-plist: cannot read %s\n", infoPaths[i].c_str());
                    return false;
                }
                // Loaded a second time, outside the clock, so that guardTimes holds the measuring
                // of bytes already in memory while readTimes holds the whole way from file to
                // dictionary.
                const foundation::FileContents file =
                    foundation::readRegularFile(infoPaths[i], 1u << 20);
                start = Clock::now();
                const auto measure = foundation::measurePropertyList(file.bytes);
                guardTimes.push_back(secondsSince(start));
                if (measure.hazard != foundation::PlistHazard::None) return false;
            }
        const double read = median(readTimes), guard = median(guardTimes);
        std::printf("  %-6s read median %7.1f us, of which the guard %5.1f us (%4.1f%%)\n",
                    binary ? "binary" : "XML", read * 1e6, guard * 1e6, 100 * guard / read);
    }
    return true;
}

// Each broken input: how long it takes to be turned down, and why.
void measureHostileFiles() {
    std::printf("\nBroken inputs (median of 5 reads; the guard's verdict)\n");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(BROKEN_PLISTS_DIR))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::vector<double> times;
        bool dictionary = false;
        // The flag keeps the answer of the last of the five reads. It is printed and not acted on:
        // this function returns nothing, so a broken input that did yield a dictionary would show
        // in the table without ending the benchmark.
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            dictionary = foundation::dictionaryWithContentsOfFile(file).has_value();
            times.push_back(secondsSince(start));
        }
        // The guard is asked separately, on bytes loaded after the timing, because the flag above
        // says whether there was a dictionary and not why there was none.
        const foundation::FileContents bytes = foundation::readRegularFile(file, 64u << 20);
        const auto measure = foundation::measurePropertyList(bytes.bytes);
        std::printf("  %-34s %9ju bytes %9.2f ms  %-15s %s\n", file.filename().c_str(),
                    static_cast<uintmax_t>(fs::file_size(file)), median(times) * 1e3,
                    foundation::plistHazardName(measure.hazard),
                    dictionary ? "a dictionary" : "no dictionary");
    }
}

// A binary array of many items: libplist finds a binary array's items by index only by
// counting from the first, so reading them by index takes time that grows with the square.
bool measureLongArray(const std::string& path) {
    // At 50,000 items, counting from the first for each index adds up to 0 + 1 + ... + 49,999, or
    // 1,249,975,000 steps, against 50,000 for a single walk. That gap makes a quadratic reader
    // plain in the time printed.
    constexpr size_t kItems = 50000;
    std::vector<PlistValue> items(kItems, PlistValue{true});
    PlistDictionary d;
    d.emplace("items", array(std::move(items)));
    if (!foundation::writeDictionaryToFile(d, path, true)) return false;
    const auto start = Clock::now();
    auto read = foundation::dictionaryWithContentsOfFile(path);
    const double seconds = secondsSince(start);
    // list points into read, which has to outlive it. It is null when the read failed or "items"
    // holds another type; the shared pointer is tested as well before the size is taken, and
    // either miss prints 0 items and returns false.
    const auto* list =
        read ? std::get_if<std::shared_ptr<PlistArray>>(&read->at("items").value) : nullptr;
    std::printf("\nA binary array of %zu items: read in %.1f ms (%zu items)\n", kItems,
                seconds * 1e3, list && *list ? (*list)->size() : size_t(0));
    return list && *list && (*list)->size() == kItems;
}

}  // namespace

int main(int argc, char** argv) {
    int listings = 100;
    bool readsOnly = false;
    // atoi gives 0 for text that is no number, so "0" and "fast" both end in the usage text with
    // status 2, while "50" sets 50 listings. A later number replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reads-only") {
            readsOnly = true;
        } else if (std::atoi(argv[i]) > 0) {
            listings = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench-plist [--reads-only] [LISTINGS]\n"
                         "  --reads-only: the listing and single reads only, without the broken\n"
                         "  inputs (to time a reader that would not survive them)\n");
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "quarvel-bench-plist-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench-plist: cannot make a temporary folder\n");
        return 1;
    }
    // Declared before the datastore, so destroyed after it: the datastore is gone before the files
    // of its device are removed.
    TempFolder temp{pattern};
    const std::string root = temp.path + "/device";
    std::vector<std::string> infoPaths;
    if (!makeDevice(root, infoPaths)) {
        std::fprintf(stderr, "bench-plist: cannot make the device in %s\n", root.c_str());
        return 1;
    }
    ::setenv("QUARVEL_ROOT", root.c_str(), 1);
    // Comes after QUARVEL_ROOT is set, so that a root looked up while the datastore is made is the
    // temporary device.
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
    // An untimed first listing checks that all 200 names came out, since a listing that left names
    // out would time the wrong work. It also keeps first-use costs out of the figures below.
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

    // LISTINGS serves as the number of rounds too: the default 100 makes 100 x 100 = 10,000 timed
    // reads of each form.
    if (!measureReads(infoPaths, listings)) return 1;
    if (readsOnly) return 0;
    measureHostileFiles();
    if (!measureLongArray(temp.path + "/long-array.plist")) return 1;
    return 0;
}
