#pragma once
// ICU, opened the first time text needs it rather than at every start: a listing whose dates
// need no ICU, or an empty one, never maps its libraries. The few functions of its C interface
// that date formatting and case mapping use are looked up in the ICU the project was built
// against (the same major version). The library is opened once per process, by the first
// caller on whichever thread; when it cannot be opened or lacks a function, icuFunctions()
// answers null from then on, the reason is written once to standard error, and each caller
// falls back as its own contract says.

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <string>

namespace foundation {

struct IcuFunctions {
    decltype(&::uloc_canonicalize) canonicalizeLocale;
    decltype(&::udat_countAvailable) countDateLocales;
    decltype(&::udat_getAvailable) dateLocale;
    decltype(&::udat_open) openDateFormat;
    decltype(&::udat_close) closeDateFormat;
    decltype(&::udat_format) formatDate;
    decltype(&::u_strFromUTF8) fromUTF8;
    decltype(&::u_strToUTF8) toUTF8;
    decltype(&::u_strToLower) toLower;
};

// ICU's functions, opened on the first call; null when ICU cannot be opened.
const IcuFunctions* icuFunctions();

// The file name of ICU's internationalisation library, which needs the common one; the dynamic
// loader looks it up as it does the libraries a program is linked with.
std::string icuLibraryName();

}  // namespace foundation
