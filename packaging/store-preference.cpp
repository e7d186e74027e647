// store-preference DOMAIN KEY true|false: stores a switch's value the way the settings
// application's switch cells do, through the preference store, and prints the file it wrote.
// Not part of the package: the install test runs it as each user against the installed
// libraries, to see where an installed system keeps one user's preferences.

#include <cstdio>
#include <string>

#include "platform/preferences/preference_store.h"

int main(int argc, char** argv) {
    const std::string value = argc == 4 ? argv[3] : "";
    if (value != "true" && value != "false") {
        std::fprintf(stderr, "usage: store-preference DOMAIN KEY true|false\n");
        return 2;
    }
    const auto stored = preferences::storePreferenceValue(argv[1], argv[2],
                                                          foundation::PlistValue{value == "true"});
    if (!stored) {
        std::fprintf(stderr, "store-preference: %s\n", stored.error().c_str());
        return 1;
    }
    std::printf("%s\n", preferences::preferencesFilePathForDomain(argv[1]).c_str());
    return 0;
}
