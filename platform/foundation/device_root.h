#pragma once
// The device root: every system path of the device lives under it. It is the environment's
// QUARVEL_ROOT ("/" or empty: the real root, the paths as the device names them). A relative
// QUARVEL_ROOT is taken against the working directory the process started in, and is replaced
// in the environment by its absolute form when the process starts, for the programs it runs.
// Without QUARVEL_ROOT the programs run as installed by the package: devicePath maps each path
// onto the system's layout (installedPath). Paths the user types are never rooted.

#include <string>
#include <string_view>

namespace foundation {

// The device root, absolute, without a trailing "/" ("" for the real root "/" and for the
// installed layout).
std::string deviceRootPrefix();

// Whether the programs run as installed: QUARVEL_ROOT is not set.
bool usesInstalledLayout();

// `systemPath` (absolute, as the device names it) under the device root, or its installed place
// when usesInstalledLayout().
std::string devicePath(std::string_view systemPath);

// `systemPath` on the device (devicePath) when something is there, else `builtPath`: where a
// program finds what the package installs beside it (the search bundle, the tools), also when
// it runs from the build folder over a device that lacks them.
std::string devicePathOrBuilt(std::string_view systemPath, const std::string& builtPath);

// Where the installed system keeps `systemPath`. What the package installs is read where the
// package put it (the search bundle and the extension under /usr/lib/quarvel, the icon images of
// "/Library/Application Support" under /usr/share/quarvel); what a user writes goes under that
// user's own folders: the preferences under $XDG_CONFIG_HOME/quarvel, the rest of /var/mobile
// (also named /private/var/mobile and /User) under $XDG_DATA_HOME/quarvel/mobile, and the tools'
// working directory /var/root is the user's home. Other paths (/etc/quarvel,
// /usr/libexec/quarvel) stay as they are.
std::string installedPath(std::string_view systemPath);

}  // namespace foundation
