// Helpers shared by the canvas tests: a sink that records coverage, and pixel sums.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/canvas/draw.h"
#include "platform/canvas/scan.h"

namespace canvas::testing {

// Records each pixel's coverage and how often the scan converter reported it.
class CoverageGrid : public SpanSink {
public:
    CoverageGrid(int w, int h) : w_(w), h_(h), cov_(size_t(w * h), 0), hits_(size_t(w * h), 0) {}

    void span(int x, int y, int len, uint8_t c) override {
        for (int i = 0; i < len; ++i) put(x + i, y, c);
    }
    void coverage_run(int x, int y, int len, const uint8_t* c) override {
        for (int i = 0; i < len; ++i) put(x + i, y, c[i]);
    }

    int at(int x, int y) const { return cov_[size_t(y * w_ + x)]; }
    int max_hits() const {
        int m = 0;
        for (int h : hits_) m = std::max(m, h);
        return m;
    }
    // Covered area in pixels.
    double area() const {
        double s = 0;
        for (int c : cov_) s += c / 255.0;
        return s;
    }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    void put(int x, int y, uint8_t c) {
        ASSERT_TRUE(x >= 0 && x < w_ && y >= 0 && y < h_) << "span outside the clip at " << x << "," << y;
        cov_[size_t(y * w_ + x)] = c;
        hits_[size_t(y * w_ + x)]++;
    }
    int w_, h_;
    std::vector<int> cov_;
    std::vector<int> hits_;
};

inline CoverageGrid scan_path(const Path& p, int w, int h, FillRule rule = FillRule::NonZero, bool aa = true) {
    CoverageGrid g(w, h);
    scan::fill_path(p, rule, *IntRect::from_xywh(0, 0, uint32_t(w), uint32_t(h)), aa, g);
    return g;
}

// Sum of alpha / 255 over a pixmap: the painted area for an opaque paint.
inline double alpha_area(const Pixmap& p) {
    double s = 0;
    for (size_t i = 3; i < p.data().size(); i += 4) s += p.data()[i] / 255.0;
    return s;
}

inline Path polygon(std::initializer_list<Point> pts) {
    PathBuilder b;
    bool first = true;
    for (Point p : pts) {
        if (first)
            b.move_to(p.x, p.y);
        else
            b.line_to(p.x, p.y);
        first = false;
    }
    b.close();
    return *b.finish();
}

inline Rect rect(float x, float y, float w, float h) { return *Rect::from_xywh(x, y, w, h); }

inline Paint solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Paint::from_color(Color::from_rgba8(r, g, b, a));
}

inline std::array<uint8_t, 4> px(const Pixmap& p, uint32_t x, uint32_t y) {
    const uint8_t* q = p.pixel(x, y);
    return {q[0], q[1], q[2], q[3]};
}

}  // namespace canvas::testing
