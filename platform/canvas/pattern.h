// Internal: samples a pixmap pattern for the blitter. Device pixel centres map back into the
// pattern's pixels through the inverse transform; indices beyond the edges clamp, so edge
// pixels extend. Output is premultiplied, opacity applied.
//
//   canvas::PatternSampler s(src, FilterQuality::Bilinear, 1.0f, *device_to_pattern);
//   s.shade(x, y, n, words);
#pragma once

#include <cstdint>

#include "platform/canvas/paint.h"
#include "platform/canvas/pixmap.h"

namespace canvas {

class PatternSampler {
public:
    // inverse maps device space into the pattern's pixel space; src must not be empty.
    PatternSampler(PixmapRef src, FilterQuality quality, float opacity, const Transform& inverse);

    // n pixels of row y from column x, as premultiplied pixel words (bytes R, G, B, A).
    void shade(int x, int y, int n, uint32_t* out) const;

private:
    enum class Mode : uint8_t { Copy, BilinearShift, Nearest, Bilinear, Bicubic };

    void copy_row(int x, int y, int n, uint32_t* out) const;
    void bilinear_shift(int x, int y, int n, uint32_t* out) const;
    void nearest(int x, int y, int n, uint32_t* out) const;
    void bilinear(int x, int y, int n, uint32_t* out) const;
    void bicubic(int x, int y, int n, uint32_t* out) const;
    uint32_t at(int col, int row) const;

    PixmapRef src_;
    Transform inv_;
    Mode mode_ = Mode::Nearest;
    uint32_t opacity_ = 255;
    // Whole-pixel offset (Copy) or offset and fixed 1/256 weights (BilinearShift).
    int ox_ = 0, oy_ = 0;
    uint32_t wx_ = 0, wy_ = 0;
};

}  // namespace canvas
