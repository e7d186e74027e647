#pragma once
// MIME types of file name extensions, from the shared-mime-info database.

#include <optional>
#include <string>

namespace services {

// The MIME type the database gives files ending in ".<extension>" (letter case ignored where
// the database ignores it), or empty when it knows none: an unknown or empty extension never
// answers "application/octet-stream".
std::optional<std::string> mimeTypeForExtension(const std::string& extension);

}  // namespace services
