#include "platform/canvas/path.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/canvas/flatten.h"

namespace canvas {
namespace {

// Control-point offset of a cubic quarter circle.
constexpr float kKappa = 0.5522847498f;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// The chord error allowed for a curve: finer for small curves, whose area would otherwise
// suffer most, coarser for large ones, within [tol / 2, 2.5 tol].
float curve_tolerance(std::initializer_list<Point> pts, float tol) {
    const Point p0 = *pts.begin();
    float size = 0;
    for (Point p : pts) size = std::max({size, std::fabs(p.x - p0.x), std::fabs(p.y - p0.y)});
    return std::clamp(size * 0.001f, tol * 0.5f, tol * 2.5f);
}

// Segments that keep a quadratic's chord error below tol: the error of n even steps is
// |p0 - 2 p1 + p2| / (4 n^2).
int quad_steps(Point p0, Point p1, Point p2, float tol) {
    const float dd = length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const float n = std::ceil(std::sqrt(dd / (4 * tol)));
    return std::isnan(n) ? 1024 : int(std::clamp(n, 1.0f, 1024.0f));
}

// For a cubic the second derivative is at most 6 max|d|, so the error is 0.75 max|d| / n^2.
int cubic_steps(Point p0, Point p1, Point p2, Point p3, float tol) {
    const float d1 = length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const float d2 = length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const float n = std::ceil(std::sqrt(0.75f * std::max(d1, d2) / tol));
    return std::isnan(n) ? 1024 : int(std::clamp(n, 1.0f, 1024.0f));
}

}  // namespace

std::optional<Path> Path::transform(const Transform& ts) const {
    Path p;
    p.verbs_ = verbs_;
    p.points_.reserve(points_.size());
    float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (Point q : points_) {
        Point m;
        ts.map(q.x, q.y, m.x, m.y);
        if (!finite(m)) return std::nullopt;
        l = std::min(l, m.x);
        t = std::min(t, m.y);
        r = std::max(r, m.x);
        b = std::max(b, m.y);
        p.points_.push_back(m);
    }
    p.bounds_ = {l, t, r, b};
    return p;
}

void PathBuilder::inject_move() {
    if (!move_needed_) return;
    const Point start = points_.empty() ? Point{} : points_[last_move_];
    move_to(start.x, start.y);
}

void PathBuilder::move_to(float x, float y) {
    if (!verbs_.empty() && verbs_.back() == PathVerb::Move) {
        points_.back() = {x, y};
    } else {
        last_move_ = points_.size();
        verbs_.push_back(PathVerb::Move);
        points_.push_back({x, y});
    }
    move_needed_ = false;
}

void PathBuilder::line_to(float x, float y) {
    inject_move();
    verbs_.push_back(PathVerb::Line);
    points_.push_back({x, y});
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
    inject_move();
    verbs_.push_back(PathVerb::Quad);
    points_.push_back({x1, y1});
    points_.push_back({x, y});
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
    inject_move();
    verbs_.push_back(PathVerb::Cubic);
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
    points_.push_back({x, y});
}

void PathBuilder::close() {
    if (!verbs_.empty() && verbs_.back() != PathVerb::Close) verbs_.push_back(PathVerb::Close);
    move_needed_ = true;
}

void PathBuilder::push_rect(const Rect& r) {
    move_to(r.left(), r.top());
    line_to(r.right(), r.top());
    line_to(r.right(), r.bottom());
    line_to(r.left(), r.bottom());
    close();
}

void PathBuilder::push_oval(const Rect& o) {
    const float cx = (o.left() + o.right()) * 0.5f, cy = (o.top() + o.bottom()) * 0.5f;
    const float rx = o.width() * 0.5f, ry = o.height() * 0.5f;
    const float kx = rx * kKappa, ky = ry * kKappa;
    move_to(cx, cy - ry);
    cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    close();
}

void PathBuilder::push_circle(float cx, float cy, float r) {
    if (!(r > 0) || !std::isfinite(r)) return;
    if (auto o = Rect::from_ltrb(cx - r, cy - r, cx + r, cy + r)) push_oval(*o);
}

std::optional<Path> PathBuilder::finish() {
    std::vector<PathVerb> verbs = std::move(verbs_);
    std::vector<Point> points = std::move(points_);
    verbs_.clear();
    points_.clear();
    last_move_ = 0;
    move_needed_ = true;

    if (!verbs.empty() && verbs.back() == PathVerb::Move) {
        verbs.pop_back();
        points.pop_back();
    }
    const bool has_segment = std::any_of(verbs.begin(), verbs.end(), [](PathVerb v) {
        return v == PathVerb::Line || v == PathVerb::Quad || v == PathVerb::Cubic;
    });
    if (!has_segment) return std::nullopt;

    Path p;
    float l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (Point q : points) {
        if (!finite(q)) return std::nullopt;
        l = std::min(l, q.x);
        t = std::min(t, q.y);
        r = std::max(r, q.x);
        b = std::max(b, q.y);
    }
    p.verbs_ = std::move(verbs);
    p.points_ = std::move(points);
    p.bounds_ = {l, t, r, b};
    return p;
}

Path PathBuilder::from_rect(const Rect& rect) {
    PathBuilder b;
    b.push_rect(rect);
    return *b.finish();
}

std::optional<Path> PathBuilder::from_circle(float cx, float cy, float r) {
    if (!std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
    PathBuilder b;
    b.push_circle(cx, cy, r);
    return b.finish();
}

Path PathBuilder::from_oval(const Rect& oval) {
    PathBuilder b;
    b.push_oval(oval);
    return *b.finish();
}

void flatten(const Path& path, float tol, Polyline& out) {
    const auto verbs = path.verbs();
    const auto pts = path.points();
    size_t pi = 0;
    Polyline::Contour* open = nullptr;
    Point last{};

    auto begin = [&](Point p) {
        out.contours.push_back({uint32_t(out.points.size()), 1, false});
        out.points.push_back(p);
        open = &out.contours.back();
        last = p;
    };
    auto add = [&](Point p) {
        out.points.push_back(p);
        open->count++;
        last = p;
    };

    for (PathVerb v : verbs) {
        switch (v) {
            case PathVerb::Move:
                if (open && open->count < 2) {  // a lone move draws nothing
                    out.points.resize(open->start);
                    out.contours.pop_back();
                }
                begin(pts[pi++]);
                break;
            case PathVerb::Line:
                add(pts[pi++]);
                break;
            case PathVerb::Quad: {
                const Point p0 = last, p1 = pts[pi], p2 = pts[pi + 1];
                pi += 2;
                const int n = quad_steps(p0, p1, p2, curve_tolerance({p0, p1, p2}, tol));
                for (int i = 1; i < n; ++i) {
                    const float t = float(i) / float(n), u = 1 - t;
                    add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                         u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
                }
                add(p2);
                break;
            }
            case PathVerb::Cubic: {
                const Point p0 = last, p1 = pts[pi], p2 = pts[pi + 1], p3 = pts[pi + 2];
                pi += 3;
                const int n = cubic_steps(p0, p1, p2, p3, curve_tolerance({p0, p1, p2, p3}, tol));
                for (int i = 1; i < n; ++i) {
                    const float t = float(i) / float(n), u = 1 - t;
                    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    add({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                         a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                }
                add(p3);
                break;
            }
            case PathVerb::Close:
                // The builder puts a move after every close, so a closed contour ends here.
                if (open) {
                    open->closed = true;
                    last = out.points[open->start];
                    open = nullptr;
                }
                break;
        }
    }
    if (open && open->count < 2) {
        out.points.resize(open->start);
        out.contours.pop_back();
    }
}

}  // namespace canvas
