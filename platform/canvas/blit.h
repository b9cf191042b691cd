// Internal: the blitters, the last stage. Each is a SpanSink that writes coverage spans
// into a pixmap with one paint and one blend mode. Spans arrive in the rasteriser's
// unshifted space and land `shift` pixels further (Transform::ox, oy); shifted, they must
// lie inside the pixmap.
//
//   canvas::SolidBlitter b(dst, color.premultiply_u8(), BlendMode::SourceOver);
//   canvas::scan::fill_path(device_path, rule, clip, true, b);
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas/paint.h"
#include "platform/canvas/pattern.h"
#include "platform/canvas/pixmap.h"
#include "platform/canvas/scan.h"

namespace canvas {

class SolidBlitter final : public SpanSink {
public:
    SolidBlitter(PixmapMut dst, ColorU8 color, BlendMode mode, int dx = 0, int dy = 0);
    void span(int x, int y, int len, uint8_t coverage) override;
    void coverage_run(int x, int y, int len, const uint8_t* coverage) override;

private:
    PixmapMut dst_;
    uint32_t color_;
    BlendMode mode_;
    int dx_, dy_;
};

class PatternBlitter final : public SpanSink {
public:
    // row: scratch of at least the widest span's length; borrowed. The sampler sees the
    // unshifted positions.
    PatternBlitter(PixmapMut dst, const PatternSampler& sampler, BlendMode mode, std::vector<uint32_t>& row,
                   int dx = 0, int dy = 0);
    void span(int x, int y, int len, uint8_t coverage) override;
    void coverage_run(int x, int y, int len, const uint8_t* coverage) override;

private:
    PixmapMut dst_;
    const PatternSampler& sampler_;
    BlendMode mode_;
    std::vector<uint32_t>& row_;
    int dx_, dy_;
};

}  // namespace canvas
