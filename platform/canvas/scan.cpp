// Exact-area scan conversion. Every line segment adds, per row it crosses, its signed
// covered area to an accumulation row (the difference of coverage between neighbouring
// cells); a running sum along the row then gives each pixel's winding-weighted coverage.
// Cells that no edge touches keep the running value, so the inside of a large shape costs
// one span per row.
//
// A pixel's coverage depends on the path alone, never on the clip: edges are not cut at
// the clip, each cell's coverage comes from a closed form of its own column, and the
// accumulation is in fixed point, so what lies left of the clip adds up to the very sum
// that walking it cell by cell would give. A tile of a frame therefore gets the same
// pixels as the whole frame.
#include "platform/canvas/scan.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <vector>

#include "base/per_thread.h"
#include "platform/canvas/flatten.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace canvas::scan {
namespace {

// Coverage in fixed point: 1.0 is kOne.
constexpr int kFracBits = 16;
constexpr int32_t kOne = int32_t(1) << kFracBits;

// Positions are kept within this many pixels of the origin: far past any pixmap, and small
// enough that cell indices fit an int.
constexpr float kFar = 16777216.0f;

// Touched cells this close together are emitted as one coverage run.
constexpr int kJoinGap = 12;

struct Edge {
    float x0, y0, x1, y1;  // y0 < y1
    float dxdy;
    float dir;  // +1 downwards in the path, -1 upwards
};

struct Range {
    int lo, hi;  // inclusive cell indices, clip-relative
};

struct Crossing {
    float x;
    float dir;
};

// Reused between draws on one thread; a nested draw (a sink that draws) gets its own.
struct Scratch {
    Polyline poly;
    std::vector<Edge> edges;
    std::vector<Edge> sorted;
    std::vector<uint32_t> starts;
    std::vector<int> active;
    std::vector<int32_t> acc;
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

// Adds a segment (device space) that may touch the clip's rows and columns. Segments
// wholly right of the clip cover nothing inside it; everything else is kept whole.
void add_line(std::vector<Edge>& edges, Point a, Point b, float right, float top, float bottom) {
    // Curves of huge paths may overflow while flattening; such a line cannot be placed.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    if (a.y == b.y) return;
    float dir = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    }
    if (b.y <= top || a.y >= bottom) return;
    if (std::min(a.x, b.x) >= right) return;
    edges.push_back({a.x, a.y, b.x, b.y, (b.x - a.x) / (b.y - a.y), dir});
}

// floor and ceil of values within +-kFar (the library's are calls without SSE4.1).
inline int floor_int(float v) {
    const int i = int(v);
    return i - (v < float(i));
}
inline int ceil_int(float v) {
    const int i = int(v);
    return i + (v > float(i));
}

// max(t - x, 0) averaged over x uniform in [x0, x1]; half_inv = 1 / (2 (x1 - x0)).
inline float ramp_mean(float t, float x0, float x1, float half_inv) {
    if (t <= x0) return 0;
    if (t >= x1) return t - (x0 + x1) * 0.5f;
    const float u = t - x0;
    return u * u * half_inv;
}

// To the nearest fixed-point step (the same step for the same value, whatever the clip).
inline int32_t fixed(float coverage) {
#if defined(__SSE__) || defined(_M_X64)
    return _mm_cvtss_si32(_mm_set_ss(coverage * float(kOne)));
#else
    return int32_t(std::lrint(coverage * float(kOne)));
#endif
}

// One edge's piece within a row: x goes linearly from xa to xb while the row's winding
// area d accumulates. Cell j of the row's accumulation is column left + j; columns left of
// the clip fold into cell 0, columns from `width` on are dropped.
inline void accumulate(int32_t* acc, float xa, float xb, float d, int left, int width, std::vector<Range>& ranges) {
    const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    const int i0 = floor_int(x0);
    if (i0 - left >= width) return;  // wholly right of the clip
    const int32_t whole = fixed(d);
    if (x1 <= float(i0 + 1)) {
        // Within one cell: it covers the cell right of its mean x, and all cells after.
        const int j = i0 - left;
        if (j < 0) {
            acc[0] += whole;
            ranges.push_back({0, 0});
            return;
        }
        const int32_t c = fixed(d * (float(i0 + 1) - (x0 + x1) * 0.5f));
        acc[j] += c;
        acc[j + 1] += whole - c;
        ranges.push_back({j, j + 1});
        return;
    }
    const int i1 = ceil_int(x1);
    if (i1 < left) {
        acc[0] += whole;
        ranges.push_back({0, 0});
        return;
    }
    // Coverage of column k is d x (mean of clamp(k + 1 - x, 0, 1)); cell j gets the
    // difference to the column before, so that the running sum is the coverage itself.
    const float half_inv = 0.5f / (x1 - x0);
    const int k0 = std::max(i0, left);
    const int k1 = std::min(i1, left + width - 1);
    int32_t prev = 0;
    float g_lo = ramp_mean(float(k0), x0, x1, half_inv);
    for (int k = k0; k <= k1; ++k) {
        const float g_hi = ramp_mean(float(k + 1), x0, x1, half_inv);
        const int32_t c = k == i1 ? whole : fixed(d * (g_hi - g_lo));
        acc[k - left] += c - prev;
        prev = c;
        g_lo = g_hi;
    }
    if (k1 < i1) {
        ranges.push_back({k0 - left, k1 - left});
        return;
    }
    ranges.push_back({k0 - left, i1 - left});
}

inline uint8_t coverage_u8(int32_t s, FillRule rule) {
    uint32_t a = uint32_t(s < 0 ? -int64_t(s) : int64_t(s));
    if (rule == FillRule::EvenOdd) {
        a &= uint32_t(2 * kOne - 1);
        if (a > uint32_t(kOne)) a = uint32_t(2 * kOne) - a;
    } else if (a >= uint32_t(kOne)) {
        return 255;
    }
    return uint8_t((uint64_t(a) * 255 + (kOne >> 1)) >> kFracBits);
}

inline bool inside(float winding, FillRule rule) {
    const int w = int(winding);
    return rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
}

// By their first cell. A row holds a handful of ranges, often nearly in order.
void sort_ranges(std::vector<Range>& ranges) {
    if (ranges.size() > 32) {
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
        return;
    }
    Range* r = ranges.data();
    for (size_t i = 1; i < ranges.size(); ++i) {
        const Range v = r[i];
        size_t j = i;
        for (; j > 0 && r[j - 1].lo > v.lo; --j) r[j] = r[j - 1];
        r[j] = v;
    }
}

// x of an edge within the path's own reach: NaN (an edge so steep that its slope
// overflowed) and overshoots come back to the same place whatever the clip.
inline float clamp_x(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }

void sweep_anti_aliased(Scratch& s, FillRule rule, int left, int width, int row_lo, int row_hi, float xlo,
                        float xhi, SpanSink& sink) {
    auto& edges = s.edges;
    const size_t cells = size_t(width) + 3;
    if (s.acc_dirty)
        s.acc.assign(std::max(cells, s.acc.size()), 0);
    else if (s.acc.size() < cells)
        s.acc.resize(cells, 0);
    s.acc_dirty = true;
    if (s.cov.size() < cells) s.cov.resize(cells);
    int32_t* acc = s.acc.data();
    size_t next = 0;
    s.active.clear();

    const Edge* edge = edges.data();
    const size_t edge_count = edges.size();
    for (int r = row_lo; r < row_hi; ++r) {
        const float ry0 = float(r), ry1 = float(r + 1);
        while (next < edge_count && edge[next].y0 < ry1) s.active.push_back(int(next++));
        s.ranges.clear();
        int* active = s.active.data();
        const size_t count = s.active.size();
        size_t keep = 0;
        for (size_t k = 0; k < count; ++k) {
            const Edge& e = edge[size_t(active[k])];
            if (e.y1 <= ry0) continue;
            active[keep++] = active[k];
            const float ya = std::max(e.y0, ry0), yb = std::min(e.y1, ry1);
            if (!(yb > ya)) continue;
            float xa = ya == e.y0 ? e.x0 : e.x0 + (ya - e.y0) * e.dxdy;
            float xb = yb == e.y1 ? e.x1 : e.x0 + (yb - e.y0) * e.dxdy;
            xa = clamp_x(xa, xlo, xhi);
            xb = clamp_x(xb, xlo, xhi);
            accumulate(acc, xa, xb, (yb - ya) * e.dir, left, width, s.ranges);
        }
        s.active.resize(keep);
        if (s.ranges.empty()) continue;

        sort_ranges(s.ranges);
        int32_t sum = 0;
        int x = 0;
        size_t i = 0;
        const Range* range = s.ranges.data();
        const size_t ranges = s.ranges.size();
        uint8_t* cov = s.cov.data();
        while (i < ranges) {
            int lo = range[i].lo, hi = range[i].hi;
            // Ranges a few cells apart go out as one run (the cells between hold the running
            // coverage), long enough for the blitters' four-pixel steps.
            for (++i; i < ranges && range[i].lo <= hi + kJoinGap; ++i) hi = std::max(hi, range[i].hi);
            if (lo > x) {  // untouched cells keep the running coverage
                const uint8_t c = coverage_u8(sum, rule);
                const int end = std::min(lo, width);
                if (c && end > x) sink.span(left + x, r, end - x, c);
            }
            for (int j = lo; j <= hi; ++j) {
                sum += acc[j];
                acc[j] = 0;
                cov[j - lo] = coverage_u8(sum, rule);
            }
            const int end = std::min(hi + 1, width);
            if (end > lo) sink.coverage_run(left + lo, r, end - lo, cov);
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
void sweep_aliased(Scratch& s, FillRule rule, int left, int width, int row_lo, int row_hi, float xlo, float xhi,
                   SpanSink& sink) {
    auto& edges = s.edges;
    size_t next = 0;
    s.active.clear();
    const float right = float(left) + float(width);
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
            s.crossings.push_back({clamp_x(e.x0 + (yc - e.y0) * e.dxdy, xlo, xhi), e.dir});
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
            const float xb = i + 1 < s.crossings.size() ? s.crossings[i + 1].x : right;
            const int p0 = int(std::max(float(left), std::ceil(xa - 0.5f)));
            const int p1 = int(std::min(right, std::ceil(xb - 0.5f)));
            if (p1 > p0) sink.span(p0, r, p1 - p0, 255);
        }
    }
}

}  // namespace

namespace {

void scan_path(const Path& path, FillRule rule, const IntRect& clip, bool anti_alias, SpanSink& sink) {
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
            add_line(s.edges, a, z, right, top, bottom);
        }
    }
    if (s.edges.empty()) return;
    float ymin = INFINITY, ymax = -INFINITY;
    for (const Edge& e : s.edges) {
        ymin = std::min(ymin, e.y0);
        ymax = std::max(ymax, e.y1);
    }
    const int row_lo = int(std::floor(std::max(ymin, top)));
    const int row_hi = int(std::ceil(std::min(ymax, bottom)));
    if (anti_alias) {
        // By the row in which each edge starts (a counting sort): the sweep only needs the
        // rows in order, the fixed-point sums do not depend on the order within a row.
        const size_t rows = size_t(std::max(row_hi - row_lo, 1));
        const auto row_of = [&](const Edge& e) {
            const int r = floor_int(std::clamp(e.y0, -kFar, kFar)) - row_lo;
            return r > 0 ? std::min(size_t(r), rows - 1) : size_t(0);
        };
        s.starts.assign(rows + 1, 0);
        for (const Edge& e : s.edges) ++s.starts[row_of(e) + 1];
        for (size_t r = 1; r <= rows; ++r) s.starts[r] += s.starts[r - 1];
        s.sorted.resize(s.edges.size());
        for (const Edge& e : s.edges) s.sorted[s.starts[row_of(e)]++] = e;
        s.edges.swap(s.sorted);
    } else {
        std::sort(s.edges.begin(), s.edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    }
    const int width = int(clip.width());
    // The path's own horizontal reach, the same for every clip.
    const float xlo = std::clamp(b.left, -kFar, kFar), xhi = std::clamp(b.right, -kFar, kFar);
    if (anti_alias)
        sweep_anti_aliased(s, rule, clip.left(), width, row_lo, row_hi, xlo, xhi, sink);
    else
        sweep_aliased(s, rule, clip.left(), width, row_lo, row_hi, xlo, xhi, sink);
}

// The coverage of one path over its whole reach, as the sink received it.
struct Mask {
    struct Run {
        int32_t x, y, len;
        uint32_t at;       // into values; unused for a constant run
        uint8_t coverage;  // a constant run's; 0 marks a run of varying values
    };
    std::vector<PathVerb> verbs;
    std::vector<Point> points;
    FillRule rule = FillRule::NonZero;
    std::vector<Run> runs;
    std::vector<uint8_t> values;

