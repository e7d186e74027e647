// Decode with gdk-pixbuf, encode as PNG.
//
// gdk-pixbuf and the GLib stack under it are loaded the first time an image is converted: the
// bundle's own icons are PNG, so most processes convert nothing, and loading a dozen libraries
// at every start of the search would cost more than the listing of a small folder.

#include "searchbundle/image_conversion.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

#include "platform/foundation/loaded_library.h"

namespace {

// The functions used here, found in gdk-pixbuf and the libraries it brings.
struct Pixbuf {
    decltype(&gdk_pixbuf_loader_new) loaderNew;
    decltype(&gdk_pixbuf_loader_set_size) loaderSetSize;
    decltype(&gdk_pixbuf_loader_write) loaderWrite;
    decltype(&gdk_pixbuf_loader_close) loaderClose;
    decltype(&gdk_pixbuf_loader_get_pixbuf) loaderGetPixbuf;
    decltype(&gdk_pixbuf_get_height) getHeight;
    decltype(&gdk_pixbuf_save_to_bufferv) saveToBuffer;
    decltype(&g_signal_connect_data) signalConnect;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_clear_error) clearError;
    decltype(&g_free) free;
};

// The loaded functions, or null when the library or one of them is missing: then no image is
// converted.
const Pixbuf* pixbuf() {
    static const std::optional<Pixbuf> loaded = openLibrary<Pixbuf>(
        "libgdk_pixbuf-2.0.so.0", "images other than PNG cannot be shown",
        [](void* library, Pixbuf& api) {
            return bindFunction(library, "gdk_pixbuf_loader_new", api.loaderNew) &&
                   bindFunction(library, "gdk_pixbuf_loader_set_size", api.loaderSetSize) &&
                   bindFunction(library, "gdk_pixbuf_loader_write", api.loaderWrite) &&
                   bindFunction(library, "gdk_pixbuf_loader_close", api.loaderClose) &&
                   bindFunction(library, "gdk_pixbuf_loader_get_pixbuf", api.loaderGetPixbuf) &&
                   bindFunction(library, "gdk_pixbuf_get_height", api.getHeight) &&
                   bindFunction(library, "gdk_pixbuf_save_to_bufferv", api.saveToBuffer) &&
                   bindFunction(library, "g_signal_connect_data", api.signalConnect) &&
                   bindFunction(library, "g_object_unref", api.objectUnref) &&
                   bindFunction(library, "g_clear_error", api.clearError) &&
                   bindFunction(library, "g_free", api.free);
        });
    return loaded ? &*loaded : nullptr;
}

struct SizeCheck {
    const Pixbuf& api;
    uint32_t maxSide;
    bool tooLarge = false;
    // The rows the decoder filled in: some loaders end a file cut short without an error, so an
    // image is whole only when its rows from top to bottom were filled.
    int firstRow = INT32_MAX;
    int endRow = 0;
};

// Called once the loader knows the image's size, before it allocates the pixels: an image too
// large is refused here, and shrunk to one pixel so that finishing the load costs nothing.
void checkSize(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    if (width <= 0 || height <= 0 || uint32_t(width) > check->maxSide ||
        uint32_t(height) > check->maxSide) {
        check->tooLarge = true;
        check->api.loaderSetSize(loader, 1, 1);
    }
}

void noteRows(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->firstRow = std::min(check->firstRow, y);
    check->endRow = std::max(check->endRow, y + height);
}

}  // namespace

std::optional<std::string> pngFromImage(std::string_view bytes, uint32_t maxSide) {
    if (bytes.empty()) return std::nullopt;
    const Pixbuf* api = pixbuf();
    if (!api) return std::nullopt;
    GdkPixbufLoader* loader = api->loaderNew();
    SizeCheck check{*api, maxSide};
    api->signalConnect(loader, "size-prepared", G_CALLBACK(checkSize), &check, nullptr,
                       GConnectFlags(0));
    api->signalConnect(loader, "area-updated", G_CALLBACK(noteRows), &check, nullptr,
                       GConnectFlags(0));
    GError* error = nullptr;
    bool loaded = api->loaderWrite(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                   bytes.size(), &error);
    // Closing is needed in every case: it ends the load and frees what the loader holds.
    loaded = api->loaderClose(loader, loaded ? &error : nullptr) && loaded;
    api->clearError(&error);

    std::optional<std::string> png;
    GdkPixbuf* image = loaded && !check.tooLarge ? api->loaderGetPixbuf(loader) : nullptr;
    if (image && (check.firstRow != 0 || check.endRow < api->getHeight(image))) image = nullptr;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (image && api->saveToBuffer(image, &buffer, &size, "png", nullptr, nullptr, &error))
        png.emplace(buffer, size);
    api->clearError(&error);
    api->free(buffer);
    api->objectUnref(loader);
    return png;
}
