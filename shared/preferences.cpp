/*
 * Reads the preferences file once per call and reduces each key to a switch, which stays off
 * unless the file clearly turns it on.
 */
#include "shared/preferences.h"

#include "platform/foundation/device_root.h"
#include "platform/foundation/property_list.h"

namespace {

bool boolValue(const foundation::PlistDictionary& prefs, const char* key) {
    auto it = prefs.find(key);
    if (it == prefs.end()) return false;
    const auto& v = it->second.value;
    // A property list keeps booleans, integers and reals apart, so each is tried in turn: 1 and
    // 0.5 count as on, a string as off.
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* u = std::get_if<uint64_t>(&v)) return *u != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
    return false;
}

}  // namespace

std::string preferencesFilePath() { return foundation::devicePath(kPreferencesFilePath); }

QuarvelPreferences readPreferences() {
    QuarvelPreferences prefs;
    auto dict = foundation::dictionaryWithContentsOfFile(preferencesFilePath());
    if (!dict) return prefs;
    prefs.hiddenFiles = boolValue(*dict, kHiddenFilesKey);
    prefs.getApplicationNames = boolValue(*dict, kGetApplicationNamesKey);
    return prefs;
}
