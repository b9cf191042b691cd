#include "platform/canvas/png.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Our own private copy of stb_image (PNG only) and stb_image_write; static, so another
// library that embeds stb cannot clash with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 16)
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace canvas {
namespace {

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Result<Pixmap> decode_png(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return Error{"no image data"};
    if (bytes.size() > size_t(INT_MAX)) return Error{"image file too large"};
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!rgba) {
        // The decoder leaves its reason empty for some truncated files.
        const char* why = stbi_failure_reason();
        return Error{why && *why ? why : "corrupt PNG"};
    }
    auto pixmap = Pixmap::create(uint32_t(w), uint32_t(h));
    if (!pixmap) {
        stbi_image_free(rgba);
        return Error{"image too large"};
    }
    uint8_t* d = pixmap->data().data();
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = rgba[4 * i + 3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t t = rgba[4 * i + k] * a + 128;
            d[4 * i + k] = uint8_t((t + (t >> 8)) >> 8);  // round(c a / 255)
        }
        d[4 * i + 3] = uint8_t(a);
    }
    stbi_image_free(rgba);
    return std::move(*pixmap);
}

Result<std::vector<uint8_t>> encode_png(PixmapRef pixmap) {
    if (!pixmap.data || pixmap.width == 0 || pixmap.height == 0) return Error{"no pixels to encode"};
    if (pixmap.width > uint32_t(INT_MAX / 4) || pixmap.height > uint32_t(INT_MAX))
        return Error{"image too large to encode"};
    const size_t n = size_t(pixmap.width) * pixmap.height;
    std::vector<uint8_t> straight(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = pixmap.data + 4 * i;
        const uint32_t a = p[3];
        for (int k = 0; k < 3; ++k) {
            // round(c x 255 / a), clamped for pixels whose colour exceeds their alpha
            const uint32_t v = a == 0 ? 0 : (p[k] * 255u + a / 2) / a;
            straight[4 * i + k] = uint8_t(v > 255 ? 255 : v);
        }
        straight[4 * i + 3] = uint8_t(a);
    }
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, int(pixmap.width), int(pixmap.height), 4, straight.data(),
                                int(pixmap.width) * 4))
        return Error{"PNG encoding failed"};
    return out;
}

Status write_png(const std::string& path, PixmapRef pixmap) {
    auto png = encode_png(pixmap);
    if (!png) return Error{"cannot encode " + path + ": " + png.error()};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return Error{"cannot write " + path};
    const bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) return Error{"cannot write " + path};
    return {};
}

}  // namespace canvas
