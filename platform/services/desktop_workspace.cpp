#include "platform/services/desktop_workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace services {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectUnref>;

struct GFreeString {
    void operator()(char* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<char, GFreeString>;

// Whether the entry lists `type` among the types it handles (its MimeType key).
bool handlesType(GAppInfo* app, const std::string& type) {
    const char** types = g_app_info_get_supported_types(app);
    for (; types && *types; ++types) {
        if (g_ascii_strcasecmp(*types, type.c_str()) == 0) return true;
    }
    return false;
}

// The handler of the URL's scheme: the user's default for it, else the first entry GIO's
// association index lists for it, else (for folders whose index is missing or stale, as a
// user's own applications folder often is) the entry with the lowest id that lists the scheme.
AppInfo handlerForURL(const std::string& url) {
    OwnedText scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme) return nullptr;
    OwnedText lowered(g_ascii_strdown(scheme.get(), -1));
    std::string type = std::string("x-scheme-handler/") + lowered.get();

    if (GAppInfo* chosen = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        return AppInfo(chosen);
    }
    AppInfo found;
    GList* listed = g_app_info_get_all_for_type(type.c_str());
    if (listed) found.reset(G_APP_INFO(g_object_ref(listed->data)));
    g_list_free_full(listed, g_object_unref);
    if (found) return found;

    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        GAppInfo* app = G_APP_INFO(item->data);
        if (!handlesType(app, type)) continue;
        if (!found || g_strcmp0(g_app_info_get_id(app), g_app_info_get_id(found.get())) < 0) {
            found.reset(G_APP_INFO(g_object_ref(app)));
        }
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

// The desktop entry of the application with this bundle identifier, or null.
AppInfo applicationEntry(const std::string& bundleIdentifier) {
    // A desktop id never holds a "/"; refusing it keeps the lookup inside the applications
    // folders.
    if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos) return nullptr;
    const std::string desktopId = bundleIdentifier + ".desktop";
    GDesktopAppInfo* entry = g_desktop_app_info_new(desktopId.c_str());
    return AppInfo(entry ? G_APP_INFO(entry) : nullptr);
}

}  // namespace

bool DesktopWorkspace::applicationIsInstalled(const std::string& bundleIdentifier) {
    return applicationEntry(bundleIdentifier) != nullptr;
}

bool DesktopWorkspace::canOpenURL(const std::string& url) { return handlerForURL(url) != nullptr; }

bool DesktopWorkspace::openURL(const std::string& url) {
    AppInfo handler = handlerForURL(url);
    if (!handler) return false;
    GList uris = {};
    uris.data = const_cast<char*>(url.c_str());
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_uris(handler.get(), &uris, nullptr, &error);
    if (error) g_error_free(error);
    return launched;
}

bool DesktopWorkspace::launchApplication(const std::string& bundleIdentifier) {
    AppInfo entry = applicationEntry(bundleIdentifier);
    if (!entry) return false;
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(entry.get(), nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return launched;
}

void installDesktopWorkspace() {
    foundation::setDefaultWorkspace(std::make_shared<DesktopWorkspace>());
}

}  // namespace services
