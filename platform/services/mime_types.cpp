/*
 * Maps a file name extension to a MIME type by having GLib guess from an invented file name.
 */
#include "platform/services/mime_types.h"

#include <gio/gio.h>

namespace services {

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
    // A slash would leave GLib looking only at the part after it, and a NUL would cut the name
    // short at c_str().
    if (extension.empty() || extension.find('/') != std::string::npos ||
        extension.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Only the name is looked at: a made-up file with that extension.
    std::string name = "x." + extension;
    gboolean uncertain = FALSE;
    char* contentType = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    std::optional<std::string> answer;
    if (contentType && !g_content_type_is_unknown(contentType)) {
        if (char* mimeType = g_content_type_get_mime_type(contentType)) {
            answer = mimeType;
            g_free(mimeType);
        }
    }
    g_free(contentType);
    return answer;
}

}  // namespace services
