// Internal: curves to polylines, shared by the stroker and the scan converter.
//
//   canvas::Polyline poly;  canvas::flatten(path, tolerance, poly);
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas/geometry.h"
#include "platform/canvas/path.h"

namespace canvas {

struct Polyline {
    struct Contour {
        uint32_t start = 0;  // first point in points
        uint32_t count = 0;
        bool closed = false;
    };
    std::vector<Point> points;
    std::vector<Contour> contours;

    void clear() {
        points.clear();
        contours.clear();
    }
};

// Appends the path's contours as polylines whose points stay near the curves: within
// tolerance for a curve about 10 units across, down to half of it for smaller curves and
// up to 2.5 times it for larger ones (chord error). Empty contours are left out.
void flatten(const Path& path, float tolerance, Polyline& out);

}  // namespace canvas
