// The stroker works on flattened contours. Each open contour becomes one closed outline:
// its left offset forwards, the end cap, its right offset backwards, the start cap. A closed
// contour becomes two loops, one per side, of opposite direction, so the non-zero fill is
// the ring between them. An inner corner ends both offsets where they cross, so nothing
// overlaps at the stroke's edge; where a segment is too short for that, the side cuts across
// or goes through the vertex itself, and the overlap lies inside the stroke, where the
// non-zero rule absorbs it.
#include "platform/canvas/stroke.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/canvas/flatten.h"

namespace canvas {
namespace {

// Curves and round parts stay within this many device pixels of the true shape.
constexpr float kTolerance = 0.01f;
constexpr float kPi = 3.14159265358979f;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }

class Outliner {
public:
    Outliner(const Stroke& s, float res_scale, PathBuilder& out)
        : hw_(s.width * 0.5f), join_(s.line_join), cap_(s.line_cap), out_(out) {
        const float limit = std::isfinite(s.miter_limit) ? std::max(s.miter_limit, 1.0f) : 1.0f;
        miter_limit2_ = limit * limit;
        const float r = hw_ * res_scale;  // radius in device pixels
        tip_slack_ = kTolerance / res_scale;
        arc_step_ = kTolerance < r ? 2 * std::acos(1 - kTolerance / r) : kPi / 2;
        arc_step_ = std::clamp(arc_step_, 0.01f, kPi / 2);
    }

    void contour(std::vector<Point>& q, bool closed) {
        const int n = int(q.size());
        if (n == 1) return dot(q[0]);
        if (closed && n >= 3) {
            loop(q);
            std::reverse(q.begin(), q.end());
            loop(q);
            return;
        }
        std::vector<Point> d(size_t(n - 1));
        std::vector<float> len(size_t(n - 1));
        for (int i = 0; i + 1 < n; ++i) d[size_t(i)] = direction(q[size_t(i)], q[size_t(i) + 1], len[size_t(i)]);
        side(q, d, len, true);
        cap(q.back(), d.back());
        std::reverse(q.begin(), q.end());
        std::reverse(d.begin(), d.end());
        std::reverse(len.begin(), len.end());
        for (Point& v : d) v = v * -1.0f;
        side(q, d, len, false);
        cap(q.back(), d.back());
        out_.close();
    }

private:
    static Point direction(Point a, Point b, float& len) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        len = std::sqrt(dx * dx + dy * dy);
        return {dx / len, dy / len};
    }
    // The left offset of a direction: perpendicular, half the width long.
    Point left(Point d) const { return Point{-d.y, d.x} * hw_; }

    void side(const std::vector<Point>& q, const std::vector<Point>& d, const std::vector<float>& len, bool first) {
        const size_t n = q.size();
        if (first) out_.move_to(q[0].x + left(d[0]).x, q[0].y + left(d[0]).y);
        for (size_t i = 1; i + 1 < n; ++i) join(q[i], d[i - 1], d[i], std::min(len[i - 1], len[i]));
        line(q[n - 1] + left(d[n - 2]));
    }

    void loop(const std::vector<Point>& q) {
        const size_t n = q.size();
        std::vector<Point> d(n);
        std::vector<float> len(n);
        for (size_t i = 0; i < n; ++i) d[i] = direction(q[i], q[(i + 1) % n], len[i]);
        const Point start = q[0] + left(d[0]);
        out_.move_to(start.x, start.y);
        for (size_t i = 1; i < n; ++i) join(q[i], d[i - 1], d[i], std::min(len[i - 1], len[i]));
        join(q[0], d[n - 1], d[0], std::min(len[n - 1], len[0]));
        out_.close();
    }

