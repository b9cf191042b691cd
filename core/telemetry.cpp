#include "core/telemetry.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fault.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/stroke.h"

namespace {

// Moves of less than this are not worth a redraw. Two infinities of the same sign
// give NaN here and count as unchanged; leaving or reaching -inf counts as a change.
bool moved(float before, float after) {
    return std::fabs(after - before) >= 0.05f;
}

// A blend of two colours can leave the valid range (NaN from a 0/0 factor); painters
// fall back to a known colour then.
bool is_valid(const canvas::Color& c) {
    auto ok = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    return ok(c.r) && ok(c.g) && ok(c.b) && ok(c.a);
}

canvas::Color mix(const canvas::Color& a, const canvas::Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void fill_box(canvas::PixmapMut canvas, float x, float y, float w, float h, canvas::Color colour,
              const canvas::Transform& ts) {
    if (const auto r = canvas::Rect::from_xywh(x, y, w, h))
        canvas::fill_rect(canvas, *r, canvas::Paint::from_color(colour), ts);
}

void stroke_line(canvas::PixmapMut canvas, const std::optional<canvas::Path>& path, canvas::Color colour,
                 float width, canvas::LineCap cap, canvas::LineJoin join, const canvas::Transform& ts) {
    if (!path) return;
    canvas::Stroke s;
    s.width = width;
    s.miter_limit = 4;
    s.line_cap = cap;
    s.line_join = join;
    canvas::stroke_path(canvas, *path, canvas::Paint::from_color(colour), s, ts);
}

}  // namespace

bool MeterState::update(uint64_t channel_count, float peak0, float peak1, double now,
                        const MeterStyle& style) {
    const double dt = has_time ? (now - last_time) / 1000.0 : 0.0;
    has_time = true;
    last_time = now;

    const uint64_t k = std::min<uint64_t>(channel_count, 2);
    const bool grew = k > channels;
    channels = std::max(channels, k);

    const std::array<float, 2> old_level = level;
    const std::array<float, 2> old_peak = peak;
    const float input[2] = {peak0, peak1};
    const float floor_db = style.min_db - 1.0f;
    const uint64_t n = channels;
    for (uint64_t ch = 0; ch < n; ++ch) {
        const float x = 20.0f * std::log10(input[ch]);  // a peak of 0 gives -inf
        // fmax takes the other operand when one is NaN.
        level[ch] = std::fmax(x, level[ch] - style.fall_rate * static_cast<float>(dt));
        if (peak[ch] <= x) {
            peak[ch] = x;
            peak_time[ch] = now;
        } else if (now - peak_time[ch] > style.hold_ms) {
            const double e = (now - peak_time[ch] - style.hold_ms) / 1000.0;
            const float fall = static_cast<float>(std::min(dt, e)) * style.peak_fall_rate;
            peak[ch] = std::fmax(level[ch], peak[ch] - fall);
        }
        if (level[ch] < floor_db) level[ch] = -std::numeric_limits<float>::infinity();
        if (peak[ch] < floor_db) peak[ch] = -std::numeric_limits<float>::infinity();
    }

    return grew || moved(old_level[0], level[0]) || moved(old_peak[0], peak[0]) ||
           moved(old_level[1], level[1]) || moved(old_peak[1], peak[1]);
}

namespace telemetry {

size_t find_trigger(std::span<const float> s, size_t window, float threshold) {
    const size_t n = s.size();
    if (n <= window) return 0;
    const size_t last = n - window;
    size_t found = last;
    bool armed = false;
    for (size_t i = 1; i <= last; ++i) {
        if (s[i - 1] < -threshold) armed = true;
        if (armed && s[i - 1] < 0.0f && 0.0f <= s[i]) {
            found = i;
            armed = false;
        }
    }
    return found;
}

}  // namespace telemetry

canvas::Color LedMeter::segment_colour(const MeterStyle& style, float mid) {
    const auto& [s1, s2, s3] = style.stops;
    auto between = [mid](const MeterStyle::Stop& lo, const MeterStyle::Stop& hi) {
        const float t = std::clamp((mid - lo.db) / (hi.db - lo.db), 0.0f, 1.0f);
        const canvas::Color c = mix(lo.colour, hi.colour, t);
        return is_valid(c) ? c : lo.colour;
    };
    if (mid <= s1.db) return s1.colour;
    if (mid <= s2.db) return between(s1, s2);
    if (mid <= s3.db) return between(s2, s3);
    return s3.colour;
}

canvas::Color LedMeter::unlit_colour(const MeterStyle& style, canvas::Color segment) {
    const canvas::Color c = mix(style.unlit, segment, std::clamp(style.unlit_dim, 0.0f, 1.0f));
    return is_valid(c) ? c : style.unlit;
}

void LedMeter::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts, const ControlState&) {
    const auto reading = reading_.borrow();
    const MeterStyle& st = style_;
    const float gap = st.segment_gap;
    const float cw = (rc.w - gap) / 2;
    const uint32_t n = st.segment_count == 0 ? 1 : st.segment_count;
    const float sh = (rc.h - float(n - 1) * gap) / float(n);
    const float q = (st.max_db - st.min_db) / float(n);
    const uint64_t c = reading->channels;
    for (int col = 0; col < 2; ++col) {
        const float cx = col == 0 ? rc.x : rc.x + gap + cw;
        const uint64_t ch = (col == 0 || c == 1) ? 0 : 1;
        const bool has = ch < c && ch < 2;
        const float level = has ? reading->level[ch] : -std::numeric_limits<float>::infinity();
        const float peak = has ? reading->peak[ch] : -std::numeric_limits<float>::infinity();
        for (uint32_t j = 0; j < n; ++j) {
            const float lo = st.min_db + float(j) * q;
            const float hi = lo + q;
            const float mid = (lo + hi) / 2;
            const bool lit = lo < level || (lo < peak && hi >= peak);
            const canvas::Color seg = segment_colour(st, mid);
            fill_box(canvas, cx, rc.y + rc.h - float(j + 1) * sh - float(j) * gap, cw, sh,
                     lit ? seg : unlit_colour(st, seg), ts);
        }
    }
}

