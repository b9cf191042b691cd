#include "platform/canvas/stroke.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/canvas/draw.h"
#include "support.h"

namespace canvas {
namespace {

constexpr double kPi = 3.14159265358979;

Path polyline(std::initializer_list<Point> pts) {
    PathBuilder b;
    bool first = true;
    for (Point p : pts) {
        if (first)
            b.move_to(p.x, p.y);
        else
            b.line_to(p.x, p.y);
        first = false;
    }
    return *b.finish();
}

Stroke make(float width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter, float limit = 4) {
    Stroke s;
    s.width = width;
    s.line_cap = cap;
    s.line_join = join;
    s.miter_limit = limit;
    return s;
}

// The painted area of a stroke in pixels.
double stroked_area(const Path& p, const Stroke& s, const Transform& ts = Transform::identity(), int size = 128) {
    auto pm = Pixmap::create(uint32_t(size), uint32_t(size));
    stroke_path(pm->as_mut(), p, testing::solid(255, 255, 255), s, ts);
    return testing::alpha_area(*pm);
}

TEST(Stroke, ButtLineCoversLengthTimesWidth) {
    struct Case {
        const char* name;
        Path path;
        double length;
        float width;
    };
    const Case cases[] = {
        {"horizontal", polyline({{10, 20.5f}, {90, 20.5f}}), 80, 6},
        {"vertical, odd width", polyline({{30.3f, 10}, {30.3f, 70}}), 60, 3.5f},
        {"diagonal", polyline({{10, 10}, {70, 90}}), 100, 4},
        {"hairline-thin", polyline({{10, 40}, {110, 41}}), std::hypot(100.0, 1.0), 0.5f},
    };
    for (const Case& c : cases) {
        const double want = c.length * c.width;
        EXPECT_NEAR(stroked_area(c.path, make(c.width)), want, want * 0.002) << c.name;
    }
}

TEST(Stroke, CapsExtendTheEnds) {
    const Path line = polyline({{20, 50}, {100, 50}});
    const double butt = stroked_area(line, make(10, LineCap::Butt));
    const double round = stroked_area(line, make(10, LineCap::Round));
    const double square = stroked_area(line, make(10, LineCap::Square));
    EXPECT_NEAR(butt, 800, 1);
    EXPECT_NEAR(round - butt, kPi * 25, kPi * 25 * 0.01);  // two half-discs of radius 5
    EXPECT_NEAR(square - butt, 100, 0.5);                  // 5 more at either end
}

TEST(Stroke, JoinsFillTheOuterCorner) {
    // An L of two 40-long arms, 8 wide: 624 for the arms, plus the outer 4 x 4 corner:
    // all of it (miter), half of it (bevel) or a quarter disc (round).
    const Path l = polyline({{10, 10}, {50, 10}, {50, 50}});
    EXPECT_NEAR(stroked_area(l, make(8, LineCap::Butt, LineJoin::Miter)), 640, 1);
    EXPECT_NEAR(stroked_area(l, make(8, LineCap::Butt, LineJoin::Bevel)), 632, 1);
    EXPECT_NEAR(stroked_area(l, make(8, LineCap::Butt, LineJoin::Round)), 624 + kPi * 4, 1);
}

TEST(Stroke, SharpMiterBeyondTheLimitFallsBackToBevel) {
    // A 20-degree turn-back: its miter is 1 / sin(10 deg) = 5.8 widths long, over limit 4.
    const double a = 20 * kPi / 180;
    const Path sharp = polyline({{10, 60}, {100, 60}, {float(100 - 90 * std::cos(a)), float(60 + 90 * std::sin(a))}});
    const double bevel = stroked_area(sharp, make(6, LineCap::Butt, LineJoin::Bevel));
    EXPECT_NEAR(stroked_area(sharp, make(6, LineCap::Butt, LineJoin::Miter, 4)), bevel, 0.5);
    // With a higher limit the miter tip is drawn: 9 x tan(80 deg) x ... more area than the bevel.
    EXPECT_GT(stroked_area(sharp, make(6, LineCap::Butt, LineJoin::Miter, 10)), bevel + 20);

    // A right angle (ratio 1.41) stays a miter under limit 4.
    const Path right = polyline({{10, 10}, {50, 10}, {50, 50}});
    EXPECT_GT(stroked_area(right, make(8, LineCap::Butt, LineJoin::Miter, 4)),
              stroked_area(right, make(8, LineCap::Butt, LineJoin::Bevel)) + 7);
}

TEST(Stroke, ClosedRectangleIsARing) {
    // 40 x 30 outline stroked 4 wide with miter corners: 44 x 34 minus 36 x 26.
    PathBuilder b;
    b.push_rect(testing::rect(20, 20, 40, 30));
    const Path r = *b.finish();
    EXPECT_NEAR(stroked_area(r, make(4)), 44 * 34 - 36 * 26, 1);
    auto pm = Pixmap::create(128, 128);
    stroke_path(pm->as_mut(), r, testing::solid(255, 255, 255), make(4));
    EXPECT_EQ(testing::px(*pm, 40, 35)[3], 0);    // the middle stays empty
    EXPECT_EQ(testing::px(*pm, 20, 35)[3], 255);  // the side is covered
}

TEST(Stroke, InnerCornerInsideAPixelIsNotCountedTwice) {
    // A ring whose inner corners fall on pixel centres: the corner pixel is 3/4 covered.
    // An outline that overlapped itself there would count the inner quarter twice.
    auto pm = Pixmap::create(100, 100);
    stroke_path(pm->as_mut(), PathBuilder::from_rect(testing::rect(30, 30, 40, 40)), testing::solid(255, 255, 255),
                make(3));
    for (auto [x, y] : {std::pair{31u, 31u}, {68u, 31u}, {31u, 68u}, {68u, 68u}})
        EXPECT_EQ(testing::px(*pm, x, y)[3], 191) << x << "," << y;
    EXPECT_EQ(testing::px(*pm, 28, 28)[3], 64);  // outer miter corner: a quarter
    // A polyline corner likewise.
    auto l = Pixmap::create(64, 64);
    stroke_path(l->as_mut(), polyline({{10.5f, 10.5f}, {40.5f, 10.5f}, {40.5f, 40}}), testing::solid(255, 255, 255), make(2));
    EXPECT_EQ(testing::px(*l, 39, 11)[3], 191);
}

TEST(Stroke, UnderATransformTheOutlineIsMappedWithTheShape) {
    const Path line = polyline({{10, 10}, {40, 10}});
    // Scale 2: twice as long and twice as wide.
    EXPECT_NEAR(stroked_area(line, make(4), Transform::from_scale(2, 2)), 4 * 120, 1);
    // Non-uniform: x stretched by 3 stretches the length only.
    EXPECT_NEAR(stroked_area(line, make(4), Transform::from_scale(3, 1), 160), 90 * 4, 1);
    // A rotation keeps the area.
    const Transform rot = Transform::from_rotate_at(30, 40, 40);
    EXPECT_NEAR(stroked_area(polyline({{20, 40}, {80, 40}}), make(5), rot), 300, 1);
}

TEST(Stroke, PolylineWithRoundJoinsCoversLengthTimesWidth) {
    // A sine cycle sampled like a band display trace: many short segments.
    PathBuilder b;
    double length = 0;
    float px = 0, py = 0;
    for (int i = 0; i < 140; ++i) {
        const float x = 10 + float(i) * 100.0f / 139, y = 60 - 30 * std::sin(float(i) * 6.2831855f / 139);
        if (i == 0)
            b.move_to(x, y);
        else {
            b.line_to(x, y);
            length += std::hypot(double(x - px), double(y - py));
        }
        px = x;
        py = y;
    }
    const Path trace = *b.finish();
    const double area = stroked_area(trace, make(1.5f, LineCap::Round, LineJoin::Round));
    const double want = length * 1.5 + kPi * 0.75 * 0.75;
    EXPECT_NEAR(area, want, want * 0.02);
}

TEST(Stroke, ZeroLengthContoursAndBadWidths) {
    const Path point = polyline({{50, 50}, {50, 50}});
    EXPECT_NEAR(stroked_area(point, make(10, LineCap::Round)), kPi * 25, kPi * 25 * 0.01);
    EXPECT_NEAR(stroked_area(point, make(10, LineCap::Square)), 100, 0.5);
    EXPECT_FALSE(stroke_outline(point, make(10, LineCap::Butt)));

    const Path line = polyline({{10, 10}, {20, 10}});
    EXPECT_FALSE(stroke_outline(line, make(0)));
    EXPECT_FALSE(stroke_outline(line, make(-1)));
    EXPECT_FALSE(stroke_outline(line, make(std::nanf(""))));
}

TEST(Stroke, ArcOfAKnobTrackHasItsAnnulusArea) {
    // 270 degrees of radius 28.16 in 45 segments, stroked 3.84 wide with round caps.
    PathBuilder b;
    const int n = 45;
    for (int t = 0; t <= n; ++t) {
        const double a = (-135 + 270.0 * t / n) * kPi / 180;
        const float x = float(64 + std::sin(a) * 28.16), y = float(64 - std::cos(a) * 28.16);
        if (t == 0)
            b.move_to(x, y);
        else
            b.line_to(x, y);
    }
    const double chord = 2 * 28.16 * std::sin(6 * kPi / 180 / 2);  // each segment spans 6 degrees
    const double want = n * chord * 3.84 + kPi * 1.92 * 1.92;
    EXPECT_NEAR(stroked_area(*b.finish(), make(3.84f, LineCap::Round)), want, want * 0.01);
}

}  // namespace
}  // namespace canvas
