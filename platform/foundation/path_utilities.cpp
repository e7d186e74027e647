/*
 * Joins and splits slash-separated paths purely as text, without asking the file system. Trailing
 * slashes are trimmed before a path is examined, so "a/b/" and "a/b" give the same parts, and the
 * root stays "/".
 */
#include "platform/foundation/path_utilities.h"

namespace foundation {

namespace {

// `path` without its trailing slashes; a path of slashes only keeps one.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string stringByAppendingPathComponent(std::string_view base, std::string_view component) {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string_view head = withoutTrailingSlashes(base);
    if (component.empty()) return std::string(head);
    std::string joined;
    joined.reserve(head.size() + 1 + component.size());
    joined.append(head);
    // Adds no separator after the root or an empty base: "/" and "x" give "/x", "" and "x" give
    // "x".
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(component);
    // A component of its own ending in "/" keeps no trailing separator either.
    while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
    return joined;
}

std::string lastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    // Trims again for doubled separators: "a//b" is cut at its last slash to "a/", then becomes
    // "a".
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || last == "/") return "";
    // A leading dot counts too: ".profile" gives "profile", while "name." gives an empty string.
    return last.substr(dot + 1);
}

}  // namespace foundation
