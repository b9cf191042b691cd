// Exact-area scan conversion. Every line segment adds, per row it crosses, its signed
// covered area to an accumulation row (the difference of coverage between neighbouring
// cells); a running sum along the row then gives each pixel's winding-weighted coverage.
// Cells that no edge touches keep the running value, so the inside of a large shape costs
// one span per row.
#include "platform/canvas/scan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/per_thread.h"
#include "platform/canvas/flatten.h"

namespace canvas::scan {
namespace {

struct Edge {
    float x0, y0, x1, y1;  // y0 < y1, in clip-local x
    float dxdy;
    float dir;  // +1 downwards in the path, -1 upwards
};

struct Range {
    int lo, hi;  // inclusive cell indices
};

struct Crossing {
    float x;
    float dir;
};

// Reused between draws on one thread; a nested draw (a sink that draws) gets its own.
struct Scratch {
    Polyline poly;
    std::vector<Edge> edges;
    std::vector<int> active;
    std::vector<float> acc;
    std::vector<uint8_t> cov;
    std::vector<Range> ranges;
    std::vector<Crossing> crossings;
    bool busy = false;
    bool acc_dirty = false;  // the sweep zeroes every cell it reads; only an interrupted one leaves any
};

class Lease {
public:
    Lease() {
        static PerThread<Scratch> slot;
        Scratch& shared = slot.get();
        if (shared.busy) {
            own_ = std::make_unique<Scratch>();
            s_ = own_.get();
        } else {
            s_ = &shared;
        }
        s_->busy = true;
    }
    ~Lease() { s_->busy = false; }
    Scratch& operator*() { return *s_; }

private:
    std::unique_ptr<Scratch> own_;
    Scratch* s_;
};

// Adds a segment (device space) clipped to columns [left, right): parts left of the clip
// collapse onto its left edge (they still cover everything to their right); parts right of
// it are dropped (they cover nothing inside).
void add_line(std::vector<Edge>& edges, Point a, Point b, float left, float right, float top,
              float bottom) {
    // Curves of huge paths may overflow while flattening; such a line cannot be placed.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    if (a.y == b.y) return;
    float dir = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    }
    if (b.y <= top || a.y >= bottom) return;

    auto push = [&](float x0, float y0, float x1, float y1) {
        if (!(y1 > y0)) return;
        x0 = std::clamp(x0, left, right) - left;
        x1 = std::clamp(x1, left, right) - left;
        edges.push_back({x0, y0, x1, y1, (x1 - x0) / (y1 - y0), dir});
    };

