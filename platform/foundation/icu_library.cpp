#include "platform/foundation/icu_library.h"

#include <dlfcn.h>

#include <cstdio>

// ICU renames each function after its version (udat_open is udat_open_72): the name the
// headers give is the one the library exports.
#define QV_ICU_NAME_TEXT(name) #name
#define QV_ICU_NAME(name) QV_ICU_NAME_TEXT(name)

namespace foundation {

namespace {

// What opening ICU gave: its functions, or why there are none. (Not std::expected: the fuzz
// targets, which compile this file, are built by a clang whose library lacks it.)
struct OpenedIcu {
    IcuFunctions functions{};
    std::string error;  // empty when opened
};

template <class Function>
bool lookUp(void* library, const char* name, Function& function, std::string& missing) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function && missing.empty()) missing = name;
    return function != nullptr;
}

// Opens `library` and looks the functions up in it and the libraries it needs.
OpenedIcu openIcu(const std::string& library) {
    OpenedIcu opened;
    // Never closed: formatters made from it live as long as their owners.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        opened.error = "cannot open " + library + ": " + (why ? why : "unknown error");
        return opened;
    }
    IcuFunctions& f = opened.functions;
    std::string missing;
    lookUp(handle, QV_ICU_NAME(uloc_canonicalize), f.canonicalizeLocale, missing);
    lookUp(handle, QV_ICU_NAME(udat_countAvailable), f.countDateLocales, missing);
    lookUp(handle, QV_ICU_NAME(udat_getAvailable), f.dateLocale, missing);
    lookUp(handle, QV_ICU_NAME(udat_open), f.openDateFormat, missing);
    lookUp(handle, QV_ICU_NAME(udat_close), f.closeDateFormat, missing);
    lookUp(handle, QV_ICU_NAME(udat_format), f.formatDate, missing);
    lookUp(handle, QV_ICU_NAME(u_strFromUTF8), f.fromUTF8, missing);
    lookUp(handle, QV_ICU_NAME(u_strToUTF8), f.toUTF8, missing);
    lookUp(handle, QV_ICU_NAME(u_strToLower), f.toLower, missing);
    if (!missing.empty()) opened.error = library + " has no function " + missing;
    return opened;
}

}  // namespace

std::string icuLibraryName() { return "libicui18n.so." QV_ICU_NAME(U_ICU_VERSION_MAJOR_NUM); }

const IcuFunctions* icuFunctions() {
    static const OpenedIcu opened = [] {
        OpenedIcu icu = openIcu(icuLibraryName());
        if (!icu.error.empty())
            std::fprintf(stderr,
                         "quarvel: %s; dates are written empty and only ASCII letters are "
                         "lower-cased\n",
                         icu.error.c_str());
        return icu;
    }();
    return opened.error.empty() ? &opened.functions : nullptr;
}

}  // namespace foundation
