#pragma once
// Byte counts in the platform's file-size style: decimal units (1 KB = 1000 bytes).

#include <cstdint>
#include <string>

namespace foundation {

// "Zero KB", "1 byte", "999 bytes", "1 KB", "1.5 MB", "2.34 GB": kilobytes without decimals,
// megabytes with one, larger units with two, trailing zeros dropped.
std::string stringFromByteCount(int64_t byteCount);

}  // namespace foundation
