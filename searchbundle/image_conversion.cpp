// Decode with gdk-pixbuf, encode as PNG.

#include "searchbundle/image_conversion.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

namespace {

struct SizeCheck {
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
        gdk_pixbuf_loader_set_size(loader, 1, 1);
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
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeCheck check{maxSide};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(checkSize), &check);
    g_signal_connect(loader, "area-updated", G_CALLBACK(noteRows), &check);
    GError* error = nullptr;
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                          bytes.size(), &error);
    // Closing is needed in every case: it ends the load and frees what the loader holds.
    loaded = gdk_pixbuf_loader_close(loader, loaded ? &error : nullptr) && loaded;
    g_clear_error(&error);

    std::optional<std::string> png;
    GdkPixbuf* image = loaded && !check.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (image && (check.firstRow != 0 || check.endRow < gdk_pixbuf_get_height(image)))
        image = nullptr;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (image && gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr))
        png.emplace(buffer, size);
    g_clear_error(&error);
    g_free(buffer);
    g_object_unref(loader);
    return png;
}
