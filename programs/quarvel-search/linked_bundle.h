#pragma once
// The Quarvel bundle's executable as the CLI carries it linked in (CMakeLists.txt).

// The GNU build ID of the bundle executable the CLI was linked with, in hex.
extern const char kLinkedBundleBuildId[];
