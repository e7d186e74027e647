#pragma once
// Questions about paths, application containers and URLs. Nothing is cached: every call asks
// the file system or the platform afresh.

#include <optional>
#include <string>

#include "platform/foundation/property_list.h"

// The applications directory as the device names it; lookups go through this form.
inline constexpr const char* kApplicationsDirectory = "/var/mobile/Applications";

// The key of the one-entry answer of a container that cannot be listed.
inline constexpr const char* kErrorKey = "kError";

// The item at `path` itself (not a link's target) is a directory.
bool isDirectoryAtPath(const std::string& path);

// The item at `path` itself is a symbolic link.
bool isSymbolicLinkAtPath(const std::string& path);

// `path` is, letter for letter, one of the six path forms of the applications directory.
bool isApplicationDirectory(const std::string& path);

// The Info.plist dictionary of the bundle in the container named `uuid`; the one-entry map
// {"kError": reason} when the container cannot be listed; empty when there is no bundle or no
// readable Info.plist dictionary.
std::optional<foundation::PlistDictionary> getApplicationInfoFromUUID(const std::string& uuid);

// The platform says the application with this bundle identifier is installed.
bool isAppInstalled(const std::string& bundleIdentifier);

// The platform says some installed application can open this URL.
bool canOpenURL(const std::string& url);

// `string` with a backslash put before every blank.
std::string fileSystemStringFromString(const std::string& string);

// The upload request that the extension hands the settings application: "quarvel://" and the
// absolute path `path` percent-encoded as a URL path, so that the URL has an empty host and
// the path, every byte of it, as its path.
std::string uploadURLForPath(const std::string& path);

// The local path an upload request names: the URL's path, percent-decoded. Scheme, host, query
// and fragment are not looked at, so any URL handed to the application reads as some path.
// Empty when the decoded path holds a NUL byte: the file system reads a path only up to it, so
// the file opened would not be the one named.
std::optional<std::string> pathOfUploadURL(const std::string& url);
