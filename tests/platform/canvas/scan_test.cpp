#include "platform/canvas/scan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace canvas {
namespace {

using testing::CoverageGrid;
using testing::polygon;
using testing::scan_path;

TEST(ScanCoverage, WholePixelRectIsFullInsideAndEmptyOutside) {
    const auto g = scan_path(PathBuilder::from_rect(testing::rect(2, 3, 5, 4)), 12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 2 && x < 7 && y >= 3 && y < 7;
            EXPECT_EQ(g.at(x, y), in ? 255 : 0) << x << "," << y;
        }
    EXPECT_EQ(g.max_hits(), 1);
}

TEST(ScanCoverage, PartlyCoveredPixelsGetTheirArea) {
    struct Case {
        const char* name;
        Path path;
        int x, y;
        int want;
    };
    const Case cases[] = {
        {"left edge at half a pixel", PathBuilder::from_rect(testing::rect(2.5f, 1, 4, 4)), 2, 2, 128},
        {"right edge at half a pixel", PathBuilder::from_rect(testing::rect(2, 1, 3.5f, 4)), 5, 2, 128},
        {"top edge at half a pixel", PathBuilder::from_rect(testing::rect(1, 2.5f, 4, 4)), 2, 2, 128},
        {"quarter pixel strip", PathBuilder::from_rect(testing::rect(1.75f, 1, 4, 4)), 1, 2, 64},
        {"corner of 0.75 x 0.75", PathBuilder::from_rect(testing::rect(1.25f, 1.25f, 4, 4)), 1, 1, 143},
        // The diagonal of a square halves every pixel it crosses.
        {"diagonal edge", polygon({{0, 0}, {8, 0}, {8, 8}}), 3, 3, 128},
        {"diagonal below", polygon({{0, 0}, {8, 0}, {8, 8}}), 3, 5, 0},
        {"diagonal above", polygon({{0, 0}, {8, 0}, {8, 8}}), 5, 3, 255},
        // A slope of 1/2 across a pixel column: the covered area is a trapezoid.
        {"shallow edge trapezoid", polygon({{0, 0}, {8, 4}, {8, 8}, {0, 8}}), 1, 0, 64},
        {"thin sliver rect", PathBuilder::from_rect(testing::rect(0, 2.4f, 8, 0.2f)), 4, 2, 51},
    };
    for (const Case& c : cases) {
        const auto g = scan_path(c.path, 10, 10);
        EXPECT_NEAR(g.at(c.x, c.y), c.want, 1) << c.name;
    }
}

TEST(ScanCoverage, CircleAreaWithinHalfAPercent) {
    struct Case {
        float cx, cy, r;
    };
    for (const Case c : {Case{32, 32, 20}, Case{31.3f, 30.7f, 7.5f}, Case{64.25f, 64.5f, 50}, Case{10, 10, 3}}) {
        const auto circle = PathBuilder::from_circle(c.cx, c.cy, c.r);
        ASSERT_TRUE(circle);
        const auto g = scan_path(*circle, 130, 130);
        const double want = 3.14159265358979 * c.r * c.r;
        EXPECT_NEAR(g.area(), want, want * 0.005) << "r = " << c.r;
    }
}

TEST(ScanCoverage, FillsSharingAnEdgeAddUpToFullCoverage) {
    // A square cut by a slanted line into two quads, and two rects meeting at x = 10.3.
    const Path left = polygon({{2, 2}, {9.3f, 2}, {13.7f, 18}, {2, 18}});
    const Path right = polygon({{9.3f, 2}, {18, 2}, {18, 18}, {13.7f, 18}});
    const Path a = PathBuilder::from_rect(testing::rect(2, 1, 8.3f, 3));
    const Path b = PathBuilder::from_rect(testing::rect(10.3f, 1, 7.7f, 3));
    for (auto [p, q] : {std::pair{&left, &right}, std::pair{&a, &b}}) {
        const auto g1 = scan_path(*p, 20, 20), g2 = scan_path(*q, 20, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const int sum = g1.at(x, y) + g2.at(x, y);
                if (sum == 0) continue;
                const bool inside = x >= 2 && x < 18 && y >= (p == &left ? 2 : 1) && y < (p == &left ? 18 : 4);
                if (inside) {
                    EXPECT_NEAR(sum, 255, 1) << x << "," << y;
                }
            }
    }
}

TEST(ScanCoverage, FillRulesOnOverlapsAndReversedContours) {
    PathBuilder same;
    same.push_rect(testing::rect(1, 1, 6, 6));
    same.push_rect(testing::rect(3, 3, 6, 6));
    const Path overlap = *same.finish();
    // The second square wound the other way round.
    PathBuilder opposite;
    opposite.push_rect(testing::rect(1, 1, 8, 8));
    opposite.move_to(3, 3);
    opposite.line_to(3, 7);
    opposite.line_to(7, 7);
    opposite.line_to(7, 3);
    opposite.close();
    const Path hole = *opposite.finish();

    EXPECT_EQ(scan_path(overlap, 10, 10, FillRule::NonZero).at(4, 4), 255);
    EXPECT_EQ(scan_path(overlap, 10, 10, FillRule::EvenOdd).at(4, 4), 0);
    EXPECT_EQ(scan_path(overlap, 10, 10, FillRule::EvenOdd).at(2, 2), 255);
    EXPECT_EQ(scan_path(hole, 10, 10, FillRule::NonZero).at(5, 5), 0);
    EXPECT_EQ(scan_path(hole, 10, 10, FillRule::NonZero).at(2, 5), 255);
    EXPECT_EQ(scan_path(hole, 10, 10, FillRule::EvenOdd).at(5, 5), 0);
}

TEST(ScanCoverage, ClippedFillMatchesTheUnclippedOneInsideTheClip) {
    // A star that crosses every side of the clip, with edges partly left and right of it.
    const Path star = polygon({{-6, 10.3f}, {40.2f, 2.1f}, {4.4f, 37.5f}, {16.1f, -8}, {31.7f, 36.2f}});
    const auto whole = scan_path(star, 40, 40);
    const IntRect clip = *IntRect::from_xywh(7, 5, 19, 23);
    CoverageGrid part(40, 40);
    scan::fill_path(star, FillRule::NonZero, clip, true, part);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 7 && x < 26 && y >= 5 && y < 28;
            // Exactly: coverage must not depend on where the clip cuts the shape.
            EXPECT_EQ(part.at(x, y), in ? whole.at(x, y) : 0) << x << "," << y;
        }
    EXPECT_EQ(whole.max_hits(), 1);
    EXPECT_EQ(part.max_hits(), 1);
}