    // The side's corner at vertex p, from segment a into segment b, up to p + left(b).
    // shorter: the shorter segment's length.
    void join(Point p, Point a, Point b, float shorter) {
        const float cross = a.x * b.y - a.y * b.x, dot = a.x * b.x + a.y * b.y;
        const Point end = p + left(b);
        if (dot > 0 && std::fabs(cross) < 1e-5f) return line(end);
        if (cross > 0) {  // the inner side of the turn
            // The offsets cross hw tan(turn / 2) before the vertex; when that stays within
            // half of each segment (the other end may cut as much), end both there.
            const float cut = dot > -0.9f ? hw_ * cross / (1 + dot) : INFINITY;
            if (cut <= 0.5f * shorter) return line(p + left(a) - a * cut);
            line(p + left(a));
            // Straight across lies inside both segments when each reaches past the other
            // side's offset point (hw sin of the turn); else through the vertex.
            if (!(dot > 0 && hw_ * cross <= shorter)) line(p);
            return line(end);
        }
        line(p + left(a));
        switch (join_) {
            case LineJoin::Miter: {
                const float denom = 1 + dot;  // miter length / width = sqrt(2 / (1 + cos))
                if (denom > 0 && 2 <= miter_limit2_ * denom) {
                    // The tip stands hw (1 / cos - cos) of half the turn past the bevel.
                    const float c = std::sqrt(denom * 0.5f);
                    if (hw_ * (1 / c - c) > tip_slack_) line(p + (left(a) + left(b)) * (1 / denom));
                }
                return line(end);
            }
            case LineJoin::Round: return arc(p, left(a), std::atan2(-cross, dot), end);
            case LineJoin::Bevel: return line(end);
        }
    }

    // At p + left(d), d the direction of travel into the end; ends at p - left(d).
    void cap(Point p, Point d) {
        const Point l = left(d), end = p - l;
        switch (cap_) {
            case LineCap::Butt: return line(end);
            case LineCap::Square: {
                const Point e = d * hw_;
                line(p + l + e);
                line(end + e);
                return line(end);
            }
            case LineCap::Round: return arc(p, l, kPi, end);
        }
    }

    // Turns the radius v about c clockwise in the path's own frame (towards the direction of
    // travel) by angle, emitting the points after the start and then end exactly.
    void arc(Point c, Point v, float angle, Point end) {
        const int m = std::max(1, int(std::ceil(angle / arc_step_)));
        for (int k = 1; k < m; ++k) {
            const float t = -angle * float(k) / float(m);
            const float cs = std::cos(t), sn = std::sin(t);
            line({c.x + v.x * cs - v.y * sn, c.y + v.x * sn + v.y * cs});
        }
        line(end);
    }

    void dot(Point p) {
        switch (cap_) {
            case LineCap::Butt: return;
            case LineCap::Square:
                if (auto r = Rect::from_ltrb(p.x - hw_, p.y - hw_, p.x + hw_, p.y + hw_)) out_.push_rect(*r);
                return;
            case LineCap::Round: {
                const int m = std::max(8, int(std::ceil(2 * kPi / arc_step_)));
                out_.move_to(p.x + hw_, p.y);
                for (int k = 1; k < m; ++k) {
                    const float t = 2 * kPi * float(k) / float(m);
                    out_.line_to(p.x + hw_ * std::cos(t), p.y + hw_ * std::sin(t));
                }
                out_.close();
                return;
            }
        }
    }

    void line(Point p) { out_.line_to(p.x, p.y); }

    float hw_;
    LineJoin join_;
    LineCap cap_;
    PathBuilder& out_;
    float miter_limit2_ = 16;
    float tip_slack_ = 0;
    float arc_step_ = kPi / 2;
};

}  // namespace

float resolution_scale(const Transform& ts) {
    const float a = std::sqrt(ts.sx * ts.sx + ts.ky * ts.ky);
    const float b = std::sqrt(ts.kx * ts.kx + ts.sy * ts.sy);
    const float s = std::max(a, b);
    return std::isfinite(s) && s > 0 ? s : 1.0f;
}

std::optional<Path> stroke_outline(const Path& path, const Stroke& stroke, float res_scale) {
    if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return std::nullopt;
    if (!(res_scale > 0) || !std::isfinite(res_scale)) res_scale = 1;

    Polyline poly;
    flatten(path, kTolerance / res_scale, poly);
    // Points closer than this (in device pixels) carry no direction worth keeping.
    const float eps = 1e-3f / res_scale;

    PathBuilder out;
    Outliner outliner(stroke, res_scale, out);
    std::vector<Point> q;
    for (const auto& c : poly.contours) {
        q.clear();
        for (uint32_t i = 0; i < c.count; ++i) {
            const Point p = poly.points[c.start + i];
            if (!q.empty() && std::fabs(p.x - q.back().x) <= eps && std::fabs(p.y - q.back().y) <= eps) continue;
            q.push_back(p);
        }
        if (c.closed && q.size() > 1 && std::fabs(q.back().x - q[0].x) <= eps &&
            std::fabs(q.back().y - q[0].y) <= eps)
            q.pop_back();
        if (!q.empty()) outliner.contour(q, c.closed);
    }
    return out.finish();
}

}  // namespace canvas
