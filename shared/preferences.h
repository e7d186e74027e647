#pragma once
// The shared preferences: one property-list file under the system identifier.

#include <string>

#include "shared/constants.h"

inline constexpr const char* kHiddenFilesKey = "kHiddenFiles";
inline constexpr const char* kGetApplicationNamesKey = "kGetApplicationNames";

struct QuarvelPreferences {
    bool hiddenFiles = false;
    bool getApplicationNames = false;
};

// Reads the whole preferences file afresh. A key counts by its boolean value (a number is YES
// when not zero); an absent key, a value of another type and a file that is missing or holds
// no property-list dictionary count as NO.
QuarvelPreferences readPreferences();

// The preferences file under the device root.
std::string preferencesFilePath();
