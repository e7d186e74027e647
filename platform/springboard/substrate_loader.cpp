/*
 * Lists the substrate folder once, sorts the names and hands each acceptable file to dlopen in
 * turn, gathering the outcome in one report that is echoed to standard error as it grows. Errors
 * travel as values: a folder that cannot be listed ends the run with an empty library list, while
 * a library that fails is recorded and the loop goes on.
 */
#include "platform/springboard/substrate_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"

namespace {

bool isLibraryName(std::string_view name) {
    return name.ends_with(".dylib") || name.ends_with(".so");
}

// A regular file, or a link to one: libraries are often installed as links.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link or a link to a directory is refused here.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void say(SubstrateReport& report, std::string line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    report.lines.push_back(std::move(line));
}

// Loads one library, or says why it did not load.
std::expected<void, std::string> load(const std::string& path) {
    try {
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return {};
        // Reading dlerror also clears it, so it is called once and its text is copied into a
        // string straight away.
        const char* why = dlerror();
        return std::unexpected(std::string(why && *why ? why : "unknown error"));
    } catch (...) {
        // An initializer that throws is that library's failure only.
        return std::unexpected(std::string("its initializer threw an exception"));
    }
}

}  // namespace

SubstrateReport loadSubstrateLibraries() {
    SubstrateReport report;
    report.folder = foundation::devicePath("/Library/MobileSubstrate/DynamicLibraries");
    auto names = foundation::contentsOfDirectoryAtPath(report.folder);
    if (!names) {
        say(report, "Substrate: no libraries to load from " + report.folder + ": " + names.error());
        return report;
    }
    report.folderFound = true;
    // The order decides whose initializer runs first: "B.dylib" comes before "a.dylib", since 'B'
    // is 66 and 'a' is 97.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        std::string path = foundation::stringByAppendingPathComponent(report.folder, name);
        // Entries skipped here leave no trace in the report.
        if (!isLibraryName(name) || !isRegularFile(path)) continue;
        SubstrateLibrary library{name, load(path)};
        say(report, library.loaded ? "Substrate: loaded " + name
                                   : "Substrate: failed " + name + ": " + library.loaded.error());
        report.libraries.push_back(std::move(library));
    }
    return report;
}