    bool is_of(const Path& p, FillRule r) const {
        const auto v = p.verbs();
        const auto q = p.points();
        return r == rule && v.size() == verbs.size() && q.size() == points.size() &&
               std::memcmp(v.data(), verbs.data(), v.size() * sizeof(PathVerb)) == 0 &&
               std::memcmp(q.data(), points.data(), q.size() * sizeof(Point)) == 0;
    }
    // The runs within the clip, in the order they were recorded.
    void play(const IntRect& clip, SpanSink& sink) const {
        const int64_t l = clip.left(), r = clip.right(), t = clip.top(), b = clip.bottom();
        for (const Run& run : runs) {
            if (run.y < t || run.y >= b) continue;
            const int64_t x0 = std::max<int64_t>(run.x, l), x1 = std::min<int64_t>(int64_t(run.x) + run.len, r);
            if (x0 >= x1) continue;
            if (run.coverage)
                sink.span(int(x0), run.y, int(x1 - x0), run.coverage);
            else
                sink.coverage_run(int(x0), run.y, int(x1 - x0), values.data() + run.at + (x0 - run.x));
        }
    }
};

class Recorder final : public SpanSink {
public:
    explicit Recorder(Mask& m) : m_(m) {}
    void span(int x, int y, int len, uint8_t coverage) override { m_.runs.push_back({x, y, len, 0, coverage}); }
    void coverage_run(int x, int y, int len, const uint8_t* coverage) override {
        m_.runs.push_back({x, y, len, uint32_t(m_.values.size()), 0});
        m_.values.insert(m_.values.end(), coverage, coverage + len);
    }

private:
    Mask& m_;
};

// The last few large paths' coverage on this thread. The same shape drawn again (a
// display's unchanging trace at every redraw, every tile of one frame) is played back
// instead of scanned: coverage depends on the path alone, so the pixels are the same.
struct MaskCache {
    static constexpr size_t kEntries = 8;
    static constexpr size_t kMinPoints = 64;               // smaller paths scan quickly
    static constexpr int64_t kMaxArea = int64_t(1) << 20;  // device pixels of one mask
    std::vector<std::unique_ptr<Mask>> masks;              // most recent first
    bool busy = false;                                     // a sink that draws does not use it
};

}  // namespace

