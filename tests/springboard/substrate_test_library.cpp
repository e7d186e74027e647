// A library for the substrate loader's tests. Its initializer appends its name to the
// environment variable QUARVEL_SUBSTRATE_TEST_LOADED and registers the runtime class
// "SubstrateTest_<name>", as an extension's initializer installs its classes and hooks.

#include <cstdlib>
#include <string>

#include "platform/runtime/runtime.h"

__attribute__((constructor)) static void substrateTestLibraryLoaded() {
    const char* before = std::getenv("QUARVEL_SUBSTRATE_TEST_LOADED");
    std::string loaded = before && *before ? std::string(before) + "," : std::string();
    loaded += SUBSTRATE_TEST_LIBRARY_NAME;
    setenv("QUARVEL_SUBSTRATE_TEST_LOADED", loaded.c_str(), 1);
    objc_defineClass(std::string("SubstrateTest_") + SUBSTRATE_TEST_LIBRARY_NAME,
                     objc_getClass("NSObject"));
}
