/*
 * Fills a pixel buffer with one colour and has libspng encode it in memory, returning the PNG
 * bytes, or an empty string when encoding fails.
 */
#include "tests/support/png.h"

#include <spng.h>

#include <cstdlib>
#include <vector>

std::string makePNG(uint32_t width, uint32_t height, uint32_t rgba) {
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The highest byte is red: 0x3366ccff gives 33, 66, cc and an alpha of ff.
        pixels[i] = rgba >> 24;
        pixels[i + 1] = (rgba >> 16) & 0xff;
        pixels[i + 2] = (rgba >> 8) & 0xff;
        pixels[i + 3] = rgba & 0xff;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    std::string out;
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
        0) {
        size_t size = 0;
        int error = 0;
        void* data = spng_get_png_buffer(ctx, &size, &error);
        if (data) {
            out.assign(static_cast<char*>(data), size);
            // libspng hands over ownership of the buffer, so it is freed here after the copy.
            std::free(data);
        }
    }
    spng_ctx_free(ctx);
    return out;
}
