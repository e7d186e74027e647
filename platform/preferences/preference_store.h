#pragma once
// Where the standard value handlers of a settings page keep a cell's value: the property-list
// file of the cell's preferences domain, "/var/mobile/Library/Preferences/<domain>.plist" under
// the device root, read afresh each time.
//
// A value is stored at once and never leaves a torn file behind: the whole new file is written
// to a temporary file beside the old one, flushed to the disk, and renamed over it
// (foundation::replaceFileAtomically), so a reader sees the old file or the new one and nothing
// in between. The other keys stay as they were (values the reader does not map, such as UIDs,
// included) and so does the file's form (binary or XML) and its permissions. A file that is
// missing, broken or not a dictionary is replaced by a new XML dictionary holding the one key;
// reading it gives nothing.
//
// Stores from several processes at once are taken one after the other: each holds an exclusive
// lock (flock) on the file "." + its name + ".lock" beside the preferences file from its read to
// its rename, so every store that reported success is in the file. A writer killed mid-store
// leaves its temporary file behind; the next store removes such files (this user's regular
// files named as ours, which no writer can still be using while the lock is held).
//
// A domain is a file name: one that is empty, ".", "..", holds a "/" or a NUL byte names no
// file, so nothing is read or written for it.

#include <expected>
#include <optional>
#include <string>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/property_list.h"

namespace preferences {

// The preferences file of `domain` under the device root, or empty when the domain names no
// file.
std::string preferencesFilePathForDomain(const std::string& domain);

// The value stored under `key` in the domain's file, or empty when there is none (no file, a
// broken one, no such key).
std::optional<foundation::PlistValue> readPreferenceValue(const std::string& domain,
                                                          const std::string& key);

// How the stored file takes the place of the old one; rename(2) unless a test puts a failure
// there.
using RenameFunction = foundation::RenameFunction;

// Stores `value` under `key` in the domain's file as described above; the reason when nothing
// was stored (the old file is then as it was).
std::expected<void, std::string> storePreferenceValue(const std::string& domain,
                                                      const std::string& key,
                                                      const foundation::PlistValue& value,
                                                      RenameFunction rename = nullptr);

}  // namespace preferences
