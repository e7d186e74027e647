#pragma once
// The substrate's loader: at start-up the search screen loads every library in the device's
// /Library/MobileSubstrate/DynamicLibraries, which runs each library's initializer (where an
// extension installs its hooks).

#include <expected>
#include <string>
#include <vector>

struct SubstrateLibrary {
    std::string name;                         // the file name in the folder
    std::expected<void, std::string> loaded;  // or the loader's reason why not
};

struct SubstrateReport {
    std::string folder;
    bool folderFound = false;
    std::vector<SubstrateLibrary> libraries;  // in the order they were loaded
    std::vector<std::string> lines;           // what was printed, one line per library
};

// Loads (RTLD_NOW | RTLD_GLOBAL) each regular file of the folder whose name ends in ".dylib"
// or ".so", in byte order of the names, and prints to standard error one line per library:
// "Substrate: loaded NAME" or "Substrate: failed NAME: REASON". A library that fails does not
// stop the others. A missing folder is one line and no failure. Libraries stay loaded.
SubstrateReport loadSubstrateLibraries();
