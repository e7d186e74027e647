#pragma once
// Values the deliverables must agree on, defined once: the system identifier, the back row's
// identifier, the preferences file and the outside tools' paths. Paths are as the device names
// them; callers put them under the device root.

#include <cstdint>

// The system identifier: the datastore's display identifier (the extension finds the
// datastore's section by it) and the preferences domain.
inline constexpr const char* kQuarvelIdentifier = "com.orvandel.quarvel";

// The identifier of every back row ("< Back"); the extension browses when one is tapped.
inline constexpr uint64_t kBackResultIdentifier = 1806;

// The preferences file: the settings page writes it, the datastore reads it.
inline constexpr const char* kPreferencesFilePath =
    "/var/mobile/Library/Preferences/com.orvandel.quarvel.plist";

// The tools installed with the system: the one that removes an item, and the one that installs
// a package file.
inline constexpr const char* kQuarvelHelperPath = "/usr/libexec/quarvel/quarvelhelper";
inline constexpr const char* kInstallPackagePath = "/usr/libexec/quarvel/installpackage";
// How long the console's Stop gives a tool and what it started to end after SIGTERM before
// SIGKILL; the package installer gives dpkg as long when a stop reaches it through its input.
inline constexpr int kStopGraceSeconds = 3;

// The settings application: its program (the name its single-instance socket goes by) and its
// bundle identifier (its desktop entry).
inline constexpr const char* kSettingsAppProgram = "QuarvelApp";
inline constexpr const char* kSettingsAppBundleIdentifier = "com.orvandel.quarvelapp";
// The search screen's bundle identifier: the sender the settings application trusts with an
// upload request when it proves who it is.
inline constexpr const char* kSearchScreenBundleIdentifier = "com.apple.springboard";
