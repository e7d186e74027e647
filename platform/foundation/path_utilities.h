#pragma once
// Path string rules of the platform. Paths are byte strings; nothing here touches the disk.

#include <string>
#include <string_view>

namespace foundation {

// `base` and `component` joined with exactly one "/" between them; an empty component adds
// nothing. The root "/" joined with "bin" gives "/bin"; "" joined with "a" gives "a".
std::string stringByAppendingPathComponent(std::string_view base, std::string_view component);

// The last component, trailing "/" ignored: "/tmp/a.txt" -> "a.txt", "/tmp/" -> "tmp",
// "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);

// The path without its last component, trailing "/" ignored first; the root stays the root and
// a single relative component gives "": "/var/mobile/" -> "/var", "/var" -> "/", "log" -> "".
std::string stringByDeletingLastPathComponent(std::string_view path);

// The text after the last "." of the last component, or "" when it has none.
std::string pathExtension(std::string_view path);

}  // namespace foundation
