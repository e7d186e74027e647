#pragma once
// Where the rows' icon images live on the device.

#include <string>

#include "platform/foundation/device_root.h"

inline std::string quarvelImagePath(const std::string& name) {
    return foundation::devicePath("/Library/Application Support/Quarvel/images/" + name + ".png");
}

// The back row of a file's details takes its image from here.
inline std::string mirabinBackImagePath() {
    return foundation::devicePath("/Library/Application Support/Mirabin/images/Back.png");
}