// Large paths are kept as recorded coverage and played back when drawn again. A sink
// that draws while it receives spans gets the same shape scanned afresh: both must agree.
TEST(ScanCoverage, APlayedBackLargePathEqualsItsFreshScan) {
    PathBuilder b;
    for (int i = 0; i < 90; ++i) {
        const float a = float(i) * 6.2831853f / 90;
        const float radius = 14 + 5 * std::sin(a * 7);
        if (i == 0)
            b.move_to(20 + radius * std::cos(a), 20 + radius * std::sin(a));
        else
            b.line_to(20 + radius * std::cos(a), 20 + radius * std::sin(a));
    }
    const Path flower = *b.finish();
    const IntRect clip = *IntRect::from_xywh(3, 5, 30, 27);
    CoverageGrid played(40, 40), fresh(40, 40);
    class Nested final : public SpanSink {
    public:
        Nested(CoverageGrid& g, CoverageGrid& f, const Path& p, const IntRect& c) : g_(g), f_(f), p_(p), c_(c) {}
        void span(int x, int y, int len, uint8_t c) override { first(), g_.span(x, y, len, c); }
        void coverage_run(int x, int y, int len, const uint8_t* c) override { first(), g_.coverage_run(x, y, len, c); }

    private:
        void first() {
            if (std::exchange(done_, true)) return;
            scan::fill_path(p_, FillRule::NonZero, c_, true, f_);
        }
        CoverageGrid &g_, &f_;
        const Path& p_;
        IntRect c_;
        bool done_ = false;
    };
    scan::fill_path(flower, FillRule::NonZero, clip, true, played);  // recorded
    CoverageGrid again(40, 40);
    Nested nested(again, fresh, flower, clip);
    scan::fill_path(flower, FillRule::NonZero, clip, true, nested);  // played back
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(again.at(x, y), fresh.at(x, y)) << x << "," << y;
            ASSERT_EQ(played.at(x, y), fresh.at(x, y)) << x << "," << y;
        }
    EXPECT_GT(fresh.area(), 300);
    EXPECT_EQ(again.max_hits(), 1);
}

TEST(ScanCoverage, ShapeBeyondTheClipsRightEdgeFillsToIt) {
    const Path wide = PathBuilder::from_rect(testing::rect(-50, 2, 200, 3));
    const auto g = scan_path(wide, 16, 8);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(g.at(x, 3), 255) << x;
}

TEST(ScanCoverage, WithoutAntiAliasingPixelCentresDecide) {
    // Centres 0.5, 1.5, 2.5: [0.4, 2.6) holds all three, [0.6, 2.4) only the middle one.
    const auto wide = scan_path(PathBuilder::from_rect(testing::rect(0.4f, 0.4f, 2.2f, 2.2f)), 4, 4,
                                FillRule::NonZero, false);
    const auto narrow = scan_path(PathBuilder::from_rect(testing::rect(0.6f, 0.6f, 1.8f, 1.8f)), 4, 4,
                                  FillRule::NonZero, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(wide.at(x, y), x < 3 && y < 3 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(narrow.at(x, y), x == 1 && y == 1 ? 255 : 0) << x << "," << y;
        }
}

TEST(ScanCoverage, HugeCoordinatesStayInsideTheClip) {
    // Edges far outside the clip, steep edges with overflowing slopes and curves whose
    // flattening overflows must neither escape the clip nor lose the visible part.
    const auto huge = scan_path(polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}), 8, 8);
    EXPECT_EQ(huge.at(0, 0), 255);
    EXPECT_EQ(huge.at(7, 7), 255);
    EXPECT_EQ(huge.max_hits(), 1);
    const auto steep = scan_path(polygon({{2, -3e38f}, {3, 3e38f}, {6, 3e38f}, {6, -3e38f}}), 8, 8);
    EXPECT_EQ(steep.at(4, 4), 255);
    PathBuilder b;
    b.move_to(0, 0);
    b.cubic_to(3e38f, -3e38f, -3e38f, 3e38f, 4, 4);
    b.close();
    const Path wild = *b.finish();
    for (bool aa : {true, false}) scan_path(wild, 8, 8, FillRule::NonZero, aa);  // no crash, no UB
}

TEST(ScanCoverage, PathOutsideTheClipReportsNothing) {
    const auto g = scan_path(PathBuilder::from_rect(testing::rect(20, 20, 5, 5)), 10, 10);
    EXPECT_EQ(g.max_hits(), 0);
}

}  // namespace
}  // namespace canvas
