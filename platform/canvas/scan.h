// Scan conversion, the middle stage: a device-space path becomes coverage spans, row by row
// top to bottom, left to right within a row. Coverage is the exact covered area of each
// pixel (0..255), so two fills sharing an edge add up to full coverage. The blitter
// (blit.h) is one SpanSink; tests use others.
//
//   canvas::scan::fill_path(device_path, canvas::FillRule::NonZero, clip, true, sink);
#pragma once

#include <cstdint>

#include "platform/canvas/geometry.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/path.h"

namespace canvas {

class SpanSink {
public:
    virtual ~SpanSink() = default;
    // len pixels from (x, y), all with the same coverage (1..255).
    virtual void span(int x, int y, int len, uint8_t coverage) = 0;
    // len pixels from (x, y) with a coverage each (0..255).
    virtual void coverage_run(int x, int y, int len, const uint8_t* coverage) = 0;
};

namespace scan {

// Curves are flattened to within about this many device pixels (finer for small curves).
inline constexpr float kTolerance = 0.01f;

// Every pixel of clip that the path covers goes to the sink exactly once. Contours are
// closed implicitly. Without anti-aliasing a pixel is covered (255) when its centre is.
void fill_path(const Path& device_path, FillRule rule, const IntRect& clip, bool anti_alias,
               SpanSink& sink);

}  // namespace scan
}  // namespace canvas
