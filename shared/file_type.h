#pragma once
// The file type name of a file name, chosen by its extension.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One of the 34 file type names ("png", "jpeg", "text", ..., "empty"), by the text after the
// name's last "." in lower case; "empty" when that text is no known extension.
// The reference is to the entry of allFileTypeNames(), the same for every call.
const std::string& fileTypeForName(std::string_view name);

// The same for an absent name: "empty".
const std::string& fileTypeForName(std::nullptr_t);

// Every file type name, each once, in the order the classification table first gives it.
const std::vector<std::string>& allFileTypeNames();