void HistoryGraph::draw(canvas::PixmapMut canvas, const Rect& rc, const canvas::Transform& ts, const ControlState&) {
    const auto history = history_.borrow();
    const std::vector<float>& v = *history;
    const ScopeStyle& st = style_;
    const float cy = rc.y + rc.h / 2;
    const float k = std::fmax(rc.h / 2 - st.line_width, 0.0f) / st.range;
    auto flat = [&] {
        canvas::PathBuilder b;
        b.move_to(rc.x, cy);
        b.line_to(rc.x + rc.w, cy);
        return b.finish();
    };
    std::optional<canvas::Path> trace;
    if (v.empty()) {
        trace = flat();
    } else {
        if (!(st.range >= 0)) fault(fmt::format("scope range {} is negative or NaN", st.range));
        if (v.size() >= 2) {
            canvas::PathBuilder b;
            const float span = float(v.size() - 1);
            for (size_t i = 0; i < v.size(); ++i) {
                // A NaN sample (a broken signal) is drawn on the centre line.
                const float value = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], -st.range, st.range);
                const float px = rc.x + float(i) * rc.w / span;
                const float py = cy - value * k;
                if (i == 0)
                    b.move_to(px, py);
                else
                    b.line_to(px, py);
            }
            trace = b.finish();
        }
    }
    stroke_line(canvas, trace, st.trace_colour, st.line_width, canvas::LineCap::Round, canvas::LineJoin::Round, ts);
    if (st.centre_line)
        stroke_line(canvas, flat(), st.centre_colour, st.centre_width, canvas::LineCap::Butt, canvas::LineJoin::Miter,
                    ts);
}