void fill_path(const Path& path, FillRule rule, const IntRect& clip, bool anti_alias, SpanSink& sink) {
    static PerThread<MaskCache> slot;
    MaskCache& cache = slot.get();
    const Bounds b = path.bounds();
    const float left = float(clip.left()), right = float(clip.right());
    const float top = float(clip.top()), bottom = float(clip.bottom());
    if (b.right <= left || b.left >= right || b.bottom <= top || b.top >= bottom) return;
    if (!anti_alias || cache.busy || path.points().size() < MaskCache::kMinPoints)
        return scan_path(path, rule, clip, anti_alias, sink);

    // The whole reach of the path, in whole pixels.
    const float l = std::floor(b.left), t = std::floor(b.top), r = std::ceil(b.right), bt = std::ceil(b.bottom);
    if (!(l > -kFar && t > -kFar && r < kFar && bt < kFar) || int64_t(r - l) * int64_t(bt - t) > MaskCache::kMaxArea)
        return scan_path(path, rule, clip, anti_alias, sink);
    const auto reach = IntRect::from_ltrb(int32_t(l), int32_t(t), int32_t(r), int32_t(bt));
    if (!reach) return scan_path(path, rule, clip, anti_alias, sink);

    auto& masks = cache.masks;
    auto hit = std::find_if(masks.begin(), masks.end(), [&](const auto& m) { return m->is_of(path, rule); });
    if (hit == masks.end()) {
        auto m = masks.size() < MaskCache::kEntries ? std::make_unique<Mask>() : std::move(masks.back());
        if (masks.size() == MaskCache::kEntries) masks.pop_back();
        m->verbs.assign(path.verbs().begin(), path.verbs().end());
        m->points.assign(path.points().begin(), path.points().end());
        m->rule = rule;
        m->runs.clear();
        m->values.clear();
        Recorder recorder(*m);
        scan_path(path, rule, *reach, true, recorder);
        masks.insert(masks.begin(), std::move(m));
    } else if (hit != masks.begin()) {
        std::rotate(masks.begin(), hit, hit + 1);
    }
    cache.busy = true;
    struct Release {
        bool& b;
        ~Release() { b = false; }
    } release{cache.busy};
    masks.front()->play(clip, sink);
}

}  // namespace canvas::scan
