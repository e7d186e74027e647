/*
 * Helpers that keep no state of their own; freeName only looks and reserves nothing, so its answer
 * holds until someone else creates that name.
 */
#include "tools/cloud-service/service.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdio>

std::string randomHex() {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Eight digits and the terminating NUL; the zero padding keeps the length constant.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", g_random_int());
        text += part;
    }
    return text;
}

std::string htmlEscaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

std::string freeName(const std::string& folder, const std::string& name) {
    struct stat status {};
    // lstat counts a dangling link as taken; a failure of any kind counts as free.
    if (::lstat((folder + "/" + name).c_str(), &status) != 0) return name;
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" gives ".profile (1)", "a.tar.gz" gives "a.tar
    // (1).gz".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? "" : name.substr(stem.size());
    for (int n = 1;; ++n) {
        const std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (::lstat((folder + "/" + candidate).c_str(), &status) != 0) return candidate;
    }
}

bool isFlatName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}