    const float xmin = std::min(a.x, b.x), xmax = std::max(a.x, b.x);
    if (xmin >= right) return;
    if (xmax <= left || (xmin >= left && xmax <= right)) {
        push(a.x, a.y, b.x, b.y);
        return;
    }
    // Split where the segment crosses the clip's vertical edges.
    const float dydx = (b.y - a.y) / (b.x - a.x);
    float ys[4] = {a.y, 0, 0, b.y};
    int n = 1;
    auto cut = [&](float x) {
        if (x > xmin && x < xmax) {
            const float y = std::clamp(a.y + (x - a.x) * dydx, a.y, b.y);
            ys[n++] = y;
        }
    };
    cut(left);
    cut(right);
    if (n == 3 && ys[1] > ys[2]) std::swap(ys[1], ys[2]);
    ys[n++] = b.y;
    const float dxdy = (b.x - a.x) / (b.y - a.y);
    for (int i = 0; i + 1 < n; ++i) {
        const float y0 = ys[i], y1 = ys[i + 1];
        const float x0 = i == 0 ? a.x : a.x + (y0 - a.y) * dxdy;
        const float x1 = i + 2 == n ? b.x : a.x + (y1 - a.y) * dxdy;
        if (std::min(x0, x1) >= right && std::max(x0, x1) >= right) continue;
        push(x0, y0, x1, y1);
    }
}

// max(t - x, 0) averaged over x uniform in [x0, x1]; half_inv = 1 / (2 (x1 - x0)).
inline float ramp_mean(float t, float x0, float x1, float half_inv) {
    if (t <= x0) return 0;
    if (t >= x1) return t - (x0 + x1) * 0.5f;
    const float u = t - x0;
    return u * u * half_inv;
}

// One edge's piece within a row: x goes linearly from xa to xb while the row's winding
// area d accumulates.
inline void accumulate(float* acc, float xa, float xb, float d, std::vector<Range>& ranges) {
    const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    const int i0 = int(std::floor(x0));
    if (x1 <= float(i0 + 1)) {
        // Within one cell: it covers the cell right of its mean x, and all cells after.
        const float c = d * (float(i0 + 1) - (x0 + x1) * 0.5f);
        acc[i0] += c;
        acc[i0 + 1] += d - c;
        ranges.push_back({i0, i0 + 1});
        return;
    }
    const int i1 = int(std::ceil(x1));
    // Coverage of cell j is d x (mean of clamp(j + 1 - x, 0, 1)).
    const float half_inv = 0.5f / (x1 - x0);
    float prev = 0;
    float g_lo = ramp_mean(float(i0), x0, x1, half_inv);
    for (int j = i0; j <= i1; ++j) {
        const float g_hi = ramp_mean(float(j + 1), x0, x1, half_inv);
        const float c = j == i1 ? d : d * (g_hi - g_lo);
        acc[j] += c - prev;
        prev = c;
        g_lo = g_hi;
    }
    ranges.push_back({i0, i1});
}

// Into [0, w]; NaN (an edge so steep that its slope overflowed) counts as 0.
inline float clamp_x(float x, float w) { return x > 0 ? (x < w ? x : w) : 0.0f; }

inline uint8_t coverage_u8(float s, FillRule rule) {
    float a = std::fabs(s);
    if (rule == FillRule::EvenOdd) {
        a = std::fmod(a, 2.0f);
        if (a > 1) a = 2 - a;
    } else if (a >= 1) {
        return 255;
    }
    return uint8_t(a * 255 + 0.5f);
}

inline bool inside(float winding, FillRule rule) {
    const int w = int(winding);
    return rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
}

void sweep_anti_aliased(Scratch& s, FillRule rule, int left, int width, int row_lo, int row_hi,
                        SpanSink& sink) {
    auto& edges = s.edges;
    const size_t cells = size_t(width) + 3;
    if (s.acc_dirty)
        s.acc.assign(std::max(cells, s.acc.size()), 0.0f);
    else if (s.acc.size() < cells)
        s.acc.resize(cells, 0.0f);
    s.acc_dirty = true;
    if (s.cov.size() < cells) s.cov.resize(cells);
    float* acc = s.acc.data();
    size_t next = 0;
    s.active.clear();

    for (int r = row_lo; r < row_hi; ++r) {
        const float ry0 = float(r), ry1 = float(r + 1);
        while (next < edges.size() && edges[next].y0 < ry1) s.active.push_back(int(next++));
        s.ranges.clear();
        size_t keep = 0;
        for (size_t k = 0; k < s.active.size(); ++k) {
            const Edge& e = edges[size_t(s.active[k])];
            if (e.y1 <= ry0) continue;
            s.active[keep++] = s.active[k];
            const float ya = std::max(e.y0, ry0), yb = std::min(e.y1, ry1);
            if (!(yb > ya)) continue;
            float xa = ya == e.y0 ? e.x0 : e.x0 + (ya - e.y0) * e.dxdy;
            float xb = yb == e.y1 ? e.x1 : e.x0 + (yb - e.y0) * e.dxdy;
            xa = clamp_x(xa, float(width));
            xb = clamp_x(xb, float(width));
            accumulate(acc, xa, xb, (yb - ya) * e.dir, s.ranges);
        }
        s.active.resize(keep);
        if (s.ranges.empty()) continue;

        std::sort(s.ranges.begin(), s.ranges.end(),
                  [](const Range& a, const Range& b) { return a.lo < b.lo; });
        float sum = 0;
        int x = 0;
        size_t i = 0;
        while (i < s.ranges.size()) {
            int lo = s.ranges[i].lo, hi = s.ranges[i].hi;
            for (++i; i < s.ranges.size() && s.ranges[i].lo <= hi + 1; ++i)
                hi = std::max(hi, s.ranges[i].hi);
            if (lo > x) {  // untouched cells keep the running coverage
                const uint8_t c = coverage_u8(sum, rule);
                const int end = std::min(lo, width);
                if (c && end > x) sink.span(left + x, r, end - x, c);
            }
            for (int j = lo; j <= hi; ++j) {
                sum += acc[j];
                acc[j] = 0;
                s.cov[size_t(j - lo)] = coverage_u8(sum, rule);
            }
            const int end = std::min(hi + 1, width);
            if (end > lo) sink.coverage_run(left + lo, r, end - lo, s.cov.data());
            x = hi + 1;
        }
        if (x < width) {  // a shape that runs past the clip's right edge
            const uint8_t c = coverage_u8(sum, rule);
            if (c) sink.span(left + x, r, width - x, c);
        }
    }
    s.acc_dirty = false;
}

// Without anti-aliasing: a pixel is in when its centre is.
void sweep_aliased(Scratch& s, FillRule rule, int left, int width, int row_lo, int row_hi,
                   SpanSink& sink) {
    auto& edges = s.edges;
    size_t next = 0;
    s.active.clear();
    for (int r = row_lo; r < row_hi; ++r) {
        const float yc = float(r) + 0.5f;
        while (next < edges.size() && edges[next].y0 <= yc) s.active.push_back(int(next++));
        s.crossings.clear();
        size_t keep = 0;
        for (size_t k = 0; k < s.active.size(); ++k) {
            const Edge& e = edges[size_t(s.active[k])];
            if (e.y1 <= yc) continue;
            s.active[keep++] = s.active[k];
            if (e.y0 > yc) continue;
            s.crossings.push_back({clamp_x(e.x0 + (yc - e.y0) * e.dxdy, float(width)), e.dir});
        }
        s.active.resize(keep);
        if (s.crossings.empty()) continue;
        std::sort(s.crossings.begin(), s.crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        float w = 0;
        for (size_t i = 0; i < s.crossings.size(); ++i) {
            w += s.crossings[i].dir;
            if (!inside(w, rule)) continue;
            const float xa = s.crossings[i].x;
            const float xb = i + 1 < s.crossings.size() ? s.crossings[i + 1].x : float(width);
            const int p0 = std::max(0, int(std::ceil(xa - 0.5f)));
            const int p1 = std::min(width, int(std::ceil(xb - 0.5f)));
            if (p1 > p0) sink.span(left + p0, r, p1 - p0, 255);
        }
    }
}

}  // namespace

void fill_path(const Path& path, FillRule rule, const IntRect& clip, bool anti_alias,
               SpanSink& sink) {
    const Bounds b = path.bounds();
    const float left = float(clip.left()), right = float(clip.right());
    const float top = float(clip.top()), bottom = float(clip.bottom());
    if (b.right <= left || b.left >= right || b.bottom <= top || b.top >= bottom) return;

    Lease lease;
    Scratch& s = *lease;
    s.poly.clear();
    s.edges.clear();
    flatten(path, kTolerance, s.poly);
    for (const auto& c : s.poly.contours) {
        if (c.count < 2) continue;
        const Point* p = s.poly.points.data() + c.start;
        for (uint32_t i = 0; i < c.count; ++i) {
            const Point a = p[i], z = p[(i + 1) % c.count];
            add_line(s.edges, a, z, left, right, top, bottom);
        }
    }
    if (s.edges.empty()) return;
    std::sort(s.edges.begin(), s.edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    float ymin = INFINITY, ymax = -INFINITY;
    for (const Edge& e : s.edges) {
        ymin = std::min(ymin, e.y0);
        ymax = std::max(ymax, e.y1);
    }
    const int row_lo = int(std::floor(std::max(ymin, top)));
    const int row_hi = int(std::ceil(std::min(ymax, bottom)));
    const int width = int(clip.width());
    if (anti_alias)
        sweep_anti_aliased(s, rule, clip.left(), width, row_lo, row_hi, sink);
    else
        sweep_aliased(s, rule, clip.left(), width, row_lo, row_hi, sink);
}

}  // namespace canvas::scan
