#pragma once
// The device root: every system path of the device lives under it. It is the environment's
// QUARVEL_ROOT, or "/" when that is unset or empty. A relative QUARVEL_ROOT is taken against the
// working directory the process started in, and is replaced in the environment by its absolute
// form when the process starts, for the programs it runs. Paths the user types are never rooted.

#include <string>
#include <string_view>

namespace foundation {

// The device root, absolute, without a trailing "/" ("" for the real root "/").
std::string deviceRootPrefix();

// `systemPath` (absolute, as the device names it) under the device root.
std::string devicePath(std::string_view systemPath);

}  // namespace foundation
